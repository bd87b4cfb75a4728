#pragma once

#include "kernel/KernelExport.h"

#include <QMessageBox>
#include <QString>

namespace qel {
namespace main {

/// The one way commands and panels ask the user a question.
///
/// With a screen the question is asked on the application thread (handed over and
/// awaited when asked from another thread). When nobody can answer (no screen, or a
/// "--quit" script run; see Overseer::isUnattended) the caller's documented answer is taken
/// at once and logged at warning level, so an unattended run never blocks on a question.
class KERNEL_EXPORT Questions
{
public:
    static QMessageBox::StandardButton ask(const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           QMessageBox::StandardButton unattendedAnswer,
                                           QMessageBox::Icon icon = QMessageBox::Question);

    /// The button's English name ("Yes", "Cancel", ...), for log lines.
    static QString buttonName(QMessageBox::StandardButton button);
};

} // namespace main
} // namespace qel
