/*
 * Shows the lines of a scene as list rows and turns user actions on them into script lines.
 * Structure changes reach the list through the scene observer, and changes of a single line reach
 * its row through events; both are handed to the application thread before a widget is touched.
 * User actions do not alter the scene directly: they run a command, and the list follows when the
 * scene reports the result. A map from line address to row finds the row to remove, and it must be
 * kept in step with the list, which owns the rows.
 */
#include "ostrel/gui/panels/SetupLinesGUI.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSignalBlocker>

#include <typeinfo>

namespace qel {
namespace gui {

using qel::main::ScriptLine;
using qel::scene::LinesSceneElement;
using qel::scene::SceneChange;
namespace sceneevents = qel::events::scene;

namespace {
const char *const LOG_CATEGORY = "Scene";

bool isExactlyALine(const qel::scene::SceneElement *element)
{
    // Compares the exact dynamic type, so classes derived from LinesSceneElement get no row. The
    // null test comes first because typeid on a dereferenced null pointer throws.
    return element && typeid(*element) == typeid(LinesSceneElement);
}
} // namespace

// ---- rows -------------------------------------------------------------------------------

SetupLinesGUI::LinesItem::LinesItem(const LineHandle &line) : QListWidgetItem(nullptr, QListWidgetItem::UserType), m_Line(line)
{
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
    updateText();
    updateColor();

    // The callbacks keep copies, never the item: a command thread may deliver an event
    // while the application thread deletes the row.
    const void *sender = m_Line.get();
    const ApplicationThreadCalls calls = m_Calls;
    // Builds the event handler for one refresh method. The item pointer is only carried along here
    // and is dereferenced inside the call passed to calls.run, which the row ends in its
    // destructor.
    auto checked = [sender, calls](void (LinesItem::*refresh)(), LinesItem *item) {
        return [sender, calls, refresh, item](qel::main::Event *event) {
            if (event->getSender() != sender) {
                QEL_LOG(1000, LOG_CATEGORY, "Wrong sender!");
                return;
            }
            calls.run([item, refresh] { (item->*refresh)(); });
        };
    };
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::LINESSCENEELEMENT_DATACHANGED, checked(&LinesItem::updateText, this),
                                  this, sender);
    events->registerEventFunction(sceneevents::LINESSCENEELEMENT_COLORCHANGED,
                                  checked(&LinesItem::updateColor, this), this, sender);
}

SetupLinesGUI::LinesItem::~LinesItem()
{
    // Ends the calls that point at this row, then drops its event registrations, all before the
    // members are destroyed.
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

void SetupLinesGUI::LinesItem::updateText()
{
    setText(m_Line->getName() + QStringLiteral(" (") + measuredLengthText(m_Line->getLength()) + QLatin1Char(')'));
}

void SetupLinesGUI::LinesItem::updateColor()
{
    setForeground(QBrush(m_Line->getColor()));
}

// ---- scene observer ---------------------------------------------------------------------

void SetupLinesGUI::SceneObserver::update(qel::util::VyrObservedClass *observed, void *data)
{
    const auto *scene = static_cast<const qel::scene::Scene *>(observed);
    // The change cause is a bit mask; other changes of the scene do not affect which rows exist.
    if (!(scene->getChangeCause() & qel::scene::Scene::STRUCTURE_CHANGED))
        return;
    // For structure changes the scene's data lock is held here: the list follows later
    // on the application thread, with its own copy of the record and a handle that keeps
    // the element until then.
    const auto *change = static_cast<const SceneChange *>(data);
    // A null record stands for a change of the whole scene. The action chosen for that case is
    // only a filler, as the call below returns before reading it.
    const bool whole = change == nullptr;
    const qel::util::VyrPointer<qel::scene::SceneElement> element(whole ? nullptr : change->element);
    const qint32 action = whole ? SceneChange::ELEMENT_ADDED : change->action;
    SetupLinesGUI *panel = mp_Panel;
    m_Calls.run([panel, whole, element, action] {
        if (whole) {
            panel->updateList(nullptr);
            return;
        }
        // The scene's own record is not kept for the later call, so an equal one is rebuilt from
        // the captured action and handle.
        SceneChange copy;
        copy.action = action;
        copy.element = element.get();
        panel->updateList(&copy);
    });
}

// ---- list -------------------------------------------------------------------------------

SetupLinesGUI::SetupLinesGUI(const ScenePointer &scene, QWidget *parent)
    : QListWidget(parent), m_Scene(scene), mp_SceneObserver(new SceneObserver(this, m_Calls)), mp_ContextMenu(new QMenu),
      m_RunLine(&runPanelScriptLine)
{
    // With only the edit key as trigger, a double click does not open the name editor and is left
    // to showCustomGuiFor.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_Scene->attachObserver(mp_SceneObserver);

    QAction *remove = mp_ContextMenu->addAction(tr("Delete"));
    connect(remove, &QAction::triggered, this, &SetupLinesGUI::deleteItem);
    QAction *recolor = mp_ContextMenu->addAction(tr("Change color"));
    connect(recolor, &QAction::triggered, this, &SetupLinesGUI::changeColor);
    connect(this, &QListWidget::itemDoubleClicked, this, &SetupLinesGUI::showCustomGuiFor);

    qel::util::MeasureSystem::getInstance();
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this,
                                                                  &SetupLinesGUI::settingsChanged);
}

SetupLinesGUI::~SetupLinesGUI()
{
    // The order matters. Calls, events and the observer are stopped before anything they use goes;
    // the observer is detached before its deletion because the scene refers to it. The map is
    // emptied before clear() deletes the rows it points to, and the rows let go of their lines
    // before the scene handle is released.
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    m_Scene->detachObserver(mp_SceneObserver);
    delete mp_SceneObserver;
    delete mp_ContextMenu;
    m_ItemMap.clear();
    clear();
    m_Scene.release();
}

SetupLinesGUI::LinesItem *SetupLinesGUI::itemOf(const LinesSceneElement *line) const
{
    // The pointer serves only as a key and is not dereferenced.
    const auto found = m_ItemMap.find(line);
    return found == m_ItemMap.end() ? nullptr : found->second;
}

void SetupLinesGUI::appendRow(LinesSceneElement *line)
{
    auto *item = new LinesItem(LineHandle(line));
    // A second row for the same line takes over the entry; the older row stays.
    m_ItemMap[line] = item;
    addItem(item);
}

void SetupLinesGUI::updateList(const SceneChange *change)
{
    {
        // Silences the list's own signals, such as the change of the current item, while rows come
        // and go. The block ends before the repaint request below.
        const QSignalBlocker blocker(this);
        if (!change) {
            // A rebuild deletes every row and makes new ones, so item pointers and the selection
            // from before are gone.
            m_ItemMap.clear();
            clear();
            for (const auto &element : m_Scene->getElementList())
                if (isExactlyALine(element.get()))
                    appendRow(static_cast<LinesSceneElement *>(element.get()));
        } else if (!isExactlyALine(change->element)) {
            // Other kinds have no rows.
        } else if (change->action == SceneChange::ELEMENT_ADDED) {
            appendRow(static_cast<LinesSceneElement *>(change->element));
        } else if (change->action == SceneChange::ELEMENT_REMOVED) {
            const auto found = m_ItemMap.find(static_cast<LinesSceneElement *>(change->element));
            if (found != m_ItemMap.end()) {
                // Takes the row out of the list before deleting it, and uses the map entry before
                // erasing it, since found is invalid afterwards.
                delete takeItem(row(found->second));
                m_ItemMap.erase(found);
            } else {
                QEL_LOG(2000, LOG_CATEGORY, "Element is not part of that list");
            }
        } else {
            QEL_LOG(0, LOG_CATEGORY, "Action is not implemented");
        }
    }
    update();
}

void SetupLinesGUI::settingsChanged(const qel::main::Event *)
{
    // A new unit: every length is written again.
    m_Calls.run([this] { updateList(nullptr); });
}

SetupLinesGUI::LinesItem *SetupLinesGUI::currentLinesItem() const
{
    // The type test guards the cast: the rows made here carry UserType, while a plain list item
    // has another type.
    QListWidgetItem *item = currentItem();
    return item && item->type() == QListWidgetItem::UserType ? static_cast<LinesItem *>(item) : nullptr;
}

bool SetupLinesGUI::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    QListWidgetItem *row = itemFromIndex(index);
    // Refusing here, before the text is changed, keeps the length and unit in a row whose editor
    // will not open.
    if (!(trigger & editTriggers()) || !row || row->type() != QListWidgetItem::UserType)
        return false;
    // The editor opens on the bare name, without length and unit.
    {
        const QSignalBlocker blocker(this);
        // A row reading "L1 (12 mm)" becomes "L1", so the text compared in closeEditor is a name
        // alone. The blocker keeps this from being announced as an item change.
        row->setText(static_cast<LinesItem *>(row)->getLine()->getName());
    }
    return QListWidget::edit(index, trigger, event);
}

void SetupLinesGUI::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QListWidget::closeEditor(editor, hint);
    LinesItem *item = currentLinesItem();
    if (!item)
        return;
    const QString oldName = item->getLine()->getName();
    const QString newName = item->text();
    // A cancelled edit leaves the bare name set by edit(), so the names are equal and no command
    // runs. A taken name is only reported.
    if (newName != oldName) {
        if (m_Scene->isNameAvailable(newName)) {
            m_RunLine(ScriptLine::build(QStringLiteral("renamesceneelement"), {oldName, newName}));
        } else {
            QMessageBox::warning(this, tr("Warning"), tr("A element with the given name does already exists."),
                                 QMessageBox::Ok);
        }
    }
    // Puts the length and unit back after a rename, a refusal or a cancelled edit alike.
    item->updateText();
}

void SetupLinesGUI::contextMenuEvent(QContextMenuEvent *event)
{
    // The row under the pointer only decides whether the menu opens; its actions work on the
    // current row.
    QListWidgetItem *row = itemAt(event->pos());
    if (row && row->type() == QListWidgetItem::UserType)
        mp_ContextMenu->popup(event->globalPos());
}

void SetupLinesGUI::changeColor(bool)
{
    LinesItem *item = currentLinesItem();
    if (!item) {
        QEL_LOG(2000, LOG_CATEGORY, "No current item found");
        return;
    }
    // The dialog runs its own event loop, in which the row may be deleted. The handle keeps the
    // line alive until its name is read for the command.
    const LineHandle line(item->getLine());
    const QColor color = QColorDialog::getColor(line->getColor(), nullptr, QString());
    // Cancelling the dialog yields an invalid colour.
    if (!color.isValid())
        return;
    // Channels are passed as fractions from 0 to 1: pure red gives the arguments 1, 0 and 0 after
    // the quoted name.
    const auto number = [](double value) { return QStringLiteral("%1").arg(value); };
    m_RunLine(ScriptLine::join(QStringLiteral("setlinecolor"),
                                        {ScriptLine::quote(line->getName()), number(color.redF()),
                                         number(color.greenF()), number(color.blueF())}));
}

void SetupLinesGUI::deleteItem(bool)
{
    LinesItem *item = currentLinesItem();
    if (!item) {
        QEL_LOG(2000, LOG_CATEGORY, "No current item found");
        return;
    }
    // The row is not removed here; it goes when the scene reports ELEMENT_REMOVED to the observer.
    m_RunLine(ScriptLine::build(QStringLiteral("removesceneelement"), {item->getLine()->getName()}));
}

void SetupLinesGUI::showCustomGuiFor(QListWidgetItem *item)
{
    if (!item || item->type() != QListWidgetItem::UserType)
        return;
    // A line without a custom GUI returns null, and the double click then does nothing.
    if (QWidget *panel = static_cast<LinesItem *>(item)->getLine()->getCustomGUI()) {
        panel->show();
        panel->raise();
    }
}

} // namespace gui
} // namespace qel
