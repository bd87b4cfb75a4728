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
/// the "Don't show at startup" box in "settings/donotshowwelcome".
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

private:
    void addCommandButtons();

    std::unique_ptr<Ui::welcomeBase> mp_Ui;
};

} // namespace welcome
} // namespace gui
} // namespace qel
