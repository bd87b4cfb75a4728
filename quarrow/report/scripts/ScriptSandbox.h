#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>
#include <QtGlobal>

namespace qel {
namespace diagram {
namespace report {

class Form;

/// Runs a form's scripts in a process of their own, the program "qelReportScript" beside
/// the program: checks inside the script engine run at statements and calls, and cannot
/// bound what one native call of the engine does (a search through long texts, a text of
/// gigabytes built in one step), so the kernel bounds the process instead. The process
/// gets no arguments, a fixed environment, "/" as its working folder and none of the
/// program's open descriptors; its address space is at most MaxAddressSpaceBytes and its
/// processor time the budget's whole seconds plus two (setrlimit, between fork and exec),
/// and the program ends it once its scripts have run for the budget plus AnswerSlackMs (it
/// says when they start), or when they have not started StartLimitMs after the run began.
/// It reads the form's report XML on its standard input, runs the
/// scripts in the engine with the limits of a ScriptRun and writes the scripted form back
/// (scriptchannel); what its scripts logged is logged again here.
///
/// A run that goes past a limit, or whose scripted form holds more than a report can use
/// (scriptedform), leaves the form as it was before its scripts ran, and says so: "Report
/// script stopped: …".
///
/// Thread: the caller's; the caller waits at most StartLimitMs, the budget and AnswerSlackMs and a few
/// milliseconds more for the process to end.
namespace scriptsandbox {

/// The program that runs report scripts, in the folder of the program.
constexpr const char *ProgramName = "qelReportScript";
/// The address space of the process, bytes. The engine reserves 2 GiB of it for the code
/// it compiles (never resident unless used) and the libraries map some 160 MB; the rest,
/// some 800 MB, is what a run may hold: its memory cap (scriptlimits::MemoryCapBytes) and
/// room for the engine's checks to stop it first.
constexpr qint64 MaxAddressSpaceBytes = qint64(3) << 30;
/// What the program and the process may take before the scripts start: the form written,
/// the process started and its request read. Generous: a loaded machine, or a sanitizer
/// build, starts the process slowly, and the budget is the scripts' own.
constexpr int StartLimitMs = 20000;
/// What the process may take beyond the budget, counted from its scripts' start, to end
/// them and hand its answer back.
constexpr int AnswerSlackMs = 900;
/// What a scripted form may have grown by, bytes of report XML.
constexpr qint64 MaxGrowthBytes = qint64(32) << 20;

/// How a run ended; all but Scripted leave the form as it was, and the log says why.
enum class Outcome {
    Scripted,   ///< the scripted form was taken in
    NotRun,     ///< the form could not be handed over, or the process not started
    Stopped,    ///< the program ended the process: past the budget, or too large an answer
    Ended,      ///< the process ended otherwise than by answering: past its limits, or crashed
    Unreadable  ///< the process's answer is not well-formed
};

/// Runs the form's after-load scripts in the process and takes the scripted form's pages
/// and defaults in; the form keeps its data record, background image and paint device.
/// endSignal (when given) receives the signal the process died of: SIGXCPU or SIGKILL at
/// its processor-time limit, SIGKILL when the program ended it, any other one when it
/// crashed; 0 when it ended by itself or was not started.
QUARROW_EXPORT Outcome run(Form *form, int budgetMs, int *endSignal = nullptr);

/// Where the program is looked for: beside the folder of the diagram library.
QUARROW_EXPORT QString programPath();

} // namespace scriptsandbox

} // namespace report
} // namespace diagram
} // namespace qel
