/*
 * Maps a POSIX fault signal to a Windows-style exception code, and such a code to the texts a
 * crash report prints. exceptionCodeOf chooses the code from the signal, its detail code and two
 * flags worked out by the caller; the two text functions look a code up in one constant table
 * through find. They keep no state and hand out string literals, so callers must not free or
 * change the results.
 */
#include "vyr/crash/ExceptionCodes.h"

namespace vyr {
namespace crash {

namespace {

struct CodeText
{
    std::uint32_t code;
    const char *shortDescription; // null: none
    // Must be set in every row, since exceptionDescriptionLine returns it without a null check.
    // The text carries its own newline.
    const char *descriptionLine;
};

// The scan in find does not rely on the ascending order. A row may have a short description while
// its line still says unknown, as 0xC0000017 does.
const CodeText Table[] = {
    {0x40010005u, "a Control-C", "ExceptionDescription: EXCEPTION_UNKNOWN\n"},
    {0x40010008u, "a Control-Break", "ExceptionDescription: EXCEPTION_UNKNOWN\n"},
    {0x80000001u, nullptr, "ExceptionDescription: EXCEPTION_GUARD_PAGE\n"},
    {0x80000002u, "a Datatype Misalignment", "ExceptionDescription: EXCEPTION_DATATYPE_MISALIGNMENT\n"},
    {0x80000003u, "a Breakpoint", "ExceptionDescription: EXCEPTION_BREAKPOINT\n"},
    {0x80000004u, nullptr, "ExceptionDescription: EXCEPTION_SINGLE_STEP\n"},
    {0xC0000005u, "an Access Violation", "ExceptionDescription: EXCEPTION_ACCESS_VIOLATION\n"},
    {0xC0000006u, "an In Page Error", "ExceptionDescription: EXCEPTION_IN_PAGE_ERROR\n"},
    {0xC0000008u, nullptr, "ExceptionDescription: EXCEPTION_INVALID_HANDLE\n"},
    {0xC0000017u, "a No Memory", "ExceptionDescription: EXCEPTION_UNKNOWN\n"},
    {0xC000001Du, "an Illegal Instruction", "ExceptionDescription: EXCEPTION_ILLEGAL_INSTRUCTION\n"},
    {0xC0000025u, "a Noncontinuable Exception", "ExceptionDescription: EXCEPTION_NONCONTINUABLE_EXCEPTION\n"},
    {0xC0000026u, "an Invalid Disposition", "ExceptionDescription: EXCEPTION_INVALID_DISPOSITION\n"},
    {0xC000008Cu, "a Array Bounds Exceeded", "ExceptionDescription: EXCEPTION_ARRAY_BOUNDS_EXCEEDED\n"},
    {0xC000008Du, "a Float Denormal Operand", "ExceptionDescription: EXCEPTION_FLT_DENORMAL_OPERAND\n"},
    {0xC000008Eu, "a Float Divide by Zero", "ExceptionDescription: EXCEPTION_FLT_DIVIDE_BY_ZERO\n"},
    {0xC000008Fu, "a Float Inexact Result", "ExceptionDescription: EXCEPTION_FLT_INEXACT_RESULT\n"},
    {0xC0000090u, "a Float Invalid Operation", "ExceptionDescription: EXCEPTION_FLT_INVALID_OPERATION\n"},
    {0xC0000091u, "a Float Overflow", "ExceptionDescription: EXCEPTION_FLT_OVERFLOW\n"},
    {0xC0000092u, "a Float Stack Check", "ExceptionDescription: EXCEPTION_FLT_STACK_CHECK\n"},
    {0xC0000093u, "a Float Underflow", "ExceptionDescription: EXCEPTION_FLT_UNDERFLOW\n"},
    {0xC0000094u, "an Integer Divide by Zero", "ExceptionDescription: EXCEPTION_INT_DIVIDE_BY_ZERO\n"},
    {0xC0000095u, "an Integer Overflow", "ExceptionDescription: EXCEPTION_INT_OVERFLOW\n"},
    {0xC0000096u, "a Privileged Instruction", "ExceptionDescription: EXCEPTION_PRIV_INSTRUCTION\n"},
    {0xC00000FDu, "a Stack Overflow", "ExceptionDescription: EXCEPTION_STACK_OVERFLOW\n"},
    {0xC0000142u, "a DLL Initialization Failed", "ExceptionDescription: EXCEPTION_UNKNOWN\n"},
    {0xE06D7363u, "a Microsoft C++ Exception", "ExceptionDescription: EXCEPTION_UNKNOWN\n"},
};

// Returns the first match, so a duplicate code further down would never be reached. Null means no
// row, which both callers turn into a fallback text.
const CodeText *find(std::uint32_t code)
{
    for (const CodeText &entry : Table) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

} // namespace

const char *exceptionShortDescription(std::uint32_t code)
{
    const CodeText *entry = find(code);
    // Covers two cases: no row at all, and a row without a short text. 0x80000001 gets the generic
    // phrase here but still has its own guard page line.
    return entry && entry->shortDescription ? entry->shortDescription : "an Unknown exception type";
}

const char *exceptionDescriptionLine(std::uint32_t code)
{
    const CodeText *entry = find(code);
    return entry ? entry->descriptionLine : "ExceptionDescription: EXCEPTION_UNKNOWN\n";
}

// signalCode is read only for SIGILL and SIGFPE, stackFault only for SIGSEGV and cppException only
// for SIGABRT. Detail codes are numbered per signal, so the signal has to be told apart first.
std::uint32_t exceptionCodeOf(int signal, int signalCode, bool stackFault, bool cppException)
{
    switch (signal) {
    case SIGSEGV:
        return stackFault ? ExceptionCode::StackOverflow : ExceptionCode::AccessViolation;
    case SIGBUS:
        return ExceptionCode::DatatypeMisalignment;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? ExceptionCode::PrivilegedInstruction
                                                                    : ExceptionCode::IllegalInstruction;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTOVF:
            return ExceptionCode::IntegerOverflow;
        case FPE_FLTDIV:
            return ExceptionCode::FloatDivideByZero;
        case FPE_FLTOVF:
            return ExceptionCode::FloatOverflow;
        case FPE_FLTUND:
            return ExceptionCode::FloatUnderflow;
        case FPE_FLTRES:
            return ExceptionCode::FloatInexactResult;
        case FPE_FLTINV:
            return ExceptionCode::FloatInvalidOperation;
        // FPE_INTDIV has no case of its own: it ends up here, together with each detail code not
        // listed above.
        default:
            return ExceptionCode::IntegerDivideByZero;
        }
    case SIGABRT:
        return cppException ? ExceptionCode::CppException : ExceptionCode::FatalAppExit;
    default:
        // Zero has no row in the table, so both text functions answer with their unknown wording.
        return 0;
    }
}

} // namespace crash
} // namespace vyr
