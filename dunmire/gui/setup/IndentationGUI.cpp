/*
 * Runs the set-up dialog of an indentation search and keeps the scene's earlier state so that
 * closing can give it back. The constructors fill the lists, record visibilities and poses, put
 * two preview elements into the scene and connect the widgets; a job's values are laid over this
 * afterwards. Changes in the parameter widgets restart a timer that leads to updateGrid, while the
 * mode box, the update button and a move of the chosen plane call it directly. Scene events may
 * arrive in other threads, so their handlers post the work through mp_Events. The destructor
 * undoes the set-up in a fixed order.
 */
#include "dunmire/gui/setup/IndentationGUI.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/grid/GridBuilder.h"
#include "dunmire/gui/events/EventGuard.h"
#include "dunmire/gui/setup/IndentationForm.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"
#include "dunmire/scene/ElementDiameter.h"
#include "dunmire/scene/SceneGrid.h"
#include "dunmire/scene/SceneGridInfo.h"
#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/controller/Handler.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/StructureHolders.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <list>

namespace qel {
namespace gui {
namespace indentation {

using qel::indentation::Grid;
using qel::indentation::GridJob;
using qel::scene::SceneElement;
namespace sceneevents = qel::events::scene;

namespace {

constexpr double Pi = 3.141592653589793;

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

} // namespace

// Shown lengths times this factor are scene lengths, so code filling the boxes divides by it. With
// a scaling of 6 and a measuring of 3 the factor is 2, and a scene length of 10 is shown as 5. A
// measuring of 0 would divide by zero, so the scaling alone is used then.
double IndentationGUI::unitFactor()
{
    const auto global = scene();
    const double measuring = global->getMeasuring();
    return measuring != 0.0 ? global->getGlobalScalingFactor() / measuring : global->getGlobalScalingFactor();
}

namespace {

// Turns the radians kept in a grid into the degrees the boxes show: Pi / 2 becomes 90.
double degrees(double radians)
{
    return radians / Pi * 180.0;
}

// A text that is not in the list gives index -1 and leaves the current choice alone, so a name
// that no longer exists never empties the box.
void selectText(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

IndentationGUI::IndentationGUI(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), mp_Form(new IndentationForm)
{
    initialize();
}

IndentationGUI::IndentationGUI(GridJob *job) : QDialog(nullptr), mp_Form(new IndentationForm)
{
    initialize();
    // Has to follow initialize, because it selects among list entries and overwrites recorded
    // poses that are made there.
    prefill(job);
}

// The order matters: the state is recorded before the dialog changes any visibility or pose, the
// boxes get their start values before their signals are connected, and scene events are listened
// to last, when everything the handlers touch exists.
void IndentationGUI::initialize()
{
    if (qel::indentation::GridManager::exists())
        qel::indentation::GridManager::getInstance()->removeSceneGrids();
    qel::collision::Handler::getInstance()->pushStateAndDisableCollision();
    // Tells the destructor that there is a pushed state to pop, so push and pop stay paired.
    m_CollisionStatePushed = true;

    mp_Form->setupUi(this);
    IndentationForm &ui = *mp_Form;
    // Stays disabled until there is something to accept; prefill enables it for a dialog opened
    // from a job.
    ui.buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const QIcon hide(QStringLiteral(":/ostrel/image/hide.png"));
    const QIcon select(QStringLiteral(":/ostrel/image/selectmodel.png"));
    for (QToolButton *button : {ui.btnHideStatic, ui.btnHideMoving, ui.btnHidePlane, ui.btnHide})
        button->setIcon(hide);
    for (QToolButton *button : {ui.btnFocusStatic, ui.btnFocusMoving, ui.btnFocusPlane})
        button->setIcon(select);
    buildHideMenu();

    // Groups first, then the models that belong to no group.
    const auto global = scene();
    // The first listed element, a group if there is one, serves below to estimate a start value
    // for the point distance.
    ElementHandle first;
    const SceneElement::HandleList groups =
        global->getSceneElementsOfType(qel::scene::trajectory::SceneTrajectoryGroup::TypeName);
    for (const ElementHandle &group : groups) {
        recordVisibility(group);
        ui.cbStatic->addItem(group->getName());
        ui.cbMoving->addItem(group->getName());
        if (!first)
            first = group;
    }
    // Each model has its visibility and pose recorded, even one inside a group, since hiding or
    // moving the group can affect it. Only the models outside all groups get an entry of their own
    // in the two lists.
    for (const ElementHandle &model : global->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName)) {
        recordVisibility(model);
        m_RecordedTransforms.emplace(model, model->transformMatrix());
        bool grouped = false;
        for (const ElementHandle &group : groups)
            grouped = grouped || group->hasAsChild(model, true);
        if (grouped)
            continue;
        ui.cbStatic->addItem(model->getName());
        ui.cbMoving->addItem(model->getName());
        if (!first)
            first = model;
    }
    // Starts with a tenth of the element's diameter in shown units: a scene diameter of 50 with a
    // unit factor of 2 gives 50 / 2 / 10 = 2.5. With no element in the scene the form's own start
    // value stays.
    if (first)
        ui.sbPointDistance->setValue(qel::indentation::boundingDiameter(*first) / unitFactor() / 10.0);
    updatePlanes();

    // Every change waits half a second for the next one before the preview is rebuilt.
    mp_PreviewTimer = new QTimer(this);
    mp_PreviewTimer->setObjectName(QStringLiteral("previewTimer"));
    // A single-shot timer that is started again while running begins its interval anew. Changes at
    // 0 ms and 300 ms therefore lead to one rebuild at 800 ms, not to two.
    mp_PreviewTimer->setSingleShot(true);
    mp_PreviewTimer->setInterval(500);
    connect(mp_PreviewTimer, &QTimer::timeout, this, &IndentationGUI::updateGrid);
    auto restart = [this] { mp_PreviewTimer->start(); };
    for (QComboBox *combo : {ui.cbMoving, ui.cbStatic, ui.cbPlanes})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, restart);
    // The slider reports only its release, so dragging the handle does not restart the timer
    // through this connection; setValue does not emit this signal either. The boxes below restart
    // it at each new value.
    connect(ui.slSize, &QSlider::sliderReleased, this, restart);
    for (QSpinBox *box : {ui.sbSize, ui.sbParallel})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, restart);
    for (QDoubleSpinBox *box : {ui.sbPointDistance, ui.sbOffset, ui.sbPolarStart, ui.sbPolarEnd, ui.sbPolarStepping,
                                ui.sbAzimuthalStart, ui.sbAzimuthalEnd, ui.sbAzimuthalStepping, ui.sbDirectionX,
                                ui.sbDirectionY, ui.sbDirectionZ, ui.sbDirectionStepping, ui.sbDirectionStart,
                                ui.sbDirectionEnd})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, restart);

    // The members keep handles to both elements besides those given to the scene, because the
    // destructor needs them to take the elements out again.
    mp_GridElement = new qel::scene::indentation::SceneGrid(QStringLiteral("SceneGrid"));
    mp_InfoElement = new qel::scene::indentation::SceneGridInfo(QStringLiteral("SceneGridInfo"));
    global->addElement(ElementHandle(mp_GridElement.get()));
    global->addElement(ElementHandle(mp_InfoElement.get()));

    ui.wScenePanel->setScene(global);
    // The preview starts with the orientation and scale of the active main view, if there is one,
    // so the user sees the scene from the same side.
    if (const QPointer<ScenePanel> &active = Viewer::getInstance()->getActivePanel()) {
        ui.wScenePanel->setTransformMatrix(active->getTransformMatrix());
        ui.wScenePanel->setScale(active->getScale());
    }

    // Called by hand because the boxes are not yet connected to it. Likewise the mode box is
    // filled before its signal is connected, so filling it does not run modeIndexChanged and build
    // a preview in the middle of the set-up.
    updateButtonsElementHideState();
    updateGridModes();
    connect(ui.cbGridMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IndentationGUI::modeIndexChanged);
    focusStatic();

    connect(ui.btnUpdate, &QPushButton::clicked, this, &IndentationGUI::updateGrid);
    for (QComboBox *combo : {ui.cbStatic, ui.cbMoving, ui.cbPlanes})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &IndentationGUI::updateButtonsElementHideState);
    connect(ui.btnHideStatic, &QToolButton::clicked, this, &IndentationGUI::hideStaticElement);
    connect(ui.btnHideMoving, &QToolButton::clicked, this, &IndentationGUI::hideMovingElement);
    connect(ui.btnHidePlane, &QToolButton::clicked, this, &IndentationGUI::hidePlaneElement);
    connect(ui.slPosition, &QSlider::valueChanged, this, &IndentationGUI::updatePosition);
    connect(ui.btnAddPlane, &QToolButton::clicked, this, &IndentationGUI::addNewPlane);
    connect(ui.btnFocusStatic, &QToolButton::clicked, this, &IndentationGUI::focusStatic);
    connect(ui.btnFocusMoving, &QToolButton::clicked, this, &IndentationGUI::focusMoving);
    connect(ui.btnFocusPlane, &QToolButton::clicked, this, &IndentationGUI::focusPlane);

    mp_Events.reset(new EventGuard(this));
    // Hidden and shown share one handler, as it reads the current visibility from the elements and
    // not from the event.
    auto visibility = [this](const qel::main::Event *event) { sceneElementVisibilityChanged(event); };
    mp_Events->listen(sceneevents::SCENE_ELEMENT_HIDDEN, visibility);
    mp_Events->listen(sceneevents::SCENE_ELEMENT_SHOWN, visibility);
    mp_Events->listen(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED,
                      [this](const qel::main::Event *event) { sceneElementTransformFinished(event); });
}

void IndentationGUI::buildHideMenu()
{
    // QToolButton::setMenu does not take ownership, so the button is made the menu's parent and
    // deletes it.
    auto *menu = new QMenu(mp_Form->btnHide);
    // A checked entry means hidden: triggered passes the new check state straight to the slot as
    // its hide argument.
    auto add = [this, menu](const QString &text, void (IndentationGUI::*slot)(bool)) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(tr("Elements"), &IndentationGUI::hideElements);
    add(tr("Grid"), &IndentationGUI::hideGrid);
    add(tr("Rotation"), &IndentationGUI::hideRotation);
    add(tr("Planes"), &IndentationGUI::hidePlanes);
    // trigger() flips the entry to checked and also emits triggered(true), which hides the panel;
    // setChecked would change only the mark. The deferred call has the dialog as its context, so
    // it is dropped if the dialog is gone by then.
    QAction *panel = add(tr("Transformation panel"), &IndentationGUI::hideTransformationPanel);
    mp_Form->btnHide->setMenu(menu);
    // The transformation panel starts hidden, its entry checked, once the loop turns.
    QTimer::singleShot(0, this, [panel] { panel->trigger(); });
}

IndentationGUI::~IndentationGUI()
{
    // No call from a command thread may reach the dialog while it goes.
    if (mp_Events)
        mp_Events->close();
    // A rebuild still waiting must not run while the scene is being given back.
    if (mp_PreviewTimer)
        mp_PreviewTimer->stop();
    for (const auto &recorded : m_RecordedVisibility)
        if (recorded.first)
            recorded.first->setVisible(recorded.second);
    // The event guard is closed by now, so the dialog does not react to these moves. Collision
    // detection comes back only afterwards, so the models return to their places with it still
    // off.
    restoreTransformations();
    if (m_CollisionStatePushed)
        qel::collision::Handler::getInstance()->popState();
    // The views go before the elements they draw and the grid the preview shows.
    delete mp_Form->wScenePanel;
    // Deleting a child widget removes it from its parent, so QDialog does not delete it a second
    // time.
    delete mp_Form->wSimpleControl;
    mp_Form->wScenePanel = nullptr;
    mp_Form->wSimpleControl = nullptr;
    const auto global = scene();
    if (mp_GridElement) {
        // The element must let go of the grid before the grid is deleted below; the scene or
        // another handle may keep the element alive longer.
        mp_GridElement->setGrid(nullptr);
        global->removeElement(mp_GridElement.get());
    }
    if (mp_InfoElement)
        global->removeElement(mp_InfoElement.get());
    mp_GridElement = nullptr;
    mp_InfoElement = nullptr;
    // The dialog owns the preview grid through a plain pointer. It goes last, when neither view
    // nor element shows it any more.
    delete mp_PreviewGrid;
    mp_PreviewGrid = nullptr;
}

void IndentationGUI::keepSceneClaim(qel::scene::structureholders::ChangeClaim &&claim)
{
    // A claim kept earlier is released only after the new one is in place, so there is no gap
    // between them.
    mp_SceneClaim.reset(new qel::scene::structureholders::ChangeClaim(std::move(claim)));
}

// ---- values ---------------------------------------------------------------------------

QString IndentationGUI::getStaticElementName() const
{
    return mp_Form->cbStatic->currentText();
}

QString IndentationGUI::getMovingElementName() const
{
    return mp_Form->cbMoving->currentText();
}

QString IndentationGUI::getIndentationPlaneName() const
{
    return mp_Form->cbPlanes->currentText();
}

// The box holds only names, so the type is looked up through the name side of the table. The
// caller owns the table it gets, hence the unique_ptr.
int IndentationGUI::getGridType() const
{
    std::unique_ptr<Grid::GridTypeNames> names(Grid::getGridTypeNames());
    const auto found = names->right.find(mp_Form->cbGridMode->currentText());
    return found == names->right.end() ? 0 : found->second;
}

// A whole percentage of the mean bounding diameter of the two elements, as prefill computes it: 50
// stands for a combined radius of half that mean.
int IndentationGUI::getSize() const
{
    return mp_Form->slSize->value();
}

int IndentationGUI::getParallel() const
{
    return mp_Form->sbParallel->value();
}

// In shown units, as is the offset; multiply by unitFactor() to get a scene length.
double IndentationGUI::getPointDistance() const
{
    return mp_Form->sbPointDistance->value();
}

double IndentationGUI::getOffset() const
{
    return mp_Form->sbOffset->value();
}

// This and the other angle getters return degrees, whereas a grid's ShieldInfo holds radians.
double IndentationGUI::getPolarStart() const
{
    return mp_Form->sbPolarStart->value();
}

double IndentationGUI::getPolarEnd() const
{
    return mp_Form->sbPolarEnd->value();
}

double IndentationGUI::getPolarStepping() const
{
    return mp_Form->sbPolarStepping->value();
}

double IndentationGUI::getAzimuthalStart() const
{
    return mp_Form->sbAzimuthalStart->value();
}

double IndentationGUI::getAzimuthalEnd() const
{
    return mp_Form->sbAzimuthalEnd->value();
}

double IndentationGUI::getAzimuthalStepping() const
{
    return mp_Form->sbAzimuthalStepping->value();
}

double IndentationGUI::getDirectionStepping() const
{
    return mp_Form->sbDirectionStepping->value();
}

double IndentationGUI::getDirectionStart() const
{
    return mp_Form->sbDirectionStart->value();
}

double IndentationGUI::getDirectionEnd() const
{
    return mp_Form->sbDirectionEnd->value();
}

// The fourth component is 0 because this is a direction, which a translation must not change. It
// is returned as typed, not brought to length 1.
IndentationGUI::Vector4 IndentationGUI::getRotationDirection() const
{
    return Vector4(mp_Form->sbDirectionX->value(), mp_Form->sbDirectionY->value(), mp_Form->sbDirectionZ->value(), 0.0);
}

// ---- lists ----------------------------------------------------------------------------

IndentationGUI::ElementHandle IndentationGUI::element(const QString &name) const
{
    // An empty box gives a null handle without asking the scene, so callers have to test the
    // result before using it.
    return name.isEmpty() ? ElementHandle() : scene()->getSceneElement(name);
}

// emplace leaves an existing entry untouched, so updatePlanes may record the same plane
// repeatedly: one first seen visible and hidden since is still recorded as visible.
void IndentationGUI::recordVisibility(const ElementHandle &element)
{
    // The first recorded state is the one closing gives back.
    if (element)
        m_RecordedVisibility.emplace(element, element->isVisible());
}

void IndentationGUI::updatePlanes()
{
    QComboBox *planes = mp_Form->cbPlanes;
    // Clearing and refilling would otherwise emit index changes, restarting the preview timer and
    // updating the hide buttons from a half-filled list. The earlier choice is not kept: the first
    // plane added becomes the current one.
    const QSignalBlocker quiet(planes);
    planes->clear();
    for (const ElementHandle &plane :
         scene()->getSceneElementsOfType(qel::scene::indentation::SceneIndentationPlane::TypeName)) {
        planes->addItem(plane->getName());
        recordVisibility(plane);
    }
    planes->adjustSize();
}

// The kinds on offer depend on the chosen static element, and a type without a name in the table
// is left out. Signals are not blocked here, so once initialize has connected the box, a refill
// runs modeIndexChanged and with it updateGrid.
void IndentationGUI::updateGridModes()
{
    std::unique_ptr<Grid::GridTypeNames> names(Grid::getGridTypeNames());
    QComboBox *modes = mp_Form->cbGridMode;
    modes->clear();
    for (int type : qel::indentation::GridBuilder::getAvailableGridTypes(element(getStaticElementName()))) {
        const auto found = names->left.find(type);
        if (found != names->left.end())
            modes->addItem(found->second);
    }
}

// The index is ignored because it is only a place in a list whose content varies; the type comes
// from the shown name. Offset and parallel count can be edited only for the kinds listed here. The
// preview is rebuilt at once, without the timer's delay.
void IndentationGUI::modeIndexChanged(int)
{
    const int type = getGridType();
    const bool planeBased = type == Grid::TRAJECTORY_GROUP_PLANE || type == Grid::CENTER_CENTER_CYLINDER
                            || type == Grid::INDENTATION_PLANE || type == Grid::BOUNDING_BOX_STATIC
                            || type == Grid::BOUNDING_BOX_MOBILE;
    mp_Form->sbParallel->setEnabled(planeBased);
    mp_Form->sbOffset->setEnabled(planeBased);
    updateGrid();
}

// ---- visibility and focus ---------------------------------------------------------------

void IndentationGUI::updateButtonsElementHideState()
{
    const std::pair<QComboBox *, QToolButton *> pairs[] = {{mp_Form->cbStatic, mp_Form->btnHideStatic},
                                                           {mp_Form->cbMoving, mp_Form->btnHideMoving},
                                                           {mp_Form->cbPlanes, mp_Form->btnHidePlane}};
    // A checked button means its element is hidden. If the name finds no element, the button keeps
    // its state. setChecked does not emit clicked, so this cannot run the hide slots in turn.
    for (const auto &pair : pairs)
        if (const ElementHandle shown = element(pair.first->currentText()))
            pair.second->setChecked(!shown->isVisible());
}

void IndentationGUI::showWhenUnchecked(const QString &name, bool checked)
{
    if (const ElementHandle target = element(name))
        target->setVisible(!checked);
}

void IndentationGUI::hideStaticElement()
{
    showWhenUnchecked(getStaticElementName(), mp_Form->btnHideStatic->isChecked());
}

void IndentationGUI::hideMovingElement()
{
    showWhenUnchecked(getMovingElementName(), mp_Form->btnHideMoving->isChecked());
}

void IndentationGUI::hidePlaneElement()
{
    showWhenUnchecked(getIndentationPlaneName(), mp_Form->btnHidePlane->isChecked());
}

// Works on the recorded elements, so the two preview elements are not touched. Showing again makes
// all of them visible, including those that were hidden singly or before the dialog opened; the
// recorded states return only on closing.
void IndentationGUI::hideElements(bool hide)
{
    for (const auto &recorded : m_RecordedVisibility)
        if (recorded.first
            && recorded.first->getTypeName() != qel::scene::indentation::SceneIndentationPlane::TypeName)
            recorded.first->setVisible(!hide);
}

// The counterpart for planes. Planes made with addNewPlane are covered too, because updatePlanes
// records them.
void IndentationGUI::hidePlanes(bool hide)
{
    for (const auto &recorded : m_RecordedVisibility)
        if (recorded.first
            && recorded.first->getTypeName() == qel::scene::indentation::SceneIndentationPlane::TypeName)
            recorded.first->setVisible(!hide);
}

void IndentationGUI::hideGrid(bool hide)
{
    if (mp_GridElement)
        mp_GridElement->setGridVisible(!hide);
}

void IndentationGUI::hideRotation(bool hide)
{
    if (mp_GridElement)
        mp_GridElement->setRotationVisible(!hide);
}

void IndentationGUI::hideTransformationPanel(bool hide)
{
    if (mp_Form->wSimpleControl)
        mp_Form->wSimpleControl->setVisible(!hide);
}

void IndentationGUI::focus(const QString &name)
{
    const ElementHandle target = element(name);
    if (!target)
        return;
    // The event carries only the address of this local list, so the list is valid no longer than
    // this call; a listener that needs the selection later must copy it.
    std::list<ElementHandle> selection{target};
    qel::main::Event event(sceneevents::SCENE_ELEMENTS_SELECTION, &selection, nullptr, false);
    qel::main::EventManager::getInstance()->fireEvent(event);
}

void IndentationGUI::focusStatic()
{
    focus(getStaticElementName());
}

void IndentationGUI::focusMoving()
{
    focus(getMovingElementName());
}

void IndentationGUI::focusPlane()
{
    focus(getIndentationPlaneName());
}

// ---- scene ------------------------------------------------------------------------------

void IndentationGUI::restoreTransformations()
{
    // Holds models only, so a moved group is put back through its models. Entries whose handle
    // gives null are skipped, and each pose is set between a start and a finish, as a complete
    // move.
    for (const auto &recorded : m_RecordedTransforms) {
        SceneElement *model = recorded.first.get();
        if (!model)
            continue;
        model->transformStart(false);
        model->setTransformMatrix(recorded.second);
        model->transformFinish(nullptr);
    }
}

void IndentationGUI::sceneElementVisibilityChanged(const qel::main::Event *)
{
    // The event may come from another thread, and widgets may be touched only in the application
    // thread. The event itself is not passed on, since the buttons are read afresh.
    mp_Events->post([this] { updateButtonsElementHideState(); });
}

void IndentationGUI::sceneElementTransformFinished(const qel::main::Event *event)
{
    // The element announces its own end of a move; the data names who started it. Its
    // pose is read here, in the thread that moved it.
    const auto *moved = static_cast<const SceneElement *>(event->getSender());
    if (!moved)
        moved = static_cast<const SceneElement *>(event->getData());
    if (!moved)
        return;
    const Matrix pose = moved->transformMatrix();
    // The pose travels as a copy, and the pointer is only compared with other addresses, never
    // followed, so it does no harm if the element is gone when this runs.
    mp_Events->post([this, moved, pose] {
        // Makes a finished move the pose that closing gives back; otherwise the destructor would
        // undo what the user did.
        for (auto &recorded : m_RecordedTransforms)
            if (recorded.first.get() == moved)
                recorded.second = pose;
        // The grid depends on the chosen plane, so moving that plane makes the preview out of
        // date.
        const ElementHandle plane = element(getIndentationPlaneName());
        if (plane && plane.get() == moved)
            updateGrid();
    });
}

void IndentationGUI::addNewPlane()
{
    const auto global = scene();
    const QString planeType = qel::scene::indentation::SceneIndentationPlane::TypeName;
    // Taken before the command so that the new plane can be found by difference: with A before and
    // A, B afterwards, removing A leaves B.
    const SceneElement::HandleList before = global->getSceneElementsOfType(planeType);
    // In this thread, so that the plane is there when the call returns.
    qel::main::Overseer::getInstance()->executeCommand(QStringLiteral("addindentationplane"),
                                                       qel::main::Command::Synchronous, true);
    updatePlanes();
    updateGridModes();
    SceneElement::HandleList added = global->getSceneElementsOfType(planeType);
    for (const ElementHandle &old : before)
        added.remove(old);
    // The command may have added nothing, and front() of an empty list is undefined.
    if (added.empty())
        return;
    const ElementHandle plane = added.front();
    const ElementHandle fixed = element(getStaticElementName());
    if (plane->getTypeName() == planeType && fixed) {
        // Shifts the plane by the static element's centre, so a plane made around the origin ends
        // up on the element.
        plane->translate(fixed->getCenter());
        updateGrid();
    }
}

void IndentationGUI::prefill(GridJob *job)
{
    if (!job)
        return;
    IndentationForm &ui = *mp_Form;
    if (const ElementHandle moving = job->getMovingElement())
        selectText(ui.cbMoving, moving->getName());
    if (const ElementHandle fixed = job->getStaticElement())
        selectText(ui.cbStatic, fixed->getName());
    const Grid *grid = job->getGrid();
    if (grid) {
        std::unique_ptr<Grid::GridTypeNames> names(Grid::getGridTypeNames());
        const auto found = names->left.find(grid->getType());
        if (found != names->left.end())
            selectText(ui.cbGridMode, found->second);
    }
    // Read back from the boxes, so these are the elements now shown there; if a name of the job
    // was not listed, that is the earlier choice.
    const ElementHandle fixed = element(getStaticElementName());
    const ElementHandle moving = element(getMovingElementName());
    auto takePose = [this](const ElementHandle &target, const Matrix *pose) {
        if (!target || !pose)
            return;
        target->setTransformMatrix(*pose);
        // The recorded pose is replaced as well, so closing leaves the element in the job's pose
        // and not in the one it had before. Groups have no entry here and just get the pose.
        const auto recorded = m_RecordedTransforms.find(target);
        if (recorded != m_RecordedTransforms.end())
            recorded->second = *pose;
    };
    takePose(fixed, job->getStaticTransform());
    takePose(moving, job->getMobileTransform());
    // Without a grid there are no parameters to take over; the elements and poses alone are enough
    // to enable OK.
    if (!grid) {
        ui.buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
        return;
    }
    const double u = unitFactor();
    if (fixed && moving) {
        // Turns the combined radius back into the slider's percentage: diameters of 40 and 80 have
        // the mean 60, so a radius of 30 gives 50. The fraction is cut off. The tests keep a zero
        // mean and a non-finite ratio out, as converting infinity or NaN to int is undefined.
        const double mean = (qel::indentation::boundingDiameter(*fixed) + qel::indentation::boundingDiameter(*moving)) * 0.5;
        if (mean > 0.0 && std::isfinite(grid->getCombinedRadius() / mean))
            ui.slSize->setValue(int(grid->getCombinedRadius() / mean * 100.0));
    }
    // Lengths are divided by the unit factor, the parallel count is not. These changes only
    // restart the timer, so they lead to a single delayed preview.
    ui.sbPointDistance->setValue(grid->getDistance() / u);
    ui.sbOffset->setValue(grid->getOffset() / u);
    ui.sbParallel->setValue(int(grid->getParallel()));
    const qel::indentation::ShieldInfo *shield = grid->getShieldInfo();
    // Spin boxes round to their decimals and clamp to their range, so a value read back can differ
    // slightly from the job's.
    ui.sbPolarStepping->setValue(degrees(shield->radianPolarStepping));
    ui.sbAzimuthalStepping->setValue(degrees(shield->radianAzimuthalStepping));
    ui.sbPolarStart->setValue(degrees(shield->polarStart));
    ui.sbPolarEnd->setValue(degrees(shield->polarEnd));
    ui.sbAzimuthalStart->setValue(degrees(shield->azimuthalStart));
    ui.sbAzimuthalEnd->setValue(degrees(shield->azimuthalEnd));
    ui.sbDirectionStepping->setValue(degrees(shield->directionStepping));
    ui.sbDirectionStart->setValue(degrees(shield->directionSteppingStart));
    ui.sbDirectionEnd->setValue(degrees(shield->directionSteppingEnd));
    ui.sbDirectionX->setValue(shield->sphereDirection[0]);
    ui.sbDirectionY->setValue(shield->sphereDirection[1]);
    ui.sbDirectionZ->setValue(shield->sphereDirection[2]);
    // A grid without a plane name leaves the box on its current entry.
    if (!grid->getIndentationPlaneName().isEmpty())
        selectText(ui.cbPlanes, grid->getIndentationPlaneName());
    ui.buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

} // namespace indentation
} // namespace gui
} // namespace qel
