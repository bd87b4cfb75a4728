#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "ostrel/scene/SceneElement.h"

#include <QMutex>
#include <atomic>
#include <deque>

namespace qel {
namespace scene {
namespace trajectory {

/// The computed simple trajectory: one dot per accepted time step (orange, red where the
/// step was a proper motion), the current play-back step drawn larger. Internal and never
/// saved: the trajectory controller rebuilds it from the result.
///
/// setPath (the controller's thread) and drawGL (the view's thread) meet under m_Mutex.
class MENRITH_EXPORT SceneTrajectoryPath : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneTrajectoryPath"

    explicit SceneTrajectoryPath(const QString &name = QString());
    ~SceneTrajectoryPath() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Copies the points and per-step proper-motion flags of a result.
    void setPath(const std::deque<Vector4> &points, const std::deque<bool> &isProperMotion);

    quint64 getPosition() const { return m_Position.load(); }

protected:
    void drawGL() override;
    void initializeGL() override {}

private:
    /// "POSITION_CHANGED": the data points to the new step (quint64).
    void positionChanged(qel::main::Event *event);

    std::deque<Vector4> m_Points;
    std::deque<bool> m_IsProperMotion;
    QMutex m_Mutex;
    std::atomic<quint64> m_Position{0};
};

} // namespace trajectory
} // namespace scene
} // namespace qel
