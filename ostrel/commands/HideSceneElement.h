#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace commands {
namespace scene {

/// "hidesceneelement": toggles the visibility of the focused element; with the selection
/// node focused, of every selected element on its own. Its checkable actions show whether
/// the focused element is hidden.
class OSTREL_EXPORT HideSceneElement : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(HideSceneElement)

public:
    static const char *const CommandName;
    static bool m_registered;
    static const QString HideText;
    static const QString ShowText;
    static const QString UnknownText;

    HideSceneElement();
    ~HideSceneElement() override;

    void execute() override;

protected:
    static qel::main::Command *create();
    void focusChanged() override;

private:
    void sceneElementVisibilityChanged(qel::main::Event *event);
    /// Check state and caption for a single element's visibility.
    void showVisibility(bool visible);
};

} // namespace scene
} // namespace commands
} // namespace qel
