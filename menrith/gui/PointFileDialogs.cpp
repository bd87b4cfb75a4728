/*
 * Builds the file dialogs for trajectory points and runs the export one. The chosen file name is
 * not written to here but goes into an "exportpoints" script line, and its folder is stored in the
 * settings as the next starting folder.
 */
#include "menrith/gui/PointFileDialogs.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/WorkerDelegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace qel {
namespace gui {
namespace trajectory {

namespace {

const QString DirectoryKey = QStringLiteral("settings/trajectorypointsdirectory");

QFileDialog *pointsDialog(const QString &title, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode)
{
    auto *dialog = new QFileDialog(nullptr, title, QString(), QString());
    dialog->setNameFilter(QStringLiteral("Text File (*.txt)"));
    dialog->setAcceptMode(accept);
    dialog->setFileMode(mode);
    // A name typed without an ending gets one: "points" becomes "points.txt".
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    return dialog;
}

void runExportDialog()
{
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    QSettings *settings = overseer->getQSettings();
    // Without settings, or before a folder was stored, the dialog opens in the home directory.
    const QString folder = settings ? settings->value(DirectoryKey, overseer->homeDirPath()).toString()
                                    : overseer->homeDirPath();
    QFileDialog *dialog = createExportPointsDialog();
    dialog->setDirectory(folder);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    // The selection is read before the dialog is deleted, and the dialog is deleted before any
    // return, so cancelling leaks nothing.
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (!accepted || files.isEmpty() || files.front().isEmpty())
        return;
    const QString name = files.front();
    const QDir directory = QFileInfo(name).absoluteDir();
    // Only an existing folder is remembered.
    if (settings && directory.exists())
        settings->setValue(DirectoryKey, directory.absolutePath());
    overseer->executeNativeCommand(qel::main::ScriptLine::build(QStringLiteral("exportpoints"), {name}));
}

} // namespace

QFileDialog *createExportPointsDialog()
{
    return pointsDialog(QCoreApplication::translate("ExportPoints", "Save Trajectory Points"), QFileDialog::AcceptSave,
                        QFileDialog::AnyFile);
}

QFileDialog *createImportPointsDialog()
{
    return pointsDialog(QCoreApplication::translate("ImportPoints", "Load Trajectory Points"), QFileDialog::AcceptOpen,
                        QFileDialog::ExistingFile);
}

void openExportPoints()
{
    // Leaves before any widget is made, as there is no display to show it on.
    if (qel::main::Overseer::isHeadless())
        return;
    // Waits until the dialog is closed and the export line has been handed over.
    qel::util::WorkerDelegate::invokeSync(&runExportDialog);
}

} // namespace trajectory
} // namespace gui
} // namespace qel
