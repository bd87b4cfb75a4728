#pragma once

#include "kernel/main/events/Event.h"
#include "menrith/MenrithExport.h"
#include "menrith/results/TrajectoryResultTypes.h"
#include "ostrel/scene/SceneElement.h"

#include <QMutex>
#include <atomic>

namespace qel {
namespace scene {
namespace trajectory {

/// The computed triangle trajectory: every n-th result triangle ("settings/resulttriangles",
/// default 2; 0 draws nothing) and the current play-back triangle, drawn wider. Internal and
/// never saved. setPath and drawGL meet under m_Mutex.
class MENRITH_EXPORT SceneTriangleTrajectoryPath : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneTriangleTrajectoryPath"

    explicit SceneTriangleTrajectoryPath(const QString &name = QString());
    ~SceneTriangleTrajectoryPath() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    void setPath(const qel::trajectory::TriangleList &triangles, const qel::trajectory::ProperMotionFlags &isProperMotion);
    quint64 getPosition() const { return m_Position.load(); }
    quint32 getResultStep() const { return m_ResultStep.load(); }

protected:
    void drawGL() override;
    void initializeGL() override {}

private:
    void positionChanged(qel::main::Event *event);
    void settingsChanged(qel::main::Event *event);

    qel::trajectory::TriangleList m_Triangles;
    qel::trajectory::ProperMotionFlags m_IsProperMotion;
    QMutex m_Mutex;
    std::atomic<quint64> m_Position{0};
    std::atomic<quint32> m_ResultStep{2};
};

/// A registered element kind without drawing or behaviour of its own.
class MENRITH_EXPORT SceneTriangleManipulator : public SceneElement
{
public:
    static const QString TypeName; ///< "SceneTriangleManipulator"

    explicit SceneTriangleManipulator(const QString &name = QString());
    ~SceneTriangleManipulator() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

protected:
    void drawGL() override {}
    void initializeGL() override {}
};

} // namespace trajectory
} // namespace scene
} // namespace qel
