#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/math/Vector.h"
#include "ostrel/scene/SceneElement.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qel {
namespace main {
class Event;
}
namespace indentation {
class Grid;
}
namespace scene {
namespace indentation {

/// Shows a grid in the 3-D view: each start position as a round marker in the colour of
/// its state, each approach direction as a marker on the sphere of the grid's combined
/// radius. Follows the "Indentation" position events of its grid (events of any other
/// grid, or for an address that is not one of its positions, are ignored).
///
/// The grid is the owner's (a grid job or the set-up preview): the owner removes the
/// element before it deletes the grid. Event callbacks run on the firing thread (the
/// workers'); states are atomic and read by the drawing without a lock, so a marker may
/// show the previous state for one frame. Positions are looked up by address through a
/// map made by setGrid.
class DUNMIRE_EXPORT SceneGrid : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneGrid"

    enum PositionState : quint32 { UNKNOWN = 0, CALCULATING = 1, FINISHED = 2, CURRENT = 3 };

    explicit SceneGrid(const QString &name);
    ~SceneGrid() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Shows another grid (null: none): every state back to UNKNOWN, no current position.
    /// Announces nothing.
    void setGrid(qel::indentation::Grid *grid);
    qel::indentation::Grid *getGrid() const { return mp_Grid; }
    void setGridVisible(bool visible);
    bool isGridVisible() const { return m_GridVisible; }
    void setRotationVisible(bool visible);
    bool isRotationVisible() const { return m_RotationVisible; }

    std::size_t getPositionCount() const { return m_Positions.size(); }
    /// The state of position index; UNKNOWN beyond the list.
    quint32 getState(std::size_t index) const;
    /// Index of the current position, -1 when none.
    long long getCurrentPosition() const;

    /// The RGB colour a state is drawn in (null for a value outside 0..3).
    static const float *stateColor(quint32 state);

protected:
    void drawGL() override;
    void initializeGL() override;

private:
    /// The index of a position of the shown grid sent by that grid, or -1.
    long long indexOf(const qel::main::Event *event) const;
    void positionStarted(qel::main::Event *event);
    void positionFinished(qel::main::Event *event);
    void positionUnknown(qel::main::Event *event);
    void positionCurrent(qel::main::Event *event);

    std::vector<qel::math::Vector<double, 4> *> m_Positions;
    std::unique_ptr<std::atomic<quint32>[]> m_States;
    std::unordered_map<const void *, std::size_t> m_Index;
    qel::indentation::Grid *mp_Grid = nullptr;
    bool m_GridVisible = true;
    bool m_RotationVisible = true;
    mutable std::mutex m_CurrentMutex; ///< guards the current position and its saved state
    long long m_CurrentPosition = -1;
    quint32 m_SavedState = UNKNOWN;
};

} // namespace indentation
} // namespace scene
} // namespace qel
