/*
 * Shows the HTML of one parameter as source text in a label and lets the user change it in a modal
 * rich-text editor. m_Html carries the text between the two: showEditor hands it to the editor,
 * and a save there replaces it and emits editingFinished. From m_Html, setParameter writes the
 * parameter and confirmParameter fills the label; updateWidget goes the other way, from the
 * parameter to m_Html and the label.
 */
#include "quarrow/gui/panels/HTMLParameterPanel.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "quarrow/gui/text/VyrTextEditor.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

namespace qel {
namespace gui {
namespace diagram {

HTMLParameterPanel::HTMLParameterPanel(qel::main::AbstractParameter *parameter)
    : ParameterPanel(parameter), m_Html(parameter->getDefaultParameterForDefaultGUI())
{
    mp_Editor = new QWidget(this);
    mp_Label = new QLabel(this);
    // Plain text keeps the label from rendering the markup, so the tags themselves stay visible.
    mp_Label->setTextFormat(Qt::PlainText);
    mp_Label->setWordWrap(false);
    mp_Label->setToolTip(parameter->getDescription());
    if (!m_Html.isEmpty())
        mp_Label->setText(m_Html);
    auto *button = new QPushButton(tr("..."), this);
    button->setToolTip(parameter->getDescription());
    connect(button, &QPushButton::clicked, this, &HTMLParameterPanel::showEditor);

    // Shown in a value cell beside the parameter's name: no name of its own and no margins,
    // and the HTML source (one long line) gives way to the button.
    mp_Label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Editor);
    auto *inner = new QHBoxLayout(mp_Editor);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(mp_Label, 1);
    inner->addWidget(button);
}

bool HTMLParameterPanel::confirmParameter()
{
    mp_Label->setText(m_Html);
    return true;
}

bool HTMLParameterPanel::setParameter()
{
    return mp_Parameter->castString(m_Html);
}

QWidget *HTMLParameterPanel::getEditorWidget() const
{
    return mp_Editor;
}

void HTMLParameterPanel::updateWidget()
{
    // A parameter without a value leaves both m_Html and the label as they were.
    if (!mp_Parameter->hasValue())
        return;
    m_Html = mp_Parameter->castBack();
    mp_Label->setText(m_Html);
}

void HTMLParameterPanel::showEditor()
{
    VyrTextEditor editor(nullptr);
    // The document passed along is a copy that the editor deletes right after the emit, so the
    // slot must run within it.
    connect(&editor, &VyrTextEditor::saveChanges, this, &HTMLParameterPanel::saveChanges, Qt::DirectConnection);
    editor.setText(m_Html);
    editor.exec();
}

void HTMLParameterPanel::saveChanges(bool &, const QTextDocument *document)
{
    m_Html = document->toHtml(QByteArray());
    emit editingFinished(mp_Parameter);
}

} // namespace diagram
} // namespace gui
} // namespace qel
