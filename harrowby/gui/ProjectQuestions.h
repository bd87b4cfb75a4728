#pragma once

#include "harrowby/HarrowbyExport.h"

#include <QMessageBox>
#include <QString>

namespace qel {
namespace gui {
namespace project {

/// The questions and file dialogs of the project commands. Each runs on the application
/// thread (handed over and awaited when called from elsewhere). Without a screen nothing
/// can be asked: the documented default answer is taken and logged, so a headless run
/// never blocks on a question.
class HARROWBY_EXPORT ProjectQuestions
{
public:
    /// A question with the given buttons; headlessAnswer is the answer without a screen.
    static QMessageBox::StandardButton ask(const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           QMessageBox::StandardButton headlessAnswer);

    /// "Save Project" file dialog; ".qelproject" is appended to a name without it. Empty
    /// when cancelled or without a screen. startDirectory may be empty.
    static QString saveFileName(const QString &startDirectory = QString());
    /// "Load Project" dialog for an existing file; empty when cancelled or without a screen.
    static QString openFileName(const QString &startDirectory, QString *chosenDirectory = nullptr);

    /// The name with ".qelproject" appended unless it ends with it (case-sensitive).
    static QString withProjectSuffix(const QString &name);
};

} // namespace project
} // namespace gui
} // namespace qel
