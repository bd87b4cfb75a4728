#pragma once

#include "greeve/GreeveExport.h"

#include <QPushButton>

class QAction;

namespace qel {
namespace gui {
namespace welcome {

/// A push button standing for a command's action: the action's text, icon and tooltip;
/// a click triggers the action. The action belongs to its command and must outlive the
/// button (the commands' primary instances live until the program ends).
class GREEVE_EXPORT WelcomeButton : public QPushButton
{
    Q_OBJECT
public:
    explicit WelcomeButton(QAction *action, QWidget *parent = nullptr);
    ~WelcomeButton() override;
};

} // namespace welcome
} // namespace gui
} // namespace qel
