#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/math/Matrix.h"
#include "kernel/math/Vector.h"
#include "kernel/util/VyrPointer.h"

#include <QDialog>

#include <map>
#include <memory>

class QTimer;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class SceneElement;
namespace structureholders {
class ChangeClaim;
}
namespace indentation {
class SceneGrid;
class SceneGridInfo;
} // namespace indentation
} // namespace scene
namespace indentation {
class Grid;
class GridJob;
struct ShieldInfo;
} // namespace indentation
namespace gui {
namespace indentation {

class EventGuard;
struct IndentationForm;

/// The modal set-up dialog "Indentation Setup" of a new indentation search: static and
/// moving element, optional indentation plane, grid kind and parameters. Its own 3-D view
/// previews the candidate grid half a second after the last change, the position slider
/// steps the moving element through the grid's positions, and the counter shows how many
/// collision calculations the search would make. The chosen values are read back to build
/// the "startindentation" line (StartIndentation::showIndentationGUI).
///
/// While it exists, collision detection is off, the grids of the existing jobs are out of
/// the scene and two preview elements ("SceneGrid", "SceneGridInfo") are in it; closing
/// gives every recorded element its visibility and transform back (a move the user made
/// meanwhile, or a job's poses when opened from a job, included) and the collision state.
/// All of that changes the scene: opened from the menu or the job list, the dialog keeps
/// a structure change's claim (keepSceneClaim) from before it is built until it is gone,
/// so a computation started meanwhile (by a script) begins only once the dialog has given
/// everything back. Application thread only; scene events fired elsewhere are read in their thread and
/// handed over to it without waiting.
class DUNMIRE_EXPORT IndentationGUI : public QDialog
{
    Q_OBJECT

public:
    using Matrix = qel::math::Matrix<double, 4, 4>;
    using Vector4 = qel::math::Vector<double, 4>;
    using ElementHandle = qel::util::VyrPointer<qel::scene::SceneElement>;

    explicit IndentationGUI(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    /// Set up, then prefilled from the job (its elements, kind, sizes, angles and poses).
    explicit IndentationGUI(qel::indentation::GridJob *job);
    ~IndentationGUI() override;

    QString getStaticElementName() const;
    QString getMovingElementName() const;
    QString getIndentationPlaneName() const;
    /// The kind whose name cbGridMode shows; 0 when none is chosen.
    int getGridType() const;
    int getSize() const;
    int getParallel() const;
    double getPointDistance() const;
    double getOffset() const;
    double getPolarStart() const;
    double getPolarEnd() const;
    double getPolarStepping() const;
    double getAzimuthalStart() const;
    double getAzimuthalEnd() const;
    double getAzimuthalStepping() const;
    double getDirectionStepping() const;
    double getDirectionStart() const;
    double getDirectionEnd() const;
    /// (x, y, z, 0) of the three direction boxes.
    Vector4 getRotationDirection() const;

    /// The grid of the last preview, or null.
    const qel::indentation::Grid *getPreviewGrid() const { return mp_PreviewGrid; }
    const IndentationForm &form() const { return *mp_Form; }

    /// Keeps the claim until the dialog has taken its elements out of the scene again.
    void keepSceneClaim(qel::scene::structureholders::ChangeClaim &&claim);

public slots:
    void updateGrid();
    void modeIndexChanged(int index);
    void hideElements(bool hide);
    void hideGrid(bool hide);
    void hideRotation(bool hide);
    void hidePlanes(bool hide);
    void hideTransformationPanel(bool hide);
    void updateButtonsElementHideState();
    void hideStaticElement();
    void hideMovingElement();
    void hidePlaneElement();
    void updatePosition(int pointIdx);
    void addNewPlane();
    void focusStatic();
    void focusMoving();
    void focusPlane();

private:
    /// Scene lengths per shown length: the global scene's scaling over its measuring.
    static double unitFactor();
    void initialize();
    void prefill(qel::indentation::GridJob *job);
    void updatePlanes();
    void updateGridModes();
    void restoreTransformations();
    void buildHideMenu();
    void sceneElementTransformFinished(const qel::main::Event *event);
    void sceneElementVisibilityChanged(const qel::main::Event *event);
    ElementHandle element(const QString &name) const;
    void focus(const QString &name);
    void showWhenUnchecked(const QString &name, bool checked);
    void recordVisibility(const ElementHandle &element);
    void dropPreviewGrid();
    /// The preview's refusals before building (limits, direction stepping): the reason,
    /// or empty.
    QString refusalBeforeBuilding(const qel::indentation::ShieldInfo &shield, int type, double combinedRadius,
                                  double distance);

    // First: released last, after the destructor has given the scene back.
    std::unique_ptr<qel::scene::structureholders::ChangeClaim> mp_SceneClaim;
    std::unique_ptr<IndentationForm> mp_Form;
    std::unique_ptr<EventGuard> mp_Events;
    QTimer *mp_PreviewTimer = nullptr;
    qel::indentation::Grid *mp_PreviewGrid = nullptr;
    std::map<ElementHandle, bool> m_RecordedVisibility;
    std::map<ElementHandle, Matrix> m_RecordedTransforms;
    qel::util::VyrPointer<qel::scene::indentation::SceneGrid> mp_GridElement;
    qel::util::VyrPointer<qel::scene::indentation::SceneGridInfo> mp_InfoElement;
    bool m_CollisionStatePushed = false;
};

} // namespace indentation
} // namespace gui
} // namespace qel
