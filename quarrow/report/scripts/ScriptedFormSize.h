#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>
#include <QtGlobal>

namespace qel {
namespace diagram {
namespace report {

class Form;

/// What a form's scripts may hand back: what a report can use, and no more. The run itself
/// is bounded in its process (ScriptRun, scriptsandbox), but the program lays out what it
/// returns on the application thread, page by page and text by text, when the form is
/// shown, printed or exported: a script that clones a page ten thousand times or sets a
/// text of megabytes would hold that thread for seconds and the program's memory by
/// hundreds of MiB. So the scripted form may have at most MaxAddedPages pages and
/// MaxAddedElements elements (those of the defaults block and of groups counted) more than
/// the form before its scripts ran, no text element's HTML longer than MaxTextLength
/// characters (or the longest before, when that was longer) and at most
/// MaxAddedTextCharacters more characters in all its texts.
///
/// The process refuses a scripted form past these bounds and the program checks the form
/// it gets again (the process's answer is outside input); either way the form stays as it
/// was before its scripts ran, and the log says "Report script stopped: …".
namespace scriptedform {

constexpr qint64 MaxAddedPages = 1000;
constexpr qint64 MaxAddedElements = 5000;
constexpr qint64 MaxTextLength = qint64(1) << 16;
constexpr qint64 MaxAddedTextCharacters = qint64(1) << 18;

/// The figures of a form that are bounded.
struct Size
{
    qint64 pages = 0;
    qint64 elements = 0;
    qint64 longestText = 0;
    qint64 textCharacters = 0;
};

/// The form's figures: its pages, every element on them, in groups and in the defaults.
QUARROW_EXPORT Size measure(Form *form);

/// Whether a scripted form of size scripted may replace a form of size before; false with
/// *why (for "Report script stopped: <why>") when it may not.
QUARROW_EXPORT bool fits(const Size &before, const Size &scripted, QString *why);

} // namespace scriptedform

} // namespace report
} // namespace diagram
} // namespace qel
