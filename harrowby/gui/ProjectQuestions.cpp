/*
 * Asks the user for an answer or a project file on behalf of commands that may run on other
 * threads. The file dialogs are built and run inside invokeSync(), and the chosen name comes back
 * through a captured local variable. An unattended run leaves before any dialog is created, with
 * the same empty result as a cancelled dialog.
 */
#include "harrowby/gui/ProjectQuestions.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

#include <QFileDialog>

namespace qel {
namespace gui {
namespace project {

namespace {

const QString Suffix = QStringLiteral(".qelproject");
const QString Filter = QStringLiteral("QEL Project (*.qelproject)");

} // namespace

// "plan" becomes "plan.qelproject"; because case counts, "plan.QELPROJECT" becomes
// "plan.QELPROJECT.qelproject".
QString ProjectQuestions::withProjectSuffix(const QString &name)
{
    return name.endsWith(Suffix) ? name : name + Suffix;
}

QMessageBox::StandardButton ProjectQuestions::ask(const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton,
                                                  QMessageBox::StandardButton headlessAnswer)
{
    return qel::main::Questions::ask(title, text, buttons, defaultButton, headlessAnswer);
}

QString ProjectQuestions::saveFileName(const QString &startDirectory)
{
    if (qel::main::Overseer::isUnattended()) {
        QEL_LOG(qel::log::Information, "Project", "No screen for the \"Save Project\" dialog: no file chosen");
        return QString();
    }
    QString name;
    // Capturing by reference relies on the call waiting until the dialog is closed; an
    // asynchronous call would write to a dead local variable.
    qel::util::WorkerDelegate::invokeSync([&] {
        QFileDialog dialog(nullptr, QObject::tr("Save Project"), startDirectory, Filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("qelproject"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().first();
    });
    // The dialog's default suffix is added only to names without one, so "plan.v2" gets its ending
    // here. An empty name stays empty, or a cancelled dialog would return ".qelproject".
    return name.isEmpty() ? name : withProjectSuffix(name);
}

QString ProjectQuestions::openFileName(const QString &startDirectory, QString *chosenDirectory)
{
    if (qel::main::Overseer::isUnattended()) {
        QEL_LOG(qel::log::Information, "Project", "No screen for the \"Load Project\" dialog: no file chosen");
        return QString();
    }
    QString name;
    qel::util::WorkerDelegate::invokeSync([&] {
        QFileDialog dialog(nullptr, QObject::tr("Load Project"), startDirectory, Filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            name = dialog.selectedFiles().first();
            // Written only when a file was accepted; after a cancel or in an unattended run the
            // caller's value stays as it was.
            if (chosenDirectory)
                *chosenDirectory = dialog.directory().absolutePath();
        }
    });
    return name.isEmpty() ? name : withProjectSuffix(name);
}

} // namespace project
} // namespace gui
} // namespace qel
