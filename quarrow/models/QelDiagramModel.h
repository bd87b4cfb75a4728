#pragma once

#include "quarrow/models/DiagramModel.h"

#include <atomic>

namespace qel {
namespace main {
class Event;
}
namespace collision {
class CollisionGroups;
}
namespace scene {
class SceneElement;
}
namespace diagram {
namespace model {

/// The data model over one scene model's collision results: step i is collision time
/// step i, the values of a step one number per collision group (area, face count,
/// perimeter, perimeter-to-area quotient) or the number of groups. It follows the
/// collision events: steps added, changed or deleted, and the results going away
/// (dataSourceRemoved, always emitted on the application thread). The groups are not
/// owned; the model must not be read after dataSourceRemoved.
class QUARROW_EXPORT QelDiagramModel : public DiagramModel
{
    Q_OBJECT
public:
    /// An area of the model as the collision window shows it: times the measuring factor
    /// squared, in the display unit.
    static double shownArea(double area);
    enum Option
    {
        Area = 1,
        Faces = 2,
        Perimeter = 4,
        PerimeterToArea = 8,
        Hierarchy = 16,
        Stereoplot = 32,
        StereoplotFittingPlanes = 64
    };

    QelDiagramModel(qel::collision::CollisionGroups *groups, int option);
    ~QelDiagramModel() override;

    int getStepCount() override;
    bool saveModel(QXmlStreamWriter *writer) override;
    /// The groups are read under a CollisionReading: refused (on the application thread while
    /// a run changes them), a count or value is 0 and nothing is cached.
    int getInternalValueCountForStep(int step) override;
    double getInternalValue(int step, int index) override;
    double getCachedValue(int step, int index) override;
    double getInternalMaxValue() override;
    /// The display unit of areas, lengths or their ratio; empty for counts.
    QString getUnit() override;
    /// The scene model's name.
    QString getName() override;

    /// Sets the option, empties the value cache and resets the scale rate to 1 (scaling
    /// must be applied again).
    void setOption(int option);
    int getOption() const { return m_Option; }
    qel::collision::CollisionGroups *getCollisionGroups() const { return mp_Groups; }

    /// dataChanged when the element is deleted.
    void watchElementChanges(qel::scene::SceneElement *element);
    /// dataSourceRemoved when the element is deleted.
    void watchElementRemoval(qel::scene::SceneElement *element);

protected:
    /// A model without groups and events (the template stub).
    explicit QelDiagramModel(int option);
    /// Let go on the application thread while one of its listeners still runs on a
    /// command thread, the model stops listening and is deleted once that call has ended
    /// (the application thread does not wait for it: the removal listener waits for the
    /// application thread).
    void lastReferenceDropped() const override;

private:
    void registerEvents();
    void groupsRemoved(const qel::main::Event *event);
    void timeChanged(const qel::main::Event *event);
    void dataChangedEvent(const qel::main::Event *event);
    void stepsDeleted(const qel::main::Event *event);
    /// The end of a collision pass (DETECT_COLLISION, false): the steps it added are
    /// counted from the groups, whether or not a collision window announced them.
    void passEnded(const qel::main::Event *event);
    void emitSourceRemoved();
    void readStepCount();

    qel::collision::CollisionGroups *mp_Groups = nullptr;
    int m_Option;
    std::atomic<quint64> m_StepCount{0};
};

/// Stands in report templates for every mesh model of the scene: it keeps the option and
/// whether each model is drawn in one colour, and has no data.
class QUARROW_EXPORT QelTemplateStub : public QelDiagramModel
{
public:
    QelTemplateStub(int option, bool single);

    int getStepCount() override { return 0; }
    /// <qeltemplatestub option single/>
    bool saveModel(QXmlStreamWriter *writer) override;
    int getInternalValueCountForStep(int) override { return 0; }
    double getInternalValue(int, int) override { return 0.0f; }
    bool isSingle() const { return m_Single; }

private:
    bool m_Single;
};

} // namespace model
} // namespace diagram
} // namespace qel
