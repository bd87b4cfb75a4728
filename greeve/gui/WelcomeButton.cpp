/*
 * Makes a push button that copies text, icon and tooltip from an action once, at construction, and
 * triggers that action when clicked.
 */
#include "greeve/gui/WelcomeButton.h"

#include <QAction>

namespace qel {
namespace gui {
namespace welcome {

WelcomeButton::WelcomeButton(QAction *action, QWidget *parent) : QPushButton(parent)
{
    setText(action->text());
    setIcon(action->icon());
    setToolTip(action->toolTip());
    connect(this, &QPushButton::clicked, action, &QAction::trigger);
}

WelcomeButton::~WelcomeButton() = default;

} // namespace welcome
} // namespace gui
} // namespace qel
