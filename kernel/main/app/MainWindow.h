#pragma once

#include "kernel/KernelExport.h"

#include <QMainWindow>

class QMdiArea;

namespace qel {
namespace main {

/// The application's main window: menus and tool bars (filled by MenuAndToolbarManager),
/// dock windows around a workspace of sub-windows. Closing it asks the Overseer's
/// listeners first (mainWindowClosed); a listener may refuse by ignoring the close event.
class KERNEL_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QMdiArea *getWorkspace() const { return mp_Workspace; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QMdiArea *mp_Workspace;
};

} // namespace main
} // namespace qel
