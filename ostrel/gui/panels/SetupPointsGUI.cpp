#include "ostrel/gui/panels/SetupPointsGUI.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>

#include <algorithm>
#include <functional>
#include <vector>

namespace qel {
namespace gui {

using qel::main::ScriptLine;
using qel::scene::SelectedPoint;
namespace sceneevents = qel::events::scene;

namespace {
const char *const LOG_CATEGORY = "Scene";
}

// ---- rows -------------------------------------------------------------------------------

SetupPointsGUI::PointsItem::PointsItem(const PointHandle &point) : QListWidgetItem(nullptr, QListWidgetItem::UserType), m_Point(point)
{
    showText();
    m_Point->attachObserver(this);

    // The callback keeps copies, never the item: a command thread may deliver an event
    // while the application thread deletes the row.
    const ApplicationThreadCalls calls = m_Calls;
    PointsItem *item = this;
    const qel::main::EventFunction refresh = [calls, item](qel::main::Event *) {
        calls.run([item] { item->showText(); });
    };
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_RENAMED, refresh, this, m_Point->getElement());
    events->registerEventFunction(sceneevents::SCENE_MEASURING_CHANGED, refresh, this);
}

SetupPointsGUI::PointsItem::~PointsItem()
{
    // Detaching waits for an update running on another thread; after it none comes.
    stopFollowing();
    m_Calls.end();
}

void SetupPointsGUI::PointsItem::stopFollowing()
{
    m_Point->detachObserver(this);
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void SetupPointsGUI::PointsItem::updateText()
{
    PointsItem *item = this;
    m_Calls.run([item] { item->showText(); });
}

void SetupPointsGUI::PointsItem::update(qel::util::VyrObservedClass *, void *data)
{
    if (data == nullptr) {
        // The point's element died: the row keeps its last text.
        stopFollowing();
        return;
    }
    updateText();
}

void SetupPointsGUI::PointsItem::showText()
{
    const double measuring = globalMeasuring();
    const auto &position = m_Point->getTransformedPoint();
    const auto number = [](double value) { return QStringLiteral("%1").arg(value); };
    // One substitution pass: a '%' in the element's name stays text.
    setText(QStringLiteral("%1: (%2, %3, %4)")
                .arg(m_Point->getElementName(), number(position[0] * measuring), number(position[1] * measuring),
                     number(position[2] * measuring)));
    setIcon(QIcon(m_Point->isHidden() ? QStringLiteral(":/ostrel/image/hide.png")
                                      : QStringLiteral(":/ostrel/image/sphere.png")));
}

// ---- list -------------------------------------------------------------------------------

SetupPointsGUI::SetupPointsGUI(const ScenePointer &scene, QWidget *parent)
    : QListWidget(parent), m_Scene(scene), mp_ContextMenu(new QMenu), m_RunLine(&runPanelScriptLine)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);

    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    const void *sender = m_Scene.get();
    events->registerEventFunction(sceneevents::POINTS_SELECTED, this, &SetupPointsGUI::pointSelected, sender);
    events->registerEventFunction(sceneevents::POINTS_DESELECTED, this, &SetupPointsGUI::pointDeselected, sender);
    events->registerEventFunction(sceneevents::POINTS_REPLACED, this, &SetupPointsGUI::pointsReplaced, sender);

    QAction *remove = mp_ContextMenu->addAction(tr("Delete"));
    connect(remove, &QAction::triggered, this, &SetupPointsGUI::deleteItem);
    mp_HiddenAction = mp_ContextMenu->addAction(tr("Hidden"));
    mp_HiddenAction->setCheckable(true);
    connect(mp_HiddenAction, &QAction::triggered, this, &SetupPointsGUI::hideItem);

    connect(this, &QListWidget::itemSelectionChanged, this, QOverload<>::of(&SetupPointsGUI::selectionChanged));
}

SetupPointsGUI::~SetupPointsGUI()
{
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    delete mp_ContextMenu;
    {
        const QSignalBlocker blocker(this);
        m_ItemMap.clear();
        clear();
    }
    m_Scene.release();
}

SetupPointsGUI::PointsItem *SetupPointsGUI::itemOf(const SelectedPoint *point) const
{
    const auto found = m_ItemMap.find(point);
    return found == m_ItemMap.end() ? nullptr : found->second;
}

// Scene events arrive on the thread that changed the points; the list changes on the
// application thread, in the order of the events. The handles keep each point alive
// until its change has reached the list.

void SetupPointsGUI::pointSelected(const qel::main::Event *event)
{
    const PointHandle point(static_cast<SelectedPoint *>(event->getData()));
    if (point)
        m_Calls.run([this, point] { appendRow(point); });
}

void SetupPointsGUI::pointDeselected(const qel::main::Event *event)
{
    const PointHandle point(static_cast<SelectedPoint *>(event->getData()));
    if (point)
        m_Calls.run([this, point] { removeRow(point); });
    else
        m_Calls.run([this] { clearRows(); });
}

void SetupPointsGUI::pointsReplaced(const qel::main::Event *)
{
    updateList();
}

void SetupPointsGUI::updateList()
{
    m_Calls.run([this] { rebuild(); });
}

void SetupPointsGUI::appendRow(const PointHandle &point)
{
    auto *item = new PointsItem(point);
    // A second row for the same point takes over the entry; the older row stays.
    m_ItemMap[point.get()] = item;
    addItem(item);
}

void SetupPointsGUI::removeRow(const PointHandle &point)
{
    const auto found = m_ItemMap.find(point.get());
    if (found == m_ItemMap.end()) {
        QEL_LOG(1000, LOG_CATEGORY, "Point not part of map!");
        return;
    }
    PointsItem *item = found->second;
    m_ItemMap.erase(found);
    // Out of the list first: the selection change this causes must not meet a row that
    // is half destroyed.
    delete takeItem(row(item));
}

void SetupPointsGUI::clearRows()
{
    m_ItemMap.clear();
    clear();
}

void SetupPointsGUI::rebuild()
{
    clearRows();
    for (const PointHandle &point : m_Scene->getSelectedPoints())
        appendRow(point);
}

// ---- user actions -----------------------------------------------------------------------

void SetupPointsGUI::selectionChanged()
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem *entry = item(row);
        if (entry->type() == QListWidgetItem::UserType)
            static_cast<PointsItem *>(entry)->getPoint()->setSelected(entry->isSelected());
    }
    qel::scene::GlobalScene::get()->informObservers(nullptr);
}

void SetupPointsGUI::deleteItem(bool)
{
    // The command removes by index in the scene's list, and a row's number need not be
    // that index (a list opened after points existed starts empty; older rows stay when
    // a point is listed twice). Each selected row's point is looked up in the scene now.
    const auto &scenePoints = m_Scene->getSelectedPoints();
    std::vector<unsigned int> indices;
    for (QListWidgetItem *entry : selectedItems()) {
        if (entry->type() != QListWidgetItem::UserType)
            continue;
        const SelectedPoint *point = static_cast<PointsItem *>(entry)->getPoint();
        const auto found = std::find_if(scenePoints.begin(), scenePoints.end(),
                                        [point](const PointHandle &p) { return p.get() == point; });
        if (found == scenePoints.end()) {
            QEL_LOG(1000, LOG_CATEGORY, "The point of the row '%s' is no longer picked in the scene",
                    qPrintable(entry->text()));
            continue;
        }
        indices.push_back(unsigned(std::distance(scenePoints.begin(), found)));
    }
    // Highest index first: each removal leaves the lower indices where they were.
    std::sort(indices.begin(), indices.end(), std::greater<unsigned int>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (unsigned int index : indices)
        m_RunLine(ScriptLine::build(QStringLiteral("removeselectedpoint"), {QString::number(index)}));
}

void SetupPointsGUI::hideItem(bool hidden)
{
    for (QListWidgetItem *entry : selectedItems()) {
        if (entry->type() != QListWidgetItem::UserType)
            continue;
        auto *row = static_cast<PointsItem *>(entry);
        row->getPoint()->setHidden(hidden);
        row->updateText();
    }
    qel::scene::GlobalScene::get()->informObservers(nullptr);
}

void SetupPointsGUI::contextMenuEvent(QContextMenuEvent *event)
{
    QListWidgetItem *row = itemAt(event->pos());
    if (!row || row->type() != QListWidgetItem::UserType)
        return;
    mp_HiddenAction->setChecked(static_cast<PointsItem *>(row)->getPoint()->isHidden());
    mp_ContextMenu->popup(event->globalPos());
}

} // namespace gui
} // namespace qel
