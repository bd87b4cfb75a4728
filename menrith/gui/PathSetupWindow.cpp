/*
 * Keeps a row list, a lambda field and a pair of position controls in step with a scene and a
 * computed result. User input goes through the slots, either as script lines or straight to the
 * result access in m_Kind and the TrajectoryHandler. Events are read on the firing thread, reduced
 * to handles or plain values, and passed through m_Calls to reactions that touch the widgets. Two
 * maps tie rows to elements in both directions and must change together. The constructor only
 * builds and connects; start() has to follow it to fill the window and register for events.
 */
#include "menrith/gui/PathSetupWindow.h"

#include "kernel/main/app/ConsoleLogSink.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/QBorderLayout.h"
#include "kestovar/CollisionEvents.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "ostrel/commands/ReorderChilds.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleValidator>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <list>

namespace qel {
namespace gui {
namespace trajectory {

using qel::scene::SceneElement;
using qel::trajectory::TrajectoryHandler;
namespace sceneevents = qel::events::scene;
namespace trajectoryevents = qel::events::trajectory;

namespace {
const char *const Category = "trajectorygui";
}

// ---- rows -------------------------------------------------------------------------------

PathSetupWindow::ListItem::ListItem(const Handle &element) : QListWidgetItem(element->getName(), nullptr, UserType)
{
    // The callback carries the new name, read on the renaming thread, never the item.
    const ApplicationThreadCalls calls = m_Calls;
    // Registered with the row as owner, which is the key the destructor unregisters by, and with
    // the element as sender, so renames of other elements do not change this row.
    qel::main::EventManager::getInstance()->registerEventFunction(
        sceneevents::SCENE_ELEMENT_RENAMED,
        [this, calls](qel::main::Event *event) {
            const QString name = static_cast<const SceneElement *>(event->getSender())->getName();
            calls.run([this, name] { setText(name); });
        },
        this, element.get());
}

PathSetupWindow::ListItem::~ListItem()
{
    // The row's pending calls are ended before anything else goes, because a queued setText would
    // otherwise reach a deleted row.
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

PathSetupWindow::ListWidget::ListWidget(PathSetupWindow *window) : QListWidget(window), mp_Window(window)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
}

void PathSetupWindow::ListWidget::dropEvent(QDropEvent *event)
{
    // The base class moves the row first; reordered() reads the list from top to bottom and needs
    // the new order in place.
    QListWidget::dropEvent(event);
    if (event->isAccepted())
        mp_Window->reordered();
}

// ---- window -----------------------------------------------------------------------------

PathSetupWindow::PathSetupWindow(const ScenePointer &scene, Kind kind, QWidget *parent)
    : QWidget(parent), m_Scene(scene), mp_Start(new QPushButton(tr("Start"))), mp_Slider(new QSlider(Qt::Horizontal)),
      mp_PositionBox(new QSpinBox), mp_List(new ListWidget(this)), mp_Lambda(new QLineEdit),
      mp_Sync(new QCheckBox), mp_Layout(new QBorderLayout(this, 0)), m_Kind(std::move(kind))
{
    // The validator limits what can be typed but still lets unfinished text such as "-" through,
    // and textChanged fires for it, so lambdaChanged checks the text again.
    mp_Lambda->setValidator(new QDoubleValidator(mp_Lambda));
    mp_Lambda->setToolTip(tr("Lambda"));
    mp_Sync->setToolTip(tr("synchronize with collision timesteps if changes"));

    auto *panel = new QWidget;
    auto *rows = new QVBoxLayout(panel);
    auto *first = new QHBoxLayout;
    first->addWidget(mp_Lambda);
    first->addWidget(mp_Start);
    auto *second = new QHBoxLayout;
    second->addWidget(mp_Sync);
    second->addWidget(mp_Slider);
    second->addWidget(mp_PositionBox);
    rows->addLayout(first);
    rows->addLayout(second);
    mp_Layout->addWidget(mp_List, QBorderLayout::Center);
    mp_Layout->addWidget(panel, QBorderLayout::South);

    // Start stays disabled until a refresh finds no run in progress. The values here are set
    // before the connections below, so they are not sent on as user input.
    mp_Start->setEnabled(false);
    resetPosition();
    mp_Sync->setChecked(TrajectoryHandler::getInstance()->isSyncWithCollisionEnabled());

    connect(mp_Lambda, &QLineEdit::textChanged, this, &PathSetupWindow::lambdaChanged);
    connect(mp_Start, &QPushButton::clicked, this, &PathSetupWindow::startPressed);
    // Slider and box drive each other, and the loop ends because setValue with an unchanged value
    // emits nothing. Only the box is connected to positionChanged, so dragging the slider to 7
    // sets the box to 7, and the box's one signal moves the result once.
    connect(mp_Slider, &QSlider::valueChanged, mp_PositionBox, &QSpinBox::setValue);
    connect(mp_PositionBox, QOverload<int>::of(&QSpinBox::valueChanged), mp_Slider, &QSlider::setValue);
    connect(mp_PositionBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &PathSetupWindow::positionChanged);
    connect(mp_Sync, &QCheckBox::stateChanged, this, &PathSetupWindow::syncWithCollision);
    connect(mp_List, &QListWidget::currentItemChanged, this, &PathSetupWindow::itemChanged);
    connect(mp_List, &QListWidget::customContextMenuRequested, this, &PathSetupWindow::showContextMenu);
}

void PathSetupWindow::start()
{
    {
        // Blocked because the text is rounded: a lambda of 0.123456789 shows as 0.123457, and
        // lambdaChanged would write that shorter value back to the result.
        const QSignalBlocker blocker(mp_Lambda);
        mp_Lambda->setText(lambdaText());
    }
    fillFromScene();

    // Each callback reads what it needs on the firing thread (the scene holds the element
    // while it fires) and hands the rest over with a handle that keeps the element.
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_ADDED, this, &PathSetupWindow::elementAddedEvent);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_REMOVED, this, &PathSetupWindow::elementRemovedEvent);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_FOCUSED, this, &PathSetupWindow::elementFocusedEvent);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_CHILDS_REORDERED, this,
                                  &PathSetupWindow::childsReorderedEvent);
    const ApplicationThreadCalls calls = m_Calls;
    events->registerEventFunction(
        m_Kind.positionChanged,
        [this, calls](qel::main::Event *event) {
            if (!event->getData())
                return;
            // The number is copied out while the event is being fired; the queued call runs later
            // and must not follow the event's data pointer.
            const quint64 position = *static_cast<const quint64 *>(event->getData());
            calls.run([this, position] { showPosition(position); });
        },
        this);
    // One callback serves both registrations, since refresh() reads the whole state anew and needs
    // nothing from the event.
    auto refreshLater = [this, calls](qel::main::Event *) { calls.run([this] { refresh(); }); };
    events->registerEventFunction(m_Kind.pointsChanged, refreshLater, this);
    events->registerEventFunction(trajectoryevents::SYNC_CHANGED, refreshLater, this);
    events->registerEventFunction(
        trajectoryevents::PATH_CALCULATION_STARTED,
        [this, calls](qel::main::Event *) {
            // Marked at once, so the refresh finds the run going whichever listener ran first.
            TrajectoryHandler::getInstance()->yesTrajectoryCalculationIsInProgress();
            calls.run([this] { refresh(); });
        },
        this);
    // A run that ends without a result announces no result; its tear-down unlocks the
    // collision tools, after which the window waits for the run's end and shows it.
    events->registerEventFunction(
        qel::events::collision::UNLOCK_COLLISIONTOOLS,
        [this, calls](qel::main::Event *) { calls.run([this] { refreshWhenRunEnded(); }); }, this);
}

void PathSetupWindow::refreshWhenRunEnded()
{
    // The check repeats until the mark is gone. If the run clears it 120 ms after the first check,
    // the later checks at about 50 and 100 ms wait again and the one at about 150 ms refreshes.
    if (TrajectoryHandler::getInstance()->isTrajectoryCalculationInProgress()) {
        // The run clears the mark last thing; a timer of the window, gone with it.
        QTimer::singleShot(RunEndPollMs, this, &PathSetupWindow::refreshWhenRunEnded);
        return;
    }
    refresh();
}

PathSetupWindow::~PathSetupWindow()
{
    // Calls and events end first, so no reaction runs on a window that is being taken down.
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    // The maps are emptied before the list: if clearing it changes the current row, itemChanged
    // finds no element and runs no script line. This also lets go of the handles that keep the
    // elements.
    m_ElementOfItem.clear();
    m_ItemOfElement.clear();
    mp_List->clear();
    m_Scene.release();
}

QString PathSetupWindow::lambdaText() const
{
    // Six significant digits: 0.05 gives "0.05" and 1234567 gives "1.23457e+06".
    return QString::number(m_Kind.result.lambda(), 'g', 6);
}

SceneElement *PathSetupWindow::elementOf(QListWidgetItem *item) const
{
    // A null item is simply not found, so callers may pass the result of itemAt() or a cleared
    // current row unchecked.
    const auto found = m_ElementOfItem.find(item);
    return found == m_ElementOfItem.end() ? nullptr : found->second.get();
}

PathSetupWindow::ListItem *PathSetupWindow::itemOf(const SceneElement *element) const
{
    const auto found = m_ItemOfElement.find(element);
    return found == m_ItemOfElement.end() ? nullptr : found->second;
}

void PathSetupWindow::fillFromScene()
{
    // A window made after the scene was filled starts with what is there: the rows in their
    // path's order, then every other element in the order it was added.
    if (const Handle path = m_Scene->getFirstSceneElementByType(m_Kind.pathType))
        for (const Handle &child : path->findAllChildsOfType(m_Kind.itemType, false))
            addPoint(child);
    for (const Handle &element : m_Scene->getElementList()) {
        if (!element || element->getTypeName() == m_Kind.itemType)
            continue;
        otherElementAdded(element);
    }
    // Picks up row elements that the path did not yield above. The itemOf test skips those already
    // listed, which addPoint would otherwise report as duplicates.
    for (const Handle &element : m_Scene->getElementList())
        if (element && element->getTypeName() == m_Kind.itemType && !itemOf(element.get()))
            addPoint(element);
    // A result that exists already is shown; otherwise the window starts as a new one.
    if (m_Kind.result.steps() > 0)
        refresh();
}

// ---- events (any thread) ----------------------------------------------------------------

void PathSetupWindow::handOver(const qel::main::Event *event, Reaction row, Reaction other)
{
    // The handle is taken on the firing thread and captured by value, so a removed element still
    // exists when its reaction runs. Events without an element are dropped.
    const Handle element(static_cast<SceneElement *>(event->getData()));
    if (!element)
        return;
    m_Calls.run([this, element, row, other] {
        // The element's type name picks the reaction: the rows' kind goes to row, everything else
        // to other.
        const Reaction reaction = element->getTypeName() == m_Kind.itemType ? row : other;
        (this->*reaction)(element);
    });
}

void PathSetupWindow::elementAddedEvent(const qel::main::Event *event)
{
    handOver(event, &PathSetupWindow::addPoint, &PathSetupWindow::otherElementAdded);
}

void PathSetupWindow::elementRemovedEvent(const qel::main::Event *event)
{
    handOver(event, &PathSetupWindow::removePoint, &PathSetupWindow::otherElementRemoved);
}

void PathSetupWindow::elementFocusedEvent(const qel::main::Event *event)
{
    handOver(event, &PathSetupWindow::followFocus, &PathSetupWindow::followFocus);
}

void PathSetupWindow::childsReorderedEvent(const qel::main::Event *event)
{
    // For this event the reordered parent is the sender, not the data. Parents of another type are
    // ignored, as their children are not what the list shows.
    const Handle parent(static_cast<SceneElement *>(const_cast<void *>(event->getSender())));
    if (!parent || parent->getTypeName() != m_Kind.pathType)
        return;
    m_Calls.run([this, parent] { rebuildList(parent); });
}

// ---- reactions (application thread) -----------------------------------------------------

void PathSetupWindow::addPoint(const Handle &element)
{
    // An element has at most one row. A second one would overwrite the entry in m_ItemOfElement
    // and leave the first row out of reach for removePoint.
    if (itemOf(element.get())) {
        reportDuplicate();
        return;
    }
    auto *item = new ListItem(element);
    // Both maps are filled before the row enters the list, so any signal the list then sends
    // already finds the element.
    m_ElementOfItem[item] = element;
    m_ItemOfElement[element.get()] = item;
    mp_List->addItem(item);
}

void PathSetupWindow::removePoint(const Handle &element)
{
    ListItem *item = itemOf(element.get());
    if (!item)
        return;
    // Both entries go while the item is still valid, since its address is the key. Deleting a
    // QListWidgetItem also takes it out of its list; if another row becomes current through that,
    // itemChanged can look it up as usual.
    m_ItemOfElement.erase(element.get());
    m_ElementOfItem.erase(item);
    delete item;
}

void PathSetupWindow::rebuildList(const Handle &path)
{
    // Clearing and refilling would otherwise emit current-row changes, and itemChanged would turn
    // them into selections the user never made.
    const QSignalBlocker blocker(mp_List);
    m_ElementOfItem.clear();
    m_ItemOfElement.clear();
    mp_List->clear();
    for (const Handle &child : path->findAllChildsOfType(m_Kind.itemType, false))
        addPoint(child);
}

void PathSetupWindow::followFocus(const Handle &element)
{
    if (element->getTypeName() != m_Kind.itemType) {
        // No blocker is needed here: itemChanged receives a null item, finds no element and
        // returns.
        mp_List->setCurrentItem(nullptr);
        return;
    }
    ListItem *item = itemOf(element.get());
    if (item && mp_List->currentItem() != item) {
        // The focus is already set in the scene, so moving the current row must not issue another
        // selection line.
        const QSignalBlocker blocker(mp_List);
        mp_List->setCurrentItem(item);
    }
}

void PathSetupWindow::showPosition(quint64 position)
{
    // Nothing to do when the slider already stands there, for example at 12 when 12 arrives.
    if (quint64(mp_Slider->value()) == position)
        return;
    // Both are blocked so that showing a position does not call setPosition on the result.
    // Blocking also cuts the link between the two, hence each is set by itself.
    const QSignalBlocker sliderBlocker(mp_Slider);
    const QSignalBlocker boxBlocker(mp_PositionBox);
    mp_Slider->setValue(int(position));
    mp_PositionBox->setValue(int(position));
}

void PathSetupWindow::resetPosition()
{
    mp_PositionBox->setEnabled(false);
    mp_Slider->setEnabled(false);
    // Showing 0 is display only; without the blockers the result itself would be moved to step 0.
    const QSignalBlocker sliderBlocker(mp_Slider);
    const QSignalBlocker boxBlocker(mp_PositionBox);
    mp_PositionBox->setValue(0);
    mp_Slider->setValue(0);
}

void PathSetupWindow::refresh()
{
    TrajectoryHandler *handler = TrajectoryHandler::getInstance();
    mp_Start->setEnabled(!handler->isTrajectoryCalculationInProgress());
    {
        // Without the blocker, showing the handler's state would call enableSyncWithCollision
        // again.
        const QSignalBlocker blocker(mp_Sync);
        mp_Sync->setChecked(handler->isSyncWithCollisionEnabled());
    }
    const quint64 steps = m_Kind.result.steps();
    if (steps > 0) {
        // The step shown is the result's own: setting the controls moves nothing.
        const QSignalBlocker sliderBlocker(mp_Slider);
        const QSignalBlocker boxBlocker(mp_PositionBox);
        // Positions count from 0, so 100 steps give the range 0 to 99. The test for steps > 0
        // keeps the unsigned subtraction from wrapping, and the minimum keeps the last index
        // within int.
        const int last = int(qMin<quint64>(steps - 1, quint64(std::numeric_limits<int>::max())));
        // The ranges come before the values, because setValue clamps to the range in force:
        // position 80 under an old range of 0 to 50 would show as 50.
        mp_Slider->setRange(0, last);
        mp_PositionBox->setRange(0, last);
        const int position = int(m_Kind.result.position());
        mp_Slider->setValue(position);
        mp_PositionBox->setValue(position);
        mp_Slider->setEnabled(true);
        mp_PositionBox->setEnabled(true);
    } else {
        resetPosition();
    }
    // Blocked for the same reason as in start(): the rounded text must not replace the result's
    // lambda.
    const QSignalBlocker blocker(mp_Lambda);
    mp_Lambda->setText(lambdaText());
}

// ---- slots ------------------------------------------------------------------------------

void PathSetupWindow::itemChanged(QListWidgetItem *current, QListWidgetItem *)
{
    const SceneElement *element = elementOf(current);
    // An element that has the focus already needs no script line; this also stops list and scene
    // from answering each other in turn.
    if (!element || element->isFocused())
        return;
    qel::gui::picklines::run(qel::gui::picklines::elementLine(QStringLiteral("selectsceneelements"), element->getName()));
}

void PathSetupWindow::startPressed()
{
    // Three gates in order: the window's own refusal, lambda greater than 0, and the run's start.
    // The first that fails gives the reason shown, and the later ones are not tried.
    const QString refusal = startRefusal();
    if (!refusal.isEmpty()) {
        refuseStart(refusal);
        return;
    }
    // Text that is no number reads as 0.
    bool ok = false;
    const float value = mp_Lambda->text().toFloat(&ok);
    // Written as a negated comparison so that NaN is refused too. A value too small for a float,
    // such as 1e-50, is refused as well.
    if (!ok || !(value > 0.0f)) {
        refuseStart(QStringLiteral("Lambda too small!"));
        return;
    }
    // The run gets the text read as a double: "0.05" read as a float would arrive as about
    // 0.0500000007.
    const QString notStarted = startRun(mp_Lambda->text().toDouble());
    if (!notStarted.isEmpty())
        refuseStart(notStarted);
}

void PathSetupWindow::refuseStart(const QString &reason)
{
    // With the untranslated texts a bad lambda reads "'Start' failed: Lambda too small!". The
    // two-argument arg() fills both places at once, so a "%1" inside the reason stays as it is.
    qel::main::ConsoleLogSink::showRefusal(Category, reason, tr("'%1' failed: %2").arg(mp_Start->text(), reason));
}

void PathSetupWindow::showContextMenu(const QPoint &position)
{
    // A click below the last row gives a null item, thus no element and no menu.
    QListWidgetItem *item = mp_List->itemAt(position);
    SceneElement *element = elementOf(item);
    if (!element)
        return;
    if (!element->isFocused())
        itemChanged(item, nullptr);
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
    // addAction does not take ownership of the descriptors' actions, so they outlast it.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &name : m_Kind.contextCommands) {
        qel::main::Command *command = qel::main::ModuleManager::getInstance()->getCommand(name);
        if (!command)
            continue;
        for (qel::main::CommandGUIDescriptor *descriptor : command->getCommandGUIDescriptors())
            if (descriptor->hasGUIFlag(qel::main::CommandGUIDescriptor::ContextMenu))
                menu->addAction(descriptor->getQAction());
    }
    menu->popup(mp_List->viewport()->mapToGlobal(position));
}

void PathSetupWindow::reordered()
{
    const Handle path = m_Scene->getFirstSceneElementByType(m_Kind.pathType);
    if (!path)
        return;
    std::list<Handle> points;
    // The rows are read top to bottom, so the list of points carries the order the user sees.
    for (int row = 0; row < mp_List->count(); ++row)
        if (SceneElement *element = elementOf(mp_List->item(row)))
            points.emplace_back(element);
    // The list has the user's order already: the reorder the line causes is not followed.
    auto *events = qel::main::EventManager::getInstance();
    events->ignoreEvent(sceneevents::SCENE_ELEMENT_CHILDS_REORDERED, this, true, path.get());
    qel::gui::picklines::run(qel::commands::scene::ReorderChilds::buildCommand(path, points));
    // Must name the same event, owner and path as the call that switched ignoring on; left out,
    // later reorders of this path would no longer reach the list.
    events->ignoreEvent(sceneevents::SCENE_ELEMENT_CHILDS_REORDERED, this, false, path.get());
}

void PathSetupWindow::positionChanged(int position)
{
    // A negative value must not reach the cast: -1 would become 18446744073709551615.
    if (position >= 0)
        m_Kind.result.setPosition(quint64(position));
}

void PathSetupWindow::lambdaChanged(const QString &text)
{
    // Accepted when it reads as a number; kept as typed (a double), so "0.05" stays 0.05.
    bool ok = false;
    // The float reading serves only as a test: empty text, "-" and values beyond float range such
    // as 1e50 leave lambda as it was. Zero passes here and is refused in startPressed.
    text.toFloat(&ok);
    if (ok)
        m_Kind.result.setLambda(text.toDouble());
}

void PathSetupWindow::syncWithCollision(int state)
{
    TrajectoryHandler::getInstance()->enableSyncWithCollision(state == Qt::Checked);
}

} // namespace trajectory
} // namespace gui
} // namespace qel
