#pragma once

#include "greeve/GreeveExport.h"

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
/// and asks for the focus (again once the event loop runs, after windows shown with it,
/// such as the main window at start-up), so that it is seen where no window manager raises
/// it; Escape closes it.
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

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addCommandButtons();
    void bringToFront();

    std::unique_ptr<Ui::welcomeBase> mp_Ui;
};

} // namespace welcome
} // namespace gui
} // namespace qel
