#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/ParameterPanelFactory.h"

#include <QMap>
#include <QStringList>
#include <map>

class QComboBox;

namespace qel {
namespace main {

/// A combo box of texts for a parameter. Without values the chosen text is the
/// parameter's text; with values (one per text) the chosen text's value is.
///
/// Built on a list's address, the panel reads the list again on every updateWidget, so
/// a factory whose list changes (and then refreshes its panels) keeps them current; the
/// list must outlive the panel. Built on a list itself, it keeps a copy.
class KERNEL_EXPORT ComboBoxParameterPanel : public ParameterPanel
{
    Q_OBJECT
public:
    ComboBoxParameterPanel(AbstractParameter *parameter, const QStringList &texts, QWidget *parent = nullptr);
    ComboBoxParameterPanel(AbstractParameter *parameter, const QStringList *liveTexts, QWidget *parent = nullptr);
    ComboBoxParameterPanel(AbstractParameter *parameter, const QStringList &texts, const QStringList &values,
                           QWidget *parent = nullptr);

    bool confirmParameter() override;
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

    /// The parameter text of the chosen entry.
    QString chosenValue() const;

private:
    void build();
    void fill();

    QComboBox *mp_Box = nullptr;
    QStringList m_Texts;
    QStringList m_Values;
    const QStringList *mp_LiveTexts = nullptr;
};

/// Makes combo-box panels over a list of texts, or over a table from text to number
/// (the number becomes the parameter's text).
class KERNEL_EXPORT ComboBoxParameterPanelFactory : public ParameterPanelFactory
{
public:
    explicit ComboBoxParameterPanelFactory(const QStringList &texts);
    explicit ComboBoxParameterPanelFactory(const QMap<QString, int> &table);
    explicit ComboBoxParameterPanelFactory(const std::map<QString, int> &table);
    ~ComboBoxParameterPanelFactory() override;

    ParameterPanel *createPanel(AbstractParameter *parameter) override;

    void setTexts(const QStringList &texts);
    const QStringList &getTexts() const { return m_Texts; }
    const QStringList &getValues() const { return m_Values; }

private:
    QStringList m_Texts;
    QStringList m_Values;
};

} // namespace main
} // namespace qel
