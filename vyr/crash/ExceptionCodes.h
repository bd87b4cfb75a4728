#pragma once

#include "vyr/VyrExport.h"

#include <csignal>
#include <cstdint>

namespace vyr {
namespace crash {

/// The exception codes a crash report names, and how the fault signals map onto them.
namespace ExceptionCode {
const std::uint32_t DatatypeMisalignment = 0x80000002u;
const std::uint32_t AccessViolation = 0xC0000005u;
const std::uint32_t InPageError = 0xC0000006u;
const std::uint32_t IllegalInstruction = 0xC000001Du;
const std::uint32_t FloatDivideByZero = 0xC000008Eu;
const std::uint32_t FloatInexactResult = 0xC000008Fu;
const std::uint32_t FloatInvalidOperation = 0xC0000090u;
const std::uint32_t FloatOverflow = 0xC0000091u;
const std::uint32_t FloatUnderflow = 0xC0000093u;
const std::uint32_t IntegerDivideByZero = 0xC0000094u;
const std::uint32_t IntegerOverflow = 0xC0000095u;
const std::uint32_t PrivilegedInstruction = 0xC0000096u;
const std::uint32_t StackOverflow = 0xC00000FDu;
const std::uint32_t CppException = 0xE06D7363u;
/// An abort without an exception in flight: no code of the table, reported as unknown.
const std::uint32_t FatalAppExit = 0x40000015u;
} // namespace ExceptionCode

/// The short description of a code ("an Access Violation"), or "an Unknown exception
/// type". Static text.
VYR_EXPORT const char *exceptionShortDescription(std::uint32_t code);
/// The description line of a code ("ExceptionDescription: EXCEPTION_ACCESS_VIOLATION\n"),
/// "ExceptionDescription: EXCEPTION_UNKNOWN\n" for codes without one. Static text.
VYR_EXPORT const char *exceptionDescriptionLine(std::uint32_t code);

/// The code of a fault signal. stackFault: a SIGSEGV whose address lies at the faulting
/// thread's stack pointer (a stack overflow); cppException: a SIGABRT raised while an
/// uncaught C++ exception ended the program.
VYR_EXPORT std::uint32_t exceptionCodeOf(int signal, int signalCode, bool stackFault, bool cppException);

} // namespace crash
} // namespace vyr
