#pragma once

#include "ostrel/OstrelExport.h"

#include <QByteArray>

#include <functional>

namespace qel {
namespace history {
class Savepoint;
}
namespace main {
class Event;
}
namespace scene {

class Scene;

/// Puts the scene into savepoints: the transforms of the movable elements ("positions")
/// and the face selections of the mesh elements ("selection"). Empties the savepoint list
/// whenever a mesh element, a light source or a clipping plane comes or goes, because the
/// blocks refer to elements by name.
class OSTREL_EXPORT SceneHistory
{
public:
    /// The scene the blocks are taken from and given back to (the global scene).
    using SceneProvider = std::function<Scene *()>;

    explicit SceneHistory(SceneProvider scene);
    ~SceneHistory();
    SceneHistory(const SceneHistory &) = delete;
    SceneHistory &operator=(const SceneHistory &) = delete;

    void savePositions(qel::history::Savepoint *savepoint);
    void saveSelection(qel::history::Savepoint *savepoint);
    void savepointRestore(qel::main::Event *event);
    void checkRestore(qel::main::Event *event);
    void restoreEnded(qel::main::Event *event);
    void sceneElementChanged(qel::main::Event *event);
    void loadPositions(const QByteArray &block);
    void loadSelection(const QByteArray &block);

    /// Whether a kind's transforms are saved and its coming and going clears savepoints.
    static bool isTrackedKind(const QString &typeName);

private:
    SceneProvider m_Scene;
};

} // namespace scene
} // namespace qel
