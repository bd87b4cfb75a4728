#pragma once

#include "kernel/KernelExport.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace qel {
namespace main {

class AbstractParameter;

/// The widget that edits one command parameter. Subclasses build their editor and
/// answer the four operations below; the panel never frees the parameter.
class KERNEL_EXPORT ParameterPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ParameterPanel(AbstractParameter *parameter, QWidget *parent = nullptr);
    ~ParameterPanel() override;

    /// Whether the current entry can be applied (shown, not yet written).
    virtual bool confirmParameter();
    /// Writes the entry into the parameter; false when the parameter refuses it.
    virtual bool setParameter();
    /// The widget that takes the user's entry.
    virtual QWidget *getEditorWidget() const;
    /// Shows the parameter's value, or its GUI default when it has none.
    virtual void updateWidget();

    AbstractParameter *getParameter() const { return mp_Parameter; }
    /// The text to show: the value's text form, else the GUI default.
    QString currentText() const;

signals:
    /// The user finished an edit of the parameter.
    void editingFinished(qel::main::AbstractParameter *parameter);

protected:
    AbstractParameter *mp_Parameter;
};

/// The default panel: a line edit of the parameter's text form.
class KERNEL_EXPORT LineEditParameterPanel : public ParameterPanel
{
    Q_OBJECT
public:
    explicit LineEditParameterPanel(AbstractParameter *parameter, QWidget *parent = nullptr);
    bool confirmParameter() override;
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

private:
    QLineEdit *mp_Edit;
};

/// A check box for yes/no parameters ("1" checked, "0" not).
class KERNEL_EXPORT CheckBoxParameterPanel : public ParameterPanel
{
    Q_OBJECT
public:
    explicit CheckBoxParameterPanel(AbstractParameter *parameter, QWidget *parent = nullptr);
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

private:
    QCheckBox *mp_Box;
};

} // namespace main
} // namespace qel
