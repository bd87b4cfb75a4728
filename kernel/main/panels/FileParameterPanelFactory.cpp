/*
 * Edits a parameter's file name in a line edit with a browse button that opens a file dialog.
 * Typed and browsed names both end up as text in mp_Edit and are announced by editingFinished;
 * setParameter casts that text into the parameter if confirmParameter accepts it. The factory
 * hands its dialog function to the panels it makes.
 */
#include "kernel/main/panels/FileParameterPanelFactory.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/script/ScriptLine.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace qel {
namespace main {

FileParameterPanel::FileParameterPanel(AbstractParameter *parameter, DialogFunction dialogFunction, QWidget *parent)
    : ParameterPanel(parameter, parent), m_DialogFunction(std::move(dialogFunction)), mp_Edit(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Edit, 1);
    auto *button = new QPushButton(tr("..."), this);
    button->setObjectName(QStringLiteral("browse"));
    layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &FileParameterPanel::browse);
    connect(mp_Edit, &QLineEdit::editingFinished, this, [this] { emit editingFinished(mp_Parameter); });
    updateWidget();
}

QString FileParameterPanel::textOfFiles(const QStringList &files)
{
    // One file stays a plain path; two files, or none, become a script list.
    if (files.size() == 1)
        return files.first();
    return ScriptLine::list(files);
}

void FileParameterPanel::browse()
{
    // The dialog is deleted at the end, so the function has to return a new heap object per call;
    // null counts as cancelled.
    QFileDialog *dialog = m_DialogFunction ? m_DialogFunction() : new QFileDialog(this);
    if (!dialog)
        return;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        mp_Edit->setText(textOfFiles(dialog->selectedFiles()));
        // setText does not make QLineEdit emit editingFinished, so the edit is reported here.
        emit editingFinished(mp_Parameter);
    }
    delete dialog;
}

bool FileParameterPanel::confirmParameter()
{
    return mp_Parameter && mp_Parameter->isCastable(mp_Edit->text());
}

bool FileParameterPanel::setParameter()
{
    // A text the parameter cannot take is not cast, and the answer is false.
    return confirmParameter() && mp_Parameter->castString(mp_Edit->text());
}

QWidget *FileParameterPanel::getEditorWidget() const { return mp_Edit; }

void FileParameterPanel::updateWidget()
{
    mp_Edit->setText(currentText());
    // Shown selected: a name typed next replaces the last one instead of joining it.
    mp_Edit->selectAll();
}

FileParameterPanelFactory::FileParameterPanelFactory(FileParameterPanel::DialogFunction dialogFunction)
    : m_DialogFunction(std::move(dialogFunction))
{
}

FileParameterPanelFactory::~FileParameterPanelFactory() = default;

ParameterPanel *FileParameterPanelFactory::createPanel(AbstractParameter *parameter)
{
    auto *panel = new FileParameterPanel(parameter, m_DialogFunction);
    registerPanel(panel);
    return panel;
}

} // namespace main
} // namespace qel
