#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class Event;
}
namespace scene {
class Scene;
class SceneElement;
}
namespace commands {
namespace scene {

/// "removesceneelement": deletes a named element, or with the selection node's name every
/// selected element, together with its descendants, the selected points on any of them
/// and the lines through such points; the remaining elements keep their places when the
/// global scaling factor changes. Not undoable.
///
/// The delete actions ("Element" tool group with Shift+Del, scene tree context menu) are
/// usable while an element other than the root has the focus and the scene's structure is
/// not locked; they ask first unless "settings/minorsecurityquestions" is off.
class OSTREL_EXPORT RemoveSceneElement : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(RemoveSceneElement)

public:
    static const char *const CommandName;
    static bool m_registered;

    RemoveSceneElement();
    ~RemoveSceneElement() override;
    void execute() override;

    static qel::main::Command *create();

protected:
    void focusChanged() override;

private:
    void structureLockChanged(qel::main::Event *event);
    void useSelectedElement();
    void disableActions();

    static void removeElement(qel::scene::Scene &scene, qel::scene::SceneElement *element);
    static void removeSelectedPointsToo(qel::scene::Scene &scene, qel::scene::SceneElement *element);
    static void removeLinesToo(qel::scene::Scene &scene, qel::scene::SceneElement *element);

    bool m_StructureLocked = false;
};

} // namespace scene
} // namespace commands
} // namespace qel
