/*
 * Connects one parameter to the widget that edits it, either as a line of text or as a check box.
 * A refresh takes the text from currentText into the editor; applying sends the entry back through
 * castString, so the parameter does the converting and can refuse. The panel keeps a bare pointer
 * to the parameter, which must outlive it.
 */
#include "kernel/main/panels/ParameterPanel.h"

#include "kernel/main/parameters/AbstractParameter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>

namespace qel {
namespace main {

ParameterPanel::ParameterPanel(AbstractParameter *parameter, QWidget *parent)
    : QWidget(parent), mp_Parameter(parameter)
{
    if (parameter)
        setToolTip(parameter->getDescription());
}

ParameterPanel::~ParameterPanel() = default;

// A subclass that overrides neither this nor setParameter counts as applied, so it does not hold
// up ParameterSetPanel::confirm.
bool ParameterPanel::confirmParameter() { return true; }
bool ParameterPanel::setParameter() { return true; }
QWidget *ParameterPanel::getEditorWidget() const { return nullptr; }
void ParameterPanel::updateWidget() {}

QString ParameterPanel::currentText() const
{
    if (!mp_Parameter)
        return QString();
    return mp_Parameter->hasValue() ? mp_Parameter->castBack() : mp_Parameter->getDefaultParameterForDefaultGUI();
}

LineEditParameterPanel::LineEditParameterPanel(AbstractParameter *parameter, QWidget *parent)
    : ParameterPanel(parameter, parent), mp_Edit(new QLineEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Edit);
    // QLineEdit emits this on Return or on losing focus, not on setText, so a refresh stays
    // silent.
    connect(mp_Edit, &QLineEdit::editingFinished, this, [this] { emit editingFinished(mp_Parameter); });
    updateWidget();
}

bool LineEditParameterPanel::confirmParameter()
{
    return mp_Parameter && mp_Parameter->isCastable(mp_Edit->text());
}

bool LineEditParameterPanel::setParameter()
{
    // The test comes first so that refused text does not reach castString.
    return mp_Parameter && mp_Parameter->isCastable(mp_Edit->text()) && mp_Parameter->castString(mp_Edit->text());
}

QWidget *LineEditParameterPanel::getEditorWidget() const { return mp_Edit; }

void LineEditParameterPanel::updateWidget()
{
    mp_Edit->setText(currentText());
}

CheckBoxParameterPanel::CheckBoxParameterPanel(AbstractParameter *parameter, QWidget *parent)
    : ParameterPanel(parameter, parent), mp_Box(new QCheckBox(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Box);
    // toggled also fires when setChecked changes the state from code, so updateWidget emits
    // editingFinished when it flips the box.
    connect(mp_Box, &QCheckBox::toggled, this, [this] { emit editingFinished(mp_Parameter); });
    updateWidget();
}

bool CheckBoxParameterPanel::setParameter()
{
    return mp_Parameter && mp_Parameter->castString(mp_Box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

QWidget *CheckBoxParameterPanel::getEditorWidget() const { return mp_Box; }

void CheckBoxParameterPanel::updateWidget()
{
    // Outer blanks and case do not matter: " TRUE " checks the box, while "yes" or an empty text
    // clears it.
    const QString text = currentText().trimmed().toLower();
    mp_Box->setChecked(text == QLatin1String("1") || text == QLatin1String("true"));
}

} // namespace main
} // namespace qel
