#pragma once

#include "kernel/main/events/Event.h"
#include "kernel/util/VyrObserver.h"
#include "kestovar/CollisionMaps.h"
#include "menrith/MenrithExport.h"
#include "menrith/elements/ElementKey.h"
#include "ostrel/scene/ListenerLink.h"
#include "ostrel/scene/SceneElement.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace qel {
namespace scene {

class SceneVCGModel;

namespace trajectory {

/// Binds the mesh models that are its direct children into one rigid unit: they are moved,
/// tested for collision and given proper motion together. Keeps per member model the
/// proper-motion settings, sits at the centre of its members' boxes and can copy one
/// member's display settings to the others (settings propagation). Draws nothing itself.
///
/// No lock of its own: changed from the GUI thread and from trajectory command threads that
/// hold the scene's transform and structure locks.
class MENRITH_EXPORT SceneTrajectoryGroup : public SceneElement
{
public:
    static const QString TypeName; ///< "Trajectorygroup"
    static bool m_Registered;
    static bool m_RegisteredType;

    struct ProperMotionInfo
    {
        double radius = double(0.2f);
        double stepping = double(0.05f);
        double stacking = 0.0; ///< raised while proper motion stacks steps; never saved
    };
    /// Per member model, in creation order of the models. Entries of elements that leave the
    /// scene are erased.
    using ProperMotionMap = std::map<qel::trajectory::ElementKey, ProperMotionInfo>;

    /// Calls propagateSettingsFromSource of its group when the source's properties change.
    class MENRITH_EXPORT PropagationObserver : public qel::util::VyrObserver
    {
    public:
        explicit PropagationObserver(SceneTrajectoryGroup *group) : mp_Group(group) {}
        ~PropagationObserver() override;
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        SceneTrajectoryGroup *mp_Group;
    };

    SceneTrajectoryGroup();
    ~SceneTrajectoryGroup() override;

    static SceneElement *createElement();
    QString getTypeName() const override { return TypeName; }

    /// Filled with default entries for the member models first when it is empty.
    ProperMotionMap &getProperMotionMap();
    /// The member models (direct mesh-model children).
    qel::collision::ElementSetPtr getVCGModelPartSet() const;
    /// Adds (never replaces) the complete matrices the group and its member models would have
    /// with transform m; each member at the pose it is drawn at (its origin and scale
    /// included). Throws qel::Exception when a needed matrix is singular. Moves nothing.
    void modifyToCompleteTransformMatrix(const Matrix &m, qel::collision::ElementMatrixMap &matrices) const;
    void resetStacking();
    /// Re-fits the box to the members and places the group at its centre.
    void updateBoundingBox();
    bool isSettingsPropagationEnabled() const { return m_PropagationEnabled; }
    void setSettingsPropagationEnabled(bool enabled);

    void setVisible(bool visible) override;
    void addChild(SceneElement *child, bool setParent = true) override;
    void removeChild(SceneElement *child) override;
    void setTransformMatrix(const Matrix &transform) override;
    void transformStart(bool createMemento) override;
    void saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel) override;
    /// Refuses (qel::Exception, nothing of the entry kept) proper-motion entries with a
    /// missing reference, a missing or non-finite or negative number.
    void loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort) override;

protected:
    void drawGL() override {}
    void initializeGL() override {}
    QString getCustomTitle() override;
    /// The group panel's dock (made on the application thread).
    QWidget *createCustomGUI() override;
    void setChanged(CHANGECAUSE cause) override;
    void transformFinished(SceneElement *initiator) override;
    void setFutureTransform(const Matrix &delta) override;
    void shiftMatrices() override;

    HandleList getAllChilds() const;
    void changePropagationSource(SceneVCGModel *source);
    void propagateSettingsFromSource();
    void updatePosition();

private:
    void getAllChilds(const SceneElement *element, HandleList &list) const;
    HandleList memberModels() const;
    Matrix calculateNewMatrix(const Handle &element, const Matrix &a, const Matrix &b) const;
    void elementTransformFinished(qel::main::Event *event);
    void elementRemoved(qel::main::Event *event);
    void insertDefault(const SceneElement *model);
    void readProperMotions(QXmlStreamReader *reader, Scene *scene);

    qel::math::Box4<double> m_GroupBox;
    bool m_PropagationEnabled = false;
    SceneVCGModel *mp_PropagationSource = nullptr;
    std::unique_ptr<PropagationObserver> mp_PropagationObserver;
    /// The children's transforms computed with the group's future, applied on the shift.
    std::vector<std::pair<Handle, Matrix>> m_ChildFutures;
    ProperMotionMap m_ProperMotionMap;
    /// Values read from the project for models that were not in the scene yet, by name: the
    /// first model of that name takes them, whether it arrives as a child or in the scene.
    std::map<QString, ProperMotionInfo> m_LoadedProperMotions;
    /// Lets pending scene hooks find out that the group is gone.
    std::shared_ptr<SceneTrajectoryGroup *> mp_Self;
    /// Removals of every thread that change m_ProperMotionMap come through here.
    qel::scene::ListenerLink<SceneTrajectoryGroup> m_Listening{this};
    /// The key the group panel listens under; silenced when the group goes (the panel's dock
    /// goes later, on the application thread).
    const void *mp_PanelEvents = nullptr;
};

} // namespace trajectory
} // namespace scene
} // namespace qel
