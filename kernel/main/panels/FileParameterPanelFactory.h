#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/panels/ParameterPanelFactory.h"

#include <functional>

class QFileDialog;
class QLineEdit;

namespace qel {
namespace main {

/// A file name: a line edit and a button that opens the file dialog the factory's
/// function builds. The chosen files go into the line edit (several ones as a list).
class KERNEL_EXPORT FileParameterPanel : public ParameterPanel
{
    Q_OBJECT
public:
    using DialogFunction = std::function<QFileDialog *()>;

    FileParameterPanel(AbstractParameter *parameter, DialogFunction dialogFunction, QWidget *parent = nullptr);

    bool confirmParameter() override;
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

    /// The text a selection of files becomes: one file as it is, several as a list.
    static QString textOfFiles(const QStringList &files);

public slots:
    void browse();

private:
    DialogFunction m_DialogFunction;
    QLineEdit *mp_Edit;
};

/// Makes file panels; the function builds the dialog (caption, filters, modes) each
/// time the user browses, and the panel deletes it afterwards.
class KERNEL_EXPORT FileParameterPanelFactory : public ParameterPanelFactory
{
public:
    explicit FileParameterPanelFactory(FileParameterPanel::DialogFunction dialogFunction);
    ~FileParameterPanelFactory() override;

    ParameterPanel *createPanel(AbstractParameter *parameter) override;

private:
    FileParameterPanel::DialogFunction m_DialogFunction;
};

} // namespace main
} // namespace qel
