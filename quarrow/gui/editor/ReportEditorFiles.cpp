// The report editor's documents: the template, the document store and ".reportx" files
// (UTF-8, checked before the open form is given up).
#include "quarrow/gui/editor/ReportEditor.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/util/gui/VyrFileDialog.h"
#include "kernel/util/io/StagedFile.h"
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/editor/EditorSupport.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/xml/FormValidator.h"
#include "quarrow/report/xml/KeptComments.h"
#include "quarrow/report/xml/ReportFile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QTextStream>

#include <mutex>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

using editor::ProjectPrefix;
// Shared by loading and saving; chooseFile also compares its filter list with this one to
// recognise a report dialog.
const QString ReportFilter = QStringLiteral("Report Files (*.reportx)");

std::mutex g_SeamMutex;
ReportEditor::NameAsker g_NameAsker;
ReportEditor::FileChooser g_FileChooser;

// Asks the installed hook first, so a name can be supplied in an unattended run too; without a
// hook such a run gets an empty name instead of a dialog nobody would answer. The hook runs with
// the mutex held and must not call either setter. An empty result means cancelled.
QString askName()
{
    {
        std::lock_guard<std::mutex> lock(g_SeamMutex);
        if (g_NameAsker)
            return g_NameAsker();
    }
    if (qel::main::Overseer::isUnattended())
        return QString();
    bool ok = false;
    const QString name = QInputDialog::getText(nullptr, ReportEditor::tr("Save document as"), ReportEditor::tr("Name"),
                                               QLineEdit::Normal, QString(), &ok);
    return ok ? name : QString();
}

} // namespace

void ReportEditor::setNameAsker(NameAsker asker)
{
    std::lock_guard<std::mutex> lock(g_SeamMutex);
    g_NameAsker = std::move(asker);
}

void ReportEditor::setFileChooser(FileChooser chooser)
{
    std::lock_guard<std::mutex> lock(g_SeamMutex);
    g_FileChooser = std::move(chooser);
}

// Follows the same order as askName: hook, unattended check, dialog. Callers treat an empty path
// as cancelled.
QString ReportEditor::chooseFile(const QString &title, bool save, const QStringList &filters)
{
    {
        std::lock_guard<std::mutex> lock(g_SeamMutex);
        if (g_FileChooser)
            return g_FileChooser(title, save, filters);
    }
    if (qel::main::Overseer::isUnattended())
        return QString();
    qel::util::VyrFileDialog dialog(this, title);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    // Only report dialogs complete a name typed without a suffix: "invoice" becomes
    // "invoice.reportx". An image dialog offers many formats, so no single suffix would fit.
    if (filters == QStringList(ReportFilter))
        dialog.setDefaultSuffix(QStringLiteral("reportx"));
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.getFirstSelectedFile();
}

QStringList ReportEditor::imageFilters()
{
    QStringList patterns;
    QStringList filters;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        const QString name = QString::fromLatin1(format);
        patterns << QStringLiteral("*.") + name;
        filters << tr("%1-File (*.%2)").arg(name.toUpper(), name.toLower());
    }
    // Put first so that the dialog opens with every readable format shown. With the formats jpg
    // and png the list is "All Images (*.jpg *.png)", "JPG-File (*.jpg)", "PNG-File (*.png)".
    filters.prepend(tr("All Images") + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    return filters;
}

// setText does not run textChanged, so no delayed check is started and validateSyntax has to be
// called here to bring the template into the emptied form. The changed mark is cleared last, after
// the steps that work on the text.
void ReportEditor::reset()
{
    setText(Template);
    m_Form->reset();
    validateSyntax();
    m_Name.clear();
    updateWindowTitle();
    mp_CodeDocument->setModified(false);
}

// Gives up the open form without checking the text first, unlike loadFromFile. A caller that must
// keep the form when the text is invalid has to validate beforehand. The document is unnamed
// afterwards.
void ReportEditor::loadFromXmlString(const QString &xml)
{
    m_Name.clear();
    updateWindowTitle();
    setText(xml);
    mp_CodeDocument->setModified(false);
    m_Form->reset();
    validateSyntax();
}

bool ReportEditor::loadFromFile(const QString &path)
{
    QString text;
    if (!xml::readReportFile(path, &text))
        return false;
    // Checked first: a file that is no report leaves the open form and text alone.
    if (!mp_Validator->validate(text)) {
        mp_MessageLabel->setText(mp_Validator->getMessage());
        return false;
    }
    m_Name.clear();
    updateWindowTitle();
    setText(text);
    mp_CodeDocument->setModified(false);
    m_Form->reset();
    validateSyntax();
    // The path becomes the name only once the text has been taken over. As it lacks the project
    // prefix, saveFile later sends this document to writeFile and not to the document store.
    m_Name = path;
    updateWindowTitle();
    return true;
}

void ReportEditor::loadFile()
{
    const QString path = chooseFile(tr("Load Report File"), false, QStringList(ReportFilter));
    if (!path.isEmpty())
        loadFromFile(path);
}

// An unnamed document counts as going through the form because saveToProject is about to give it a
// project name. A document opened from a file with an unchanged form is written as text, comments
// included, so nothing is asked.
bool ReportEditor::confirmCommentsDropped()
{
    // A stored document holds the form as it writes itself, and a form changed in the design
    // rewrites the code: either way only the comments the form keeps stay.
    const bool throughForm = m_Name.isEmpty() || m_Name.startsWith(ProjectPrefix) || m_Form->isModified();
    if (!throughForm)
        return true;
    const int dropped = xml::commentsNotKept(mp_CodeDocument->toPlainText());
    if (dropped == 0)
        return true;
    const QMessageBox::StandardButton answer = qel::main::Questions::ask(
        tr("Save document"),
        tr("%n comment(s) of the code cannot be kept: the document keeps only the comments before and after the "
           "form element (at most %1). Save without them?",
           nullptr, dropped)
            .arg(xml::MaxKeptComments),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No, QMessageBox::Warning);
    return answer == QMessageBox::Yes;
}

bool ReportEditor::saveToProject()
{
    // The question comes first because applyCode may rewrite the code from the form, and the
    // comments would be gone before the user could answer.
    if (!confirmCommentsDropped() || !applyCode())
        return false;
    if (m_Name.isEmpty()) {
        QString name;
        // Repeats until a name is settled: a free name or Yes leaves the loop, No asks for another
        // name, and any other answer gives up the save. A name of blanks only is trimmed to empty
        // and counts as cancelled.
        for (;;) {
            name = askName().trimmed();
            if (name.isEmpty())
                return false;
            if (!DocumentManager::getInstance()->exists(name))
                break;
            const QMessageBox::StandardButton answer = qel::main::Questions::ask(
                tr("Save document"), tr("A document with name '%1' already exists. Overwrite?").arg(name),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No, QMessageBox::Cancel);
            if (answer == QMessageBox::Yes)
                break;
            if (answer != QMessageBox::No)
                return false;
        }
        m_Name = ProjectPrefix + name;
    }
    return saveFile();
}

// Chooses the target by name: with the project prefix the form goes to the document store,
// otherwise, also when unnamed, the text goes to a file. The store receives m_Form and not the
// text, so typed code must have been applied before, as saveToProject does. An invalid text is
// saved only after the user agrees.
bool ReportEditor::saveFile()
{
    const QString text = mp_CodeDocument->toPlainText();
    if (!mp_Validator->validate(text)) {
        const QMessageBox::StandardButton answer = qel::main::Questions::ask(
            tr("Save Report"), tr("The report has an invalid format. Are you sure you want to continue?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    if (m_Name.startsWith(ProjectPrefix)) {
        const QString name = m_Name.mid(ProjectPrefix.length());
        bool stored = false;
        {
            // The inner block ends the wait cursor before the failure message below can appear.
            editor::WaitCursor wait;
            stored = DocumentManager::getInstance()->save(m_Form.get(), name);
        }
        if (!stored) {
            // The store keeps what it had; so do the changed marks, and the user hears why.
            qel::main::Questions::ask(tr("Save Report"),
                                      tr("The document '%1' was not saved: its form could not be written. Your "
                                         "changes are kept in the editor.")
                                          .arg(name),
                                      QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return false;
        }
        updateWindowTitle();
        m_Form->setModified(false);
        mp_CodeDocument->setModified(false);
        return true;
    }
    return writeFile(text);
}

// Writes the code exactly as it stands, not the form. Each failure or a cancelled dialog returns
// before the changed marks are cleared, so the changes still count as unsaved.
bool ReportEditor::writeFile(const QString &text)
{
    const QString path = chooseFile(tr("Save Report File"), true, QStringList(ReportFilter));
    if (path.isEmpty())
        return false;
    // Written beside the file and moved over it only when complete: a failed save keeps
    // the file that was there.
    qel::io::StagedFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qel::main::Questions::ask(tr("Save Report"),
                                  tr("Could not save the file in the selected folder: %1").arg(file.errorString()),
                                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
        return false;
    }
    // UTF-8, as the text's own declaration says.
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, and the order of the test matters: commit is not reached
    // unless all bytes were written, so a partial text cannot replace the old file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qel::main::Questions::ask(tr("Save Report"), tr("Could not save the file %1: %2").arg(path, file.errorString()),
                                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
        return false;
    }
    updateWindowTitle();
    m_Form->setModified(false);
    mp_CodeDocument->setModified(false);
    return true;
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
