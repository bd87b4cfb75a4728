#pragma once

#include "kernel/KernelExport.h"

#include <QMainWindow>

class QMdiArea;

namespace qel {
namespace main {

/// The application's main window: menus and tool bars (filled by MenuAndToolbarManager),
/// dock windows around a workspace of sub-windows. Closing it asks the Overseer's
/// listeners first (mainWindowClosed); a listener may refuse by ignoring the close event.
///
/// It fits the available area of the screen it is on, whatever docks are open: its least
/// size is bounded by that area (docks shrink below their own least size rather than
/// push the window, and the status bar with its Stop control, off the screen), and a
/// window grown past the area is made to fit it again.
class KERNEL_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QMdiArea *getWorkspace() const { return mp_Workspace; }

    /// The layout's least size, bounded by the room on the window's screen.
    QSize minimumSizeHint() const override;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    /// The available area of the window's screen less the window manager's frame; an
    /// empty size without a screen.
    QSize roomOnScreen() const;
    /// Bounds the least size by the room on the screen, and brings a window larger than
    /// that room back within its screen's available area.
    void fitScreen();

    QMdiArea *mp_Workspace;
};

} // namespace main
} // namespace qel
