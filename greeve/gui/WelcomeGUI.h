#pragma once

#include "greeve/GreeveExport.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class welcomeBase;
}

namespace qel {
namespace gui {
namespace welcome {

/// The welcome window: application-modal, deleted when closed, one button per main-menu
/// action of "loadproject", "loadmodel", "executescript", "viewscene" and "exit". A
/// button first runs its action, then closes the window. Every end of the window stores
/// the "Don't show at startup" box in "settings/donotshowwelcome". Shown, it raises itself
/// and asks for the focus (again once the event loop runs, after windows shown with it),
/// so that it is seen where no window manager raises it; Escape closes it.
///
/// Without a window manager the X server stacks a window made later above one made
/// earlier: the main window, made when it is first shown after the modules started (and
/// made again when its surface changes), would cover this window. keepAbove names such a
/// window: each time it is shown or gets a new native window, this window raises itself
/// above it once the event loop runs.
///
/// Lives on the application thread.
class GREEVE_EXPORT WelcomeGUI : public QWidget
{
    Q_OBJECT
public:
    /// The commands offered, in this order.
    static const QStringList CommandNames;

    explicit WelcomeGUI(QWidget *parent = nullptr);
    ~WelcomeGUI() override;

    /// Keeps this window above window (not owned; null: none) while both are open.
    void keepAbove(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addCommandButtons();
    void bringToFront();

    std::unique_ptr<Ui::welcomeBase> mp_Ui;
    /// The window kept beneath this one; not owned.
    QPointer<QWidget> mp_Below;
};

} // namespace welcome
} // namespace gui
} // namespace qel
