#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"
#include "ostrel/elements/MeshFaceSearch.h"

#include <QCoreApplication>

#include <vector>

namespace qel {
namespace commands {
namespace scene {

/// "selectface": toggles (set 0, one face), or toggles, selects or unselects (set 1, a
/// list and a mode 0, 1, 2) faces of a mesh model by index.
///
/// From the scene tree's context menu on a selection sphere or plane, "Select faces" and
/// "Unselect faces" take the faces of every model inside the sphere or above the plane,
/// keep, when points are selected, only the regions under the points, and run one
/// "selectface" line per model, which is also what a macro records.
class OSTREL_EXPORT SelectFace : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(SelectFace)

public:
    static const char *const CommandName;
    static bool m_registered;

    SelectFace();
    void execute() override;

    /// Restricts the candidate faces of each mesh model to the edge-connected regions of
    /// candidates that hold a selected point of the global scene; without selected points
    /// the map stays as it is. A model without such a point ends with an empty list; a
    /// face reached from two points appears twice. GUI thread (reads meshes and points).
    static void filterFaces(qel::scene::FaceMap &faces);
    /// Runs one "selectface" command (set 1, the mode) per model with faces, recording
    /// its script line while a macro is being recorded.
    static void processFaces(const qel::scene::FaceMap &faces, unsigned int mode);
    /// The script line of processFaces: selectface(Model,[3,4,9],1), the name quoted as
    /// a script argument.
    static QString scriptLine(const QString &elementName, const std::vector<unsigned int> &faces, unsigned int mode);

    static qel::main::Command *create();

protected:
    void focusChanged() override;

private:
    void useSelectedElementForSelect();
    void useSelectedElementForUnselect();
    void useSelectedElement(unsigned int mode, const char *function);
};

} // namespace scene
} // namespace commands
} // namespace qel
