#pragma once

#include "quarrow/QuarrowExport.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

namespace qel {
namespace diagram {
namespace report {
class Page;
namespace gui {

/// The modal dialog for a page's size, orientation and margins, shown in the measure
/// system's unit (millimetres or inches); the page keeps millimetres. Used once per page
/// through setupPage. Thread: the GUI thread.
class QUARROW_EXPORT PageSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PageSetupDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~PageSetupDialog() override;

    /// Fills the dialog from the page, runs it and on OK writes size and margins back;
    /// true when accepted.
    bool setupPage(Page *page);

private slots:
    void orientationChanged();
    void sizeChanged();
    void pageSizeChanged(int index);

private:
    struct Form;
    std::unique_ptr<Form> mp_Form;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
