/*
 * Offers a parameter's possible texts in a combo box and carries the choice between box and
 * parameter. updateWidget refills the box and selects the entry matching the parameter;
 * setParameter goes the other way, casting the chosen value in once confirmParameter accepts it.
 * m_Values decides what an entry means: if it is empty, the shown text is the value, otherwise the
 * value at the same index is.
 */
#include "kernel/main/panels/ComboBoxParameterPanel.h"

#include "kernel/main/parameters/AbstractParameter.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace qel {
namespace main {

ComboBoxParameterPanel::ComboBoxParameterPanel(AbstractParameter *parameter, const QStringList &texts,
                                               QWidget *parent)
    : ParameterPanel(parameter, parent), m_Texts(texts)
{
    build();
}

ComboBoxParameterPanel::ComboBoxParameterPanel(AbstractParameter *parameter, const QStringList *liveTexts,
                                               QWidget *parent)
    : ParameterPanel(parameter, parent), mp_LiveTexts(liveTexts)
{
    build();
}

ComboBoxParameterPanel::ComboBoxParameterPanel(AbstractParameter *parameter, const QStringList &texts,
                                               const QStringList &values, QWidget *parent)
    : ParameterPanel(parameter, parent), m_Texts(texts), m_Values(values)
{
    build();
}

void ComboBoxParameterPanel::build()
{
    mp_Box = new QComboBox(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mp_Box);
    // activated fires only for a choice by the user, so selecting entries in updateWidget does not
    // report an edit.
    connect(mp_Box, QOverload<int>::of(&QComboBox::activated), this, [this] { emit editingFinished(mp_Parameter); });
    updateWidget();
}

void ComboBoxParameterPanel::fill()
{
    const QStringList texts = mp_LiveTexts ? *mp_LiveTexts : m_Texts;
    // clear() drops the selection, so the text is remembered and looked up in the new list; if it
    // is gone, the box stays on its first entry.
    const QString chosen = mp_Box->currentText();
    mp_Box->clear();
    mp_Box->addItems(texts);
    const int index = mp_Box->findText(chosen);
    if (index >= 0)
        mp_Box->setCurrentIndex(index);
}

QString ComboBoxParameterPanel::chosenValue() const
{
    const int index = mp_Box->currentIndex();
    if (index < 0)
        return QString();
    // With texts Off, On and values 0, 1, choosing On gives index 1 and so the value 1; an index
    // past the values gives an empty string.
    if (!m_Values.isEmpty())
        return index < m_Values.size() ? m_Values.at(index) : QString();
    return mp_Box->currentText();
}

bool ComboBoxParameterPanel::confirmParameter()
{
    return mp_Parameter && mp_Box->currentIndex() >= 0 && mp_Parameter->isCastable(chosenValue());
}

bool ComboBoxParameterPanel::setParameter()
{
    return confirmParameter() && mp_Parameter->castString(chosenValue());
}

QWidget *ComboBoxParameterPanel::getEditorWidget() const { return mp_Box; }

void ComboBoxParameterPanel::updateWidget()
{
    fill();
    const QString current = currentText();
    int index = m_Values.isEmpty() ? mp_Box->findText(current) : m_Values.indexOf(current);
    // A parameter text that is no value may still be a shown text: On is not among the values 0, 1
    // but is found in the box. Without a match, the selection left by fill stands.
    if (index < 0 && !m_Values.isEmpty())
        index = mp_Box->findText(current);
    if (index >= 0)
        mp_Box->setCurrentIndex(index);
}

ComboBoxParameterPanelFactory::ComboBoxParameterPanelFactory(const QStringList &texts) : m_Texts(texts) {}

ComboBoxParameterPanelFactory::ComboBoxParameterPanelFactory(const QMap<QString, int> &table)
{
    // QMap runs in key order, so entries appear sorted by text: On=1, Off=0 gives the texts Off,
    // On with the values 0, 1.
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        m_Texts.append(it.key());
        m_Values.append(QString::number(it.value()));
    }
}

ComboBoxParameterPanelFactory::ComboBoxParameterPanelFactory(const std::map<QString, int> &table)
{
    for (const auto &entry : table) {
        m_Texts.append(entry.first);
        m_Values.append(QString::number(entry.second));
    }
}

ComboBoxParameterPanelFactory::~ComboBoxParameterPanelFactory() = default;

ParameterPanel *ComboBoxParameterPanelFactory::createPanel(AbstractParameter *parameter)
{
    ParameterPanel *panel = m_Values.isEmpty() ? new ComboBoxParameterPanel(parameter, &m_Texts)
                                               : new ComboBoxParameterPanel(parameter, m_Texts, m_Values);
    registerPanel(panel);
    return panel;
}

void ComboBoxParameterPanelFactory::setTexts(const QStringList &texts)
{
    // Assigned in place and before the refresh, so panels reading m_Texts by address find the new
    // list.
    m_Texts = texts;
    m_Values.clear();
    updatePanels();
}

} // namespace main
} // namespace qel
