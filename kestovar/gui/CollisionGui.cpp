// The collision viewer: its window, the model list, the group table, the areas, the time
// navigation, the comments and the overlay's display settings. The editing operations of
// the table are in CollisionGuiEditing.cpp.

#include "kestovar/gui/CollisionGui.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/ProjectChanges.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/QColorFrame.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/groups/CollisionGroups.h"
#include "kestovar/gui/CollisionGuiItems.h"
#include "kestovar/gui/HeldResults.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaType>
#include <QPushButton>
#include <QReadLocker>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>

#include <set>

// Lets a QVariant carry an ElementSetPtr: fillComboBox stores sets as item data and shownModels
// reads them back. The macro has to stand outside the namespaces and before the first
// QVariant::fromValue of the type.
Q_DECLARE_METATYPE(qel::collision::ElementSetPtr)

namespace qel {
namespace gui {
namespace collision {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using qel::collision::ElementSetPtr;
using qel::collision::Handler;
using qel::scene::SceneElement;
namespace collisionevents = qel::events::collision;

namespace {

// This is both the label of the list's first entry and the marker shownModels compares the current
// text with, so the two uses have to stay the same string.
const QString All = QStringLiteral("All");

int registerSetType()
{
    // The local static makes the registration happen on the first call; later calls return the
    // stored id.
    static const int id = qRegisterMetaType<ElementSetPtr>("CollisionGui::tSceneElementSetPtr");
    return id;
}

} // namespace

// The two maps are borrowed: the destructor does not delete them, and they are read without a null
// check later, so they have to be valid for as long as this object is used. No widget is made
// here; that waits for show.
CollisionGui::CollisionGui(qel::collision::CollisionGroupsMap *results, qel::collision::CommentMap *comments,
                           BindingFunction binding)
    : QObject(nullptr), mp_Results(results), mp_Comments(comments), m_Binding(binding)
{
    registerSetType();
    readConfirmationFlag();
}

CollisionGui::~CollisionGui()
{
    // The event functions come off before m_Calls is ended, because they are what hands work to
    // m_Calls. The other way round, an event could still arrive when m_Calls has already ended.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    m_Calls.end();
}

QWidget *CollisionGui::getWindow() const
{
    // Null until show has built the window for the first time.
    return mp_Window.data();
}

void CollisionGui::readConfirmationFlag()
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    // Confirmation is on by default: both a missing settings object and a missing key give true.
    m_Confirm = !settings || settings->value(QStringLiteral("settings/minorsecurityquestions"), true).toBool();
}

void CollisionGui::doEventRegistering()
{
    auto *events = qel::main::EventManager::getInstance();
    // Old registrations go first, so that running this again cannot leave a function registered
    // twice for one event.
    events->unregisterAllEventFunctionsOf(this, qel::main::EventManager::CallsElsewhere::Leave);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENTS_RENAMED, this, &CollisionGui::renamed);
    // Settings and measuring share one handler because both can change what the area labels show;
    // the settings event also matters for the confirmation flag.
    events->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this, &CollisionGui::scalingChanged);
    events->registerEventFunction(qel::events::scene::SCENE_MEASURING_CHANGED, this, &CollisionGui::scalingChanged);
    events->registerEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this, &CollisionGui::timeTChanged);
    events->registerEventFunction(collisionevents::TIMESTEP_DELETED, this, &CollisionGui::timeStepsDeleted);
    events->registerEventFunction(collisionevents::ALLTIMESTEPS_DELETED, this, &CollisionGui::allTimeStepsDeleted);
    events->registerEventFunction(collisionevents::LOCK_COLLISIONTOOLS, this, &CollisionGui::lockCollisionTools);
}

// Sets m_LastTimeT to the index of the last step: three steps give 2, while zero steps or no
// results give -1. The count comes from the first model in the map and stands for the rest. False
// means the results were not granted; m_LastTimeT then keeps its old value and the caller has to
// try again.
bool CollisionGui::refreshLastIndex()
{
    const HeldResults held(*mp_Results);
    if (!held.granted())
        return false;
    if (mp_Results->empty() || !mp_Results->begin()->second)
        m_LastTimeT = -1;
    else
        m_LastTimeT = int(mp_Results->begin()->second->getCollisionTimes()) - 1;
    return true;
}

// Window --------------------------------------------------------------------------------------------

void CollisionGui::show()
{
    // A window built once is reused, so its table, shown step and connections are still there when
    // it is opened again.
    if (mp_Window) {
        // The window's close button closes the page inside it too; it comes back with it.
        if (QWidget *page = mp_Window->widget())
            page->show();
        mp_Window->show();
        mp_Window->raise();
        return;
    }
    buildWindow();
}

// Builds the page, gives the widgets their starting values, connects them, and then places the
// page in a workspace window. The values of the time and display controls come before their
// connections, so setting them up does not run the slots. The table is filled last, because
// fillTable returns at once while mp_Window is null.
void CollisionGui::buildWindow()
{
    doEventRegistering();
    readConfirmationFlag();
    // Refused, the window opens without steps and takes them shortly after.
    const bool counted = refreshLastIndex();
    // The columns are copied once per window. The header below and the cells made by
    // displayGroupEntry both go through this copy, which keeps titles and cells in step.
    m_Columns = Handler::getInstance()->getAdditionalTableColumns();

    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    mp_ModelList = new QComboBox(page);
    fillComboBox();
    mp_More = new QPushButton(tr("more"), page);
    grid->addWidget(new QLabel(tr("View Collisiongroups:"), page), 0, 0);
    grid->addWidget(mp_ModelList, 0, 1);
    grid->addWidget(mp_More, 0, 2);
    connect(mp_ModelList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CollisionGui::currentIndexChanged);
    connect(mp_More, &QPushButton::clicked, this, &CollisionGui::btnclicked);

    mp_SidePanel = new QWidget(page);
    auto *side = new QVBoxLayout(mp_SidePanel);
    side->addWidget(new QLabel(tr("Comment for Group"), mp_SidePanel));
    mp_GroupComment = new QTextEdit(mp_SidePanel);
    side->addWidget(mp_GroupComment);
    side->addWidget(new QLabel(tr("Predecessor"), mp_SidePanel));
    mp_Predecessors = new QListWidget(mp_SidePanel);
    side->addWidget(mp_Predecessors);
    grid->addWidget(mp_SidePanel, 0, 3, 6, 1);
    mp_SidePanel->hide();
    connect(mp_GroupComment, &QTextEdit::textChanged, this, &CollisionGui::groupTextChanged);
    connect(mp_Predecessors, &QListWidget::itemDoubleClicked, this, &CollisionGui::itemDoubleClicked);

    // Six fixed columns come first and the registered ones start at index 6; displayGroupEntry
    // relies on the same order.
    mp_Table = new QTableWidget(0, 6 + int(m_Columns.size()), page);
    QStringList headers{tr("Model"), tr("Name"), tr("Triangles"), tr("Inverted"), tr("Right aligned"), tr("Color")};
    for (const AdditionalTableColumn &column : m_Columns)
        headers << column.title;
    mp_Table->setHorizontalHeaderLabels(headers);
    mp_Table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    mp_Table->horizontalHeader()->setStretchLastSection(true);
    mp_Table->verticalHeader()->hide();
    mp_Table->setShowGrid(true);
    mp_Table->setContextMenuPolicy(Qt::CustomContextMenu);
    createActions();
    grid->addWidget(mp_Table, 1, 0, 1, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);
    connect(mp_Table, &QTableWidget::itemChanged, this, &CollisionGui::itemChanged);
    connect(mp_Table, &QTableWidget::cellDoubleClicked, this, &CollisionGui::cellDoubleClicked);
    connect(mp_Table, &QTableWidget::cellClicked, this, &CollisionGui::cellClicked);
    // Activating a cell, for instance from the keyboard, is handled like a click on it.
    connect(mp_Table, &QTableWidget::cellActivated, this, &CollisionGui::cellClicked);
    connect(mp_Table, &QTableWidget::currentCellChanged, this, &CollisionGui::currentCellChanged);
    connect(mp_Table, &QTableWidget::customContextMenuRequested, this, &CollisionGui::customContextMenuRequested);

    auto *lower = new QWidget(page);
    auto *lowerGrid = new QGridLayout(lower);
    auto *areas = new QWidget(lower);
    auto *areaRow = new QHBoxLayout(areas);
    mp_TotalArea = new QLabel(areas);
    mp_SelectedArea = new QLabel(areas);
    areaRow->addWidget(mp_TotalArea);
    areaRow->addWidget(new QLabel(tr("Selected:"), areas));
    areaRow->addWidget(mp_SelectedArea);
    lowerGrid->addWidget(new QLabel(tr("Area:"), lower), 0, 0);
    lowerGrid->addWidget(areas, 0, 1, 1, 3);
    mp_TimeComment = new QTextEdit(lower);
    mp_TimeComment->setMaximumHeight(100);
    lowerGrid->addWidget(new QLabel(tr("Comment:"), lower), 1, 0);
    lowerGrid->addWidget(mp_TimeComment, 1, 1, 1, 3);
    mp_TimeSlider = new QSlider(Qt::Horizontal, lower);
    mp_TimeSpin = new QSpinBox(lower);
    lowerGrid->addWidget(new QLabel(tr("Time steps:"), lower), 2, 0);
    lowerGrid->addWidget(mp_TimeSlider, 2, 1, 1, 2);
    lowerGrid->addWidget(mp_TimeSpin, 2, 3);
    mp_GradientSlider = new QSlider(Qt::Horizontal, lower);
    mp_GradientSlider->setRange(0, 100);
    mp_GradientSpin = new QSpinBox(lower);
    mp_GradientSpin->setRange(0, 100);
    lowerGrid->addWidget(new QLabel(tr("Gradient:"), lower), 3, 0);
    lowerGrid->addWidget(mp_GradientSlider, 3, 1, 1, 2);
    lowerGrid->addWidget(mp_GradientSpin, 3, 3);
    mp_AlphaSlider = new QSlider(Qt::Horizontal, lower);
    mp_AlphaSlider->setRange(0, 100);
    lowerGrid->addWidget(new QLabel(tr("Alpha:"), lower), 4, 0);
    lowerGrid->addWidget(mp_AlphaSlider, 4, 1, 1, 3);
    mp_StartColor = new QColorFrame(lower);
    mp_EndColor = new QColorFrame(lower);
    mp_Distance = new QCheckBox(tr("Show distance of collision"), lower);
    lowerGrid->addWidget(new QLabel(tr("Gradient color:"), lower), 5, 0);
    lowerGrid->addWidget(mp_StartColor, 5, 1, 1, 2);
    lowerGrid->addWidget(mp_Distance, 5, 2, 1, 1, Qt::AlignLeft);
    lowerGrid->addWidget(mp_EndColor, 5, 3);

    updateArea(mp_TotalArea, 0.0);
    updateArea(mp_SelectedArea, 0.0);
    resetComment(0);
    // A last index of -1 would be an invalid upper end, so an empty result set gives the range 0
    // to 0.
    mp_TimeSlider->setRange(0, m_LastTimeT < 1 ? 0 : m_LastTimeT);
    mp_TimeSpin->setRange(mp_TimeSlider->minimum(), mp_TimeSlider->maximum());
    mp_TimeSpin->setValue(mp_TimeSlider->value());
    loadDisplaySettings();
    if (m_LastTimeT >= 0)
        setArea();
    connect(mp_TimeComment, &QTextEdit::textChanged, this, &CollisionGui::textChanged);

    grid->addWidget(lower, 2, 0, 1, 3);
    // Slider and spin box set each other. This ends by itself because Qt reports a value only when
    // it changes: typing 4 moves the slider to 4, which sets the box to 4 again without a signal.
    // The slider alone is connected to setValue, so a step is shown once per change.
    connect(mp_TimeSlider, &QSlider::valueChanged, mp_TimeSpin, &QSpinBox::setValue, Qt::DirectConnection);
    connect(mp_TimeSpin, QOverload<int>::of(&QSpinBox::valueChanged), mp_TimeSlider, &QSlider::setValue,
            Qt::DirectConnection);
    connect(mp_TimeSlider, &QSlider::valueChanged, this, &CollisionGui::setValue, Qt::DirectConnection);
    connect(mp_GradientSlider, &QSlider::valueChanged, mp_GradientSpin, &QSpinBox::setValue, Qt::DirectConnection);
    connect(mp_GradientSpin, QOverload<int>::of(&QSpinBox::valueChanged), mp_GradientSlider, &QSlider::setValue,
            Qt::DirectConnection);
    connect(mp_GradientSlider, &QSlider::valueChanged, this, &CollisionGui::setGradientValue, Qt::DirectConnection);
    connect(mp_AlphaSlider, &QSlider::valueChanged, this, &CollisionGui::setGradientAlphaValue, Qt::DirectConnection);
    connect(mp_StartColor, &QColorFrame::colorSelected, this, &CollisionGui::startColorSelected, Qt::DirectConnection);
    connect(mp_EndColor, &QColorFrame::colorSelected, this, &CollisionGui::endColorSelected, Qt::DirectConnection);
    connect(mp_Distance, &QCheckBox::toggled, this, &CollisionGui::useDistanceField, Qt::DirectConnection);

    if (m_LastTimeT == -1) {
        setTimeControlsEnabled(false);
        mp_GroupComment->setEnabled(false);
    }

    mp_Window = qel::main::Overseer::getInstance()->getWorkspaceWindow(tr("Collision groups"), page);
    // Closing has to hide the window and not destroy it, because show, the pending retries and the
    // event handlers go on using mp_Window and the plain widget pointers inside it.
    mp_Window->setAttribute(Qt::WA_DeleteOnClose, false);
    mp_Window->setWindowFlags(mp_Window->windowFlags() | Qt::WindowStaysOnTopHint);
    mp_Window->setMinimumSize(600, 200);
    mp_Window->show();
    fillTable();
    // reinitializeNow counts the steps again, sets the ranges and enables the controls that were
    // disabled above for want of a count.
    if (!counted)
        retryLater([this] { reinitializeNow(); });
}

// The group comment is left out because it depends on the current row, not on there being steps:
// showGroupDetails enables it. Alpha, colours and the distance box are left out too and stay
// usable without steps.
void CollisionGui::setTimeControlsEnabled(bool enabled)
{
    mp_TimeSlider->setEnabled(enabled);
    mp_TimeSpin->setEnabled(enabled);
    mp_TimeComment->setEnabled(enabled);
    mp_GradientSlider->setEnabled(enabled);
    mp_GradientSpin->setEnabled(enabled);
}

void CollisionGui::loadDisplaySettings()
{
    Handler *controller = Handler::getInstance();
    // Without the blockers, the values read from the handler would travel through
    // setGradientValue, setGradientAlphaValue and useDistanceField straight back into it.
    const QSignalBlocker gradientSlider(mp_GradientSlider);
    const QSignalBlocker gradientSpin(mp_GradientSpin);
    const QSignalBlocker alpha(mp_AlphaSlider);
    const QSignalBlocker distance(mp_Distance);
    mp_GradientSlider->setValue(controller->getGradientSteps());
    mp_GradientSpin->setValue(controller->getGradientSteps());
    // The handler keeps alpha as a fraction and the slider as a percentage; setGradientAlphaValue
    // divides by 100 on the way back. The cast cuts decimals off, so 0.255 shows as 25.
    mp_AlphaSlider->setValue(int(controller->getCollisionAlpha() * 100.0));
    const qel::util::ColorGradient gradient = controller->getGradient();
    mp_StartColor->setColor(gradient.getStopColor(0.0));
    mp_EndColor->setColor(gradient.getStopColor(1.0));
    mp_Distance->setChecked(controller->isShowDistanceField());
}

void CollisionGui::btnclicked(bool)
{
    // m_SidePanel holds the state before this click and is flipped at the end. The button's text
    // names what the next click will do.
    if (m_SidePanel) {
        mp_More->setText(QStringLiteral("more"));
        mp_SidePanel->hide();
    } else {
        mp_More->setText(QStringLiteral("less"));
        mp_SidePanel->show();
    }
    m_SidePanel = !m_SidePanel;
}

// Model list and table -------------------------------------------------------------------------------

void CollisionGui::fillComboBox()
{
    // The binding function is optional. It fills two maps, of which the second is kept, and it
    // runs before the results' lock is tried, so it is not called with that lock held.
    if (m_Binding) {
        qel::collision::GroupBindingMap first, second;
        m_Binding(first, second);
        m_BindingMap.swap(second);
    }
    // A load or a New project removes models and their results on its own thread: the
    // names are taken under the results' lock, and the application thread does not wait for
    // it. While it is held the list stays as it is and is filled again shortly after.
    QStringList names;
    {
        const std::unique_lock<QMutex> results = Handler::getInstance()->tryHoldResults();
        if (!results.owns_lock()) {
            // The retry goes to numberOfElementsChangedNow and not straight back here, because
            // that function also restores the chosen entry and reacts to a changed number of
            // models.
            retryLater([this] { numberOfElementsChangedNow(); });
            return;
        }
        for (const auto &entry : *mp_Results)
            if (entry.first && entry.second)
                names << entry.first->getName();
    }
    // Quiet from the clearing on: an emptied list would fill the table with no model, and
    // the refilled list, showing "All" again, would not fill it back.
    const QSignalBlocker blocker(mp_ModelList);
    mp_ModelList->clear();
    mp_ModelList->insertItem(0, All);
    // Bound sets carry their elements as item data while the plain names added below carry none;
    // shownModels tells the two kinds apart by that. Sets with a single element are not listed.
    for (const auto &entry : m_BindingMap)
        if (entry.first && entry.second && entry.second->size() > 1)
            mp_ModelList->addItem(entry.first->getName(), QVariant::fromValue(entry.second));
    for (const QString &name : names)
        mp_ModelList->addItem(name);
}

void CollisionGui::retryLater(std::function<void()> call)
{
    // Runs the call once, after RetryMilliseconds. The timer is tied to this object, so Qt drops
    // the call if the object is destroyed first, and the lambda drops it if the window is gone.
    // The counter goes down before the call runs, so a call that is refused again and comes back
    // here is counted afresh.
    ++m_PendingRetries;
    QTimer::singleShot(RetryMilliseconds, this, [this, call] {
        --m_PendingRetries;
        if (mp_Window)
            call();
    });
}

void CollisionGui::currentIndexChanged(int)
{
    // Highlights are taken off while the old rows' step is still at hand; the refilled table may
    // no longer list those groups, and selectionChanged reaches groups through the rows.
    clearHighlights(m_ActualTime);
    fillTable();
    setArea();
}

// Gives the models chosen in the list. An empty optional means the lock was not free and the
// caller has to retry; an empty vector means there is nothing to show. The results' lock is
// released on return, so fillTable and setArea hold the delete lock while they use the pointers.
std::optional<std::vector<std::pair<const SceneElement *, CollisionGroups *>>> CollisionGui::shownModels(bool log)
{
    std::vector<std::pair<const SceneElement *, CollisionGroups *>> shown;
    if (!mp_ModelList)
        return shown;
    // Walked under the results' lock (models come and go on other threads), never waited for.
    const std::unique_lock<QMutex> results = Handler::getInstance()->tryHoldResults();
    if (!results.owns_lock())
        return std::nullopt;
    const QVariant data = mp_ModelList->currentData();
    if (data.isValid() && data.canConvert<ElementSetPtr>()) {
        const ElementSetPtr part = data.value<ElementSetPtr>();
        if (part)
            for (const qel::collision::ElementHandle &element : *part) {
                auto found = mp_Results->find(element.get());
                if (found == mp_Results->end() || !found->second) {
                    // An element without results is skipped. fillTable asks for the log entry and
                    // setArea does not, so a refresh that runs both reports it once.
                    if (log)
                        QEL_LOG(qel::log::Error, "Collision", "could not find scenelemenent:%s in group map!?",
                                qPrintable(element->getName()));
                    continue;
                }
                shown.emplace_back(found->first, found->second);
            }
        return shown;
    }
    // Plain entries are matched by name, so models that share a name are shown together.
    const QString text = mp_ModelList->currentText();
    for (const auto &entry : *mp_Results)
        if (entry.first && entry.second && (text == All || entry.first->getName() == text))
            shown.emplace_back(entry.first, entry.second);
    return shown;
}

void CollisionGui::fillTable()
{
    if (!mp_Window || !mp_Table)
        return;
    // Making rows would otherwise reach itemChanged as if the user had edited cells, and emptying
    // the table would reach currentCellChanged.
    const QSignalBlocker blocker(mp_Table);
    mp_Table->clearContents();
    mp_Table->setRowCount(0);
    m_TablePending = false;
    // A deletion (a trajectory's start, a model's removal) may be waiting behind a long
    // reader such as a report: the application thread does not queue behind it. The table
    // stays empty meanwhile and is filled again shortly after.
    const HeldIfFree deleting(Handler::getInstance()->getGuiDeleteLock());
    // Rows must never outlive their groups: an empty results map leaves the table empty
    // (read under the deletion lock: a load adds a model's entry under it).
    if (deleting.held && mp_Results->empty())
        return;
    const auto models = deleting.held ? shownModels(true) : std::nullopt;
    // While this is true, an absent row means "not filled yet" and not "no such group";
    // callForRowOf and showCollisionGroup decide by it whether to wait. It covers both refusals,
    // that of the delete lock and that of the results' lock.
    m_TablePending = !models;
    if (!models) {
        retryLater([this] { fillTable(); });
        return;
    }
    for (const auto &shown : *models) {
        // The read lock of each model's groups is held for as long as its rows are made, because
        // displayGroupEntry reads names, colours and counts from the groups.
        QReadLocker lock(shown.second->getLock());
        if (shown.second->getCollisionTimes() == 0)
            continue;
        if (CollisionGroups::GroupList *list = shown.second->getCollisionGroupTimeT(m_ActualTime))
            for (CollisionGroup *group : *list)
                displayGroupEntry(group, shown.first, shown.second);
    }
}

void CollisionGui::displayGroupEntry(CollisionGroup *group, const SceneElement *model, CollisionGroups *groups)
{
    // A new row goes in at the current row, or at the top when there is none. In a table just
    // emptied, groups A and B therefore end up as B above A.
    const int row = mp_Table->currentRow() < 0 ? 0 : mp_Table->currentRow();
    mp_Table->insertRow(row);
    const Qt::ItemFlags fixed = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    auto cell = [&](int column, const QString &text, Qt::ItemFlags flags) {
        // Every cell carries the group's address, not a copy. rowItemGroup reads it back from
        // column 1, so that column has to hold a MyItem.
        auto *item = new MyItem(text, group);
        item->setFlags(flags);
        mp_Table->setItem(row, column, item);
        return item;
    };
    cell(0, model->getName(), fixed);
    cell(1, group->getName(), fixed | Qt::ItemIsEditable);
    cell(2, QString::number(group->getNumberOfFaces()), fixed);
    // The flags lack Qt::ItemIsUserCheckable, so the box displays the state and the view does not
    // toggle it by itself on a click.
    cell(3, QString(), fixed)->setCheckState(group->isNormalInverted() ? Qt::Checked : Qt::Unchecked);
    cell(4, QString(), fixed)->setCheckState(group->isRightAligned() ? Qt::Checked : Qt::Unchecked);
    cell(5, QString(), fixed)->setBackground(QBrush(group->getColor(), Qt::SolidPattern));
    int column = 6;
    // A column without a function still gets an empty cell, which keeps the following columns in
    // their places.
    for (const AdditionalTableColumn &extra : m_Columns)
        cell(column++, extra.function ? extra.function(model, groups, group) : QString(), fixed);
}

// Turns a row into a group that may be used. The address stored in the row is compared with the
// groups of the shown step and not dereferenced, so a row left over from a deleted group gives
// null. Pass storesHeld as true when the caller already holds the results; otherwise each model's
// read lock is taken for the search and is released again on return.
CollisionGroup *CollisionGui::rowGroup(int row, bool storesHeld) const
{
    const CollisionGroup *made = rowItemGroup(row);
    if (!made)
        return nullptr;
    // A step deleted by a command thread may leave rows until the refill reaches this
    // thread: only a group of the shown step is handed out.
    for (const auto &entry : *mp_Results) {
        if (!entry.second)
            continue;
        std::optional<QReadLocker> lock;
        if (!storesHeld)
            lock.emplace(entry.second->getLock());
        if (const CollisionGroups::GroupList *list = entry.second->getCollisionGroupTimeT(m_ActualTime))
            for (CollisionGroup *group : *list)
                if (group == made)
                    return group;
    }
    return nullptr;
}

// Returns the address as stored in the row, which may be that of a group already deleted. Use it
// for comparing and go through rowGroup before reading from the group.
const CollisionGroup *CollisionGui::rowItemGroup(int row) const
{
    auto *item = mp_Table ? dynamic_cast<MyItem *>(mp_Table->item(row, 1)) : nullptr;
    return item ? item->getGroup() : nullptr;
}

// Finds the row by address alone. A null group, a missing table and a group without a row all give
// -1.
int CollisionGui::rowShowing(const CollisionGroup *group) const
{
    for (int row = 0; group && mp_Table && row < mp_Table->rowCount(); ++row)
        if (rowItemGroup(row) == group)
            return row;
    return -1;
}

void CollisionGui::callForRowOf(const CollisionGroup *group, std::function<void(int)> call)
{
    // Rows that are still to come are waited for, as often as needed. Once the table is filled and
    // the group has no row in it, the call is dropped without a message.
    if (m_TablePending) {
        retryLater([this, group, call] { callForRowOf(group, call); });
        return;
    }
    const int row = rowShowing(group);
    if (row >= 0)
        call(row);
}

void CollisionGui::retryForRow(int row, std::function<void(int)> call)
{
    // A refill can renumber the rows, so the row is translated into its group now and back into a
    // row later. A row without a group ends with the call being dropped.
    const CollisionGroup *group = rowItemGroup(row);
    retryLater([this, group, call] { callForRowOf(group, call); });
}

std::vector<int> CollisionGui::selectedRows() const
{
    // Qt lists selected items per cell; the set reduces them to distinct rows in rising order. Two
    // cells in row 3 and one in row 1 give 1, 3.
    std::set<int> rows;
    for (const QTableWidgetItem *item : mp_Table->selectedItems())
        rows.insert(item->row());
    return std::vector<int>(rows.begin(), rows.end());
}

// Areas ----------------------------------------------------------------------------------------------

void CollisionGui::setArea()
{
    if (!mp_TotalArea)
        return;
    if (m_LastTimeT < 0) {
        updateArea(mp_TotalArea, 0.0);
        updateArea(mp_SelectedArea, 0.0);
        return;
    }
    // The sum is finished before a label is touched, so a refusal on the way leaves the former
    // total standing and not a partial one.
    double total = 0.0;
    {
        // As fillTable: the labels stay until the delete lock is free at once.
        const HeldIfFree deleting(Handler::getInstance()->getGuiDeleteLock());
        if (!deleting.held) {
            retryLater([this] { setArea(); });
            return;
        }
        const auto models = shownModels(false);
        if (!models) {
            retryLater([this] { setArea(); });
            return;
        }
        for (const auto &shown : *models) {
            QReadLocker lock(shown.second->getLock());
            total += shown.second->getCollisonAreaForTimeT(m_ActualTime);
        }
    }
    updateArea(mp_TotalArea, total);
    showSelectedArea();
}

// An empty optional means the results were not granted, while 0.0 means that nothing with an area
// is selected. Rows whose group has left the shown step add nothing.
std::optional<double> CollisionGui::getAreaOfSelected()
{
    const HeldResults held(*mp_Results);
    if (!held.granted())
        return std::nullopt;
    double area = 0.0;
    for (int row : selectedRows())
        if (CollisionGroup *group = rowGroup(row, true))
            area += group->getArea();
    return area;
}

void CollisionGui::showSelectedArea()
{
    const std::optional<double> area = getAreaOfSelected();
    if (!area) {
        // The selection as it is then.
        retryLater([this] { showSelectedArea(); });
        return;
    }
    updateArea(mp_SelectedArea, *area);
}

void CollisionGui::updateArea(QLabel *label, double area)
{
    // The scene's measuring factor is applied once per side: a factor of 2 and an area of 3 give
    // 12 before the unit conversion. Without a scene the factor is 1.
    const float m = qel::scene::GlobalScene::exists() ? float(qel::scene::GlobalScene::get()->getMeasuring()) : 1.0f;
    const qel::util::MeasureSystem *system = qel::util::MeasureSystem::getInstance();
    // An area is the square of a length: the unit's factor applies twice.
    const double value = system->measure(system->measure(double(m) * area * double(m)));
    label->setText(QStringLiteral("%1 %2").arg(value).arg(system->getMeasureQuadricExtension()));
}

// Time steps -------------------------------------------------------------------------------------------

void CollisionGui::fireTimeChanged(quint64 t)
{
    // The event carries the address of this local, so a receiver has to copy the number while it
    // handles the event, as timeTChanged does. Passing this as the sender lets timeTChanged skip
    // the viewer's own events.
    unsigned long long step = t;
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_TIMET_CHANGED, &step, this);
}

void CollisionGui::setValue(int value)
{
    // This is the path for changes made in the viewer: it shows the step and then announces it,
    // while setTimeT shows a step without announcing it. Negative values become 0 before the
    // unsigned conversion.
    setValueInternal(quint64(value < 0 ? 0 : value));
    fireTimeChanged(m_ActualTime);
}

void CollisionGui::setValueInternal(quint64 t)
{
    // The highlights of the old step have to go before m_ActualTime changes; everything after the
    // assignment reads the new step.
    clearHighlights(m_ActualTime);
    m_ActualTime = t;
    fillTable();
    setArea();
    resetComment(t);
    updateArea(mp_SelectedArea, 0.0);
    {
        // fillTable keeps the table's signals quiet, so the group details are emptied by hand
        // here. The blocker keeps groupTextChanged from taking the cleared field for a comment the
        // user has deleted.
        const QSignalBlocker blocker(mp_GroupComment);
        mp_GroupComment->clear();
    }
    mp_GroupComment->setEnabled(false);
    mp_Predecessors->clear();
}

void CollisionGui::setTimeT(quint64 t)
{
    if (!mp_Window)
        return;
    {
        // The controls move silently: a signal would run setValue, which would announce again the
        // step that has just been received.
        const QSignalBlocker slider(mp_TimeSlider);
        const QSignalBlocker spin(mp_TimeSpin);
        mp_TimeSlider->setValue(int(t));
        mp_TimeSpin->setValue(int(t));
    }
    if (t <= quint64(mp_TimeSlider->maximum()))
        setValueInternal(t);
}

void CollisionGui::timeTChanged(qel::main::Event *event)
{
    // Skips the events fired by this viewer, which has shown the step already, and events without
    // a step.
    if (event->getSender() == this || !event->getData())
        return;
    const quint64 t = *static_cast<const unsigned long long *>(event->getData());
    // The step is copied into the lambda, so the call does not depend on the event still existing.
    // The range is checked inside, against the controls as they are when the call runs.
    m_Calls.run([this, t] {
        if (mp_TimeSpin && t <= quint64(mp_TimeSpin->maximum()))
            setTimeT(t);
    });
}

void CollisionGui::showTimestep(quint64 t)
{
    if (!mp_Window || m_LastTimeT < 0 || t > quint64(m_LastTimeT))
        return;
    // A slider already at t would not report a change, so the step is then shown directly;
    // otherwise moving the slider leads to setValue.
    if (mp_TimeSlider->value() == int(t))
        setValue(int(t));
    else
        mp_TimeSlider->setValue(int(t));
}

void CollisionGui::timeCountChanged()
{
    m_Calls.run([this] { timeCountChangedNow(); });
}

void CollisionGui::timeCountChangedNow()
{
    if (!mp_Window)
        return;
    // Each step of a run comes here: never queued behind a deletion waiting for a long
    // reader (a report); counted again shortly after. Without results there is no step.
    if (!refreshLastIndex()) {
        retryLater([this] { timeCountChangedNow(); });
        return;
    }
    if (m_LastTimeT < 0)
        return;
    setTimeControlsEnabled(true);
    {
        // Changing the range can move the value, and that is not a step the user has chosen.
        const QSignalBlocker slider(mp_TimeSlider);
        const QSignalBlocker spin(mp_TimeSpin);
        mp_TimeSlider->setRange(0, m_LastTimeT);
        mp_TimeSpin->setRange(0, m_LastTimeT);
    }
    // Follows the end of a run: with step 4 shown and 5 as the new last step, the view moves on to
    // 5, while with step 2 shown it stays there. A last index of 0 is the first step of all and is
    // shown as well.
    if (m_ActualTime + 1 == quint64(m_LastTimeT) || m_LastTimeT == 0) {
        setValue(m_LastTimeT);
        const QSignalBlocker slider(mp_TimeSlider);
        const QSignalBlocker spin(mp_TimeSpin);
        mp_TimeSlider->setValue(m_LastTimeT);
        mp_TimeSpin->setValue(m_LastTimeT);
    } else {
        // The controls may stand elsewhere after a range change: back to the shown step.
        {
            const QSignalBlocker slider(mp_TimeSlider);
            const QSignalBlocker spin(mp_TimeSpin);
            mp_TimeSlider->setValue(int(m_ActualTime));
            mp_TimeSpin->setValue(int(m_ActualTime));
        }
        // The shown step stays, but its comment, areas and rows are read again, since this path
        // also serves timeStepsDeletedNow, where the data behind the same number may have changed.
        resetComment(m_ActualTime);
        setArea();
        fillTable();
    }
}

void CollisionGui::timeStepsDeleted(qel::main::Event *)
{
    m_Calls.run([this] { timeStepsDeletedNow(); });
}

void CollisionGui::timeStepsDeletedNow()
{
    if (!mp_Window)
        return;
    mp_Table->clearSelection();
    if (!refreshLastIndex()) {
        retryLater([this] { timeStepsDeletedNow(); });
        return;
    }
    if (m_LastTimeT <= 0) {
        resetGUI();
        return;
    }
    // The shown step has to be a valid index before timeCountChangedNow goes on with it: with step
    // 7 shown and 4 as the last one left, it becomes 4.
    if (m_ActualTime > quint64(m_LastTimeT))
        m_ActualTime = quint64(m_LastTimeT);
    timeCountChangedNow();
}

void CollisionGui::allTimeStepsDeleted(qel::main::Event *)
{
    m_Calls.run([this] {
        if (!mp_Window)
            return;
        resetGUI();
        m_BindingMap.clear();
    });
}

void CollisionGui::resetGUI(quint64 shown)
{
    // The wanted step travels with the retry, so a refusal does not lose it.
    if (!refreshLastIndex()) {
        retryLater([this, shown] { resetGUI(shown); });
        return;
    }
    const int maximum = m_LastTimeT < 0 ? 0 : m_LastTimeT;
    {
        const QSignalBlocker slider(mp_TimeSlider);
        const QSignalBlocker spin(mp_TimeSpin);
        mp_TimeSlider->setRange(0, maximum);
        mp_TimeSpin->setRange(0, maximum);
        // The controls show the step that is shown: 0.
        mp_TimeSlider->setValue(0);
        mp_TimeSpin->setValue(0);
    }
    if (m_LastTimeT == -1) {
        setTimeControlsEnabled(false);
        mp_GroupComment->setEnabled(false);
    }
    // The controls were moved silently above, so showing step 0 and announcing it are done here by
    // hand.
    setValueInternal(0);
    fireTimeChanged(0);
    // Goes on to the wanted step through the slider, whose signal runs setValue. A step beyond the
    // last one is ignored and the view stays at 0.
    if (shown != 0 && int(shown) <= m_LastTimeT)
        mp_TimeSlider->setValue(int(shown));
}

void CollisionGui::numberOfElementsChanged()
{
    m_Calls.run([this] { numberOfElementsChangedNow(); });
}

void CollisionGui::numberOfElementsChangedNow()
{
    if (!mp_Window)
        return;
    // Count and text are noted before the list is rebuilt. The text brings the user's choice back,
    // and the count tells whether entries were added or removed.
    const int count = mp_ModelList->count();
    const QString text = mp_ModelList->currentText();
    fillComboBox();
    const int index = mp_ModelList->findText(text);
    if (index >= 0)
        mp_ModelList->setCurrentIndex(index);
    // An equal count ends the work here. That includes the case where fillComboBox was refused and
    // left the list alone; its retry runs this function again.
    if (mp_ModelList->count() == count)
        return;
    // With other entries in the list, the known steps no longer hold, so the viewer goes back to
    // the state without steps. reinitializeNow counts them again afterwards.
    m_ActualTime = 0;
    m_LastTimeT = -1;
    mp_TimeSlider->setEnabled(false);
    mp_TimeSpin->setEnabled(false);
    mp_TimeComment->setEnabled(false);
    mp_GroupComment->setEnabled(false);
    {
        const QSignalBlocker slider(mp_TimeSlider);
        const QSignalBlocker spin(mp_TimeSpin);
        mp_TimeSlider->setRange(0, 0);
        mp_TimeSpin->setRange(0, 0);
    }
    {
        // Both fields are emptied silently; otherwise textChanged and groupTextChanged would store
        // empty comments.
        const QSignalBlocker comment(mp_TimeComment);
        mp_TimeComment->clear();
        const QSignalBlocker group(mp_GroupComment);
        mp_GroupComment->clear();
    }
    // The removed model's rows may name deleted groups.
    fillTable();
}

void CollisionGui::reinitialize()
{
    m_Calls.run([this] { reinitializeNow(); });
}

void CollisionGui::reinitializeNow()
{
    if (!mp_Window)
        return;
    // This has to come before the count, because it may set m_LastTimeT to -1 and the shown step
    // to 0; refreshLastIndex then puts the real last index in place.
    numberOfElementsChangedNow();
    // Without results the last index is -1 (read under the results' locks, as the map's
    // shape changes under them).
    if (!refreshLastIndex()) {
        retryLater([this] { reinitializeNow(); });
        return;
    }
    if (m_LastTimeT >= 0) {
        setTimeControlsEnabled(true);
        if (m_ActualTime > quint64(m_LastTimeT))
            m_ActualTime = quint64(m_LastTimeT);
        // The controls are set silently because showStepAgain reads the step once at the end.
        const QSignalBlocker slider(mp_TimeSlider);
        const QSignalBlocker spin(mp_TimeSpin);
        mp_TimeSlider->setRange(0, m_LastTimeT);
        mp_TimeSpin->setRange(0, m_LastTimeT);
        mp_TimeSlider->setValue(int(m_ActualTime));
        mp_TimeSpin->setValue(int(m_ActualTime));
    }
    loadDisplaySettings();
    // The rows and areas read while the load replaced the models and their steps may be of
    // neither the old nor the new data: the step is read again now that the load has ended.
    showStepAgain();
}

void CollisionGui::groupsChanged()
{
    m_Calls.run([this] {
        if (mp_Window)
            showStepAgain();
    });
}

void CollisionGui::showStepAgain()
{
    // Does much the same as setValueInternal but leaves m_ActualTime alone and fires no event,
    // since the step stays and just its contents are new.
    clearHighlights(m_ActualTime);
    mp_Table->clearSelection();
    fillTable();
    setArea();
    resetComment(m_ActualTime);
    {
        const QSignalBlocker blocker(mp_GroupComment);
        mp_GroupComment->clear();
    }
    mp_GroupComment->setEnabled(false);
    mp_Predecessors->clear();
}

void CollisionGui::renamed(qel::main::Event *)
{
    m_Calls.run([this] {
        if (!mp_Window)
            return;
        // The refilled list gives no signal, so the table has to be filled again here to match the
        // entry that is now current.
        fillComboBox();
        fillTable();
    });
}

void CollisionGui::scalingChanged(qel::main::Event *)
{
    m_Calls.run([this] {
        // Before the window is built, the flag is still read, while setArea returns at once for
        // want of labels.
        readConfirmationFlag();
        setArea();
    });
}

void CollisionGui::lockCollisionTools(qel::main::Event *)
{
    m_Calls.run([this] {
        // Closing hides the window; its contents and the event registrations stay, and show brings
        // it back.
        if (mp_Window)
            mp_Window->close();
    });
}

// Comments -----------------------------------------------------------------------------------------------

void CollisionGui::resetComment(quint64 t)
{
    const QSignalBlocker blocker(mp_TimeComment);
    // A lookup with find keeps browsing from adding empty comments to the map. The blocker above
    // keeps loading a text from being taken for typing.
    auto found = mp_Comments->find(t);
    mp_TimeComment->setPlainText(found == mp_Comments->end() ? QString() : found->second);
}

void CollisionGui::textChanged()
{
    // The comment belongs to the step the slider stands at, and its entry is made on first use. An
    // equal text ends here, so the project is not marked as changed without need.
    QString &comment = (*mp_Comments)[quint64(mp_TimeSlider->value())];
    const QString text = mp_TimeComment->toPlainText();
    if (comment == text)
        return;
    comment = text;
    qel::main::ProjectChanges::mark();
}

void CollisionGui::groupTextChanged()
{
    // With several rows selected, the text goes to the topmost of them.
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    // Kept by the group's address until the results are free: the text typed last for a
    // group is its comment then.
    if (const CollisionGroup *group = rowItemGroup(rows.front()))
        m_PendingComments[group] = mp_GroupComment->toPlainText();
    storeGroupComments();
}

void CollisionGui::storeGroupComments()
{
    if (m_PendingComments.empty())
        return;
    bool changed = false;
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            // This runs for each change of the text; the flag keeps it to one waiting retry
            // however much is typed meanwhile. That retry stores the whole pending map.
            if (!m_CommentsRetry) {
                m_CommentsRetry = true;
                retryLater([this] {
                    m_CommentsRetry = false;
                    storeGroupComments();
                });
            }
            return;
        }
        // A comment whose group is no longer of the shown step is dropped: the window
        // shows neither the group nor the comment any more.
        for (const auto &pending : m_PendingComments) {
            // The pending key is just an address. It is looked up in the table and then checked by
            // rowGroup, so a group that has been deleted is not written to.
            const int row = rowShowing(pending.first);
            CollisionGroup *group = row >= 0 ? rowGroup(row, true) : nullptr;
            if (!group || group->getCollisionComment() == pending.second)
                continue;
            group->setCollisionComment(pending.second);
            changed = true;
        }
        m_PendingComments.clear();
    }
    // The project is marked after the block, when the results have been released again.
    if (changed)
        qel::main::ProjectChanges::mark();
}

// Current cell, clicks and precursors -----------------------------------------------------------------------

void CollisionGui::showGroupDetails(CollisionGroup *group)
{
    // The caller has to hold the results, because the group and its precursors are read here. Null
    // just empties the predecessor list.
    mp_Predecessors->clear();
    if (!group)
        return;
    for (CollisionGroup *precursor : group->getPreCursors())
        mp_Predecessors->addItem(new MyListItem(precursor->getName(), precursor));
    {
        // Loading the text must not reach groupTextChanged, which would store it again for the
        // first selected row.
        const QSignalBlocker blocker(mp_GroupComment);
        mp_GroupComment->setPlainText(group->getCollisionComment());
    }
    mp_GroupComment->setEnabled(true);
}

void CollisionGui::currentCellChanged(int currentRow, int, int, int)
{
    // An emptied table reports row -1, which has no item.
    if (!mp_Table->item(currentRow, 1))
        return;
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            // The cell that is current then: a later move of the user's has its own call.
            retryLater([this] { currentCellChanged(mp_Table->currentRow(), mp_Table->currentColumn(), -1, -1); });
            return;
        }
        CollisionGroup *group = rowGroup(currentRow, true);
        if (!group)
            return;
        showGroupDetails(group);
    }
    // This stands after the block because getAreaOfSelected asks for the results itself.
    showSelectedArea();
}

void CollisionGui::itemDoubleClicked(QListWidgetItem *listItem)
{
    auto *entry = dynamic_cast<MyListItem *>(listItem);
    if (!entry)
        return;
    const CollisionGroup *precursor = entry->getGroup();
    // The predecessors are looked for one step earlier: with step 5 shown, the spin box goes to 4,
    // which moves the slider and so refills the table. At step 0 the step stays.
    if (m_ActualTime > 0)
        mp_TimeSpin->setValue(int(m_ActualTime) - 1);
    // The step change may have left the table waiting for its rows, so the row is looked up once
    // they are there.
    callForRowOf(precursor, [this](int row) {
        mp_Table->setCurrentCell(row, 1);
        showClickedRow(row);
    });
}

// Highlighting and showing a group ------------------------------------------------------------------------

void CollisionGui::selectionChanged()
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            // The selection as it is then.
            retryLater([this] { selectionChanged(); });
            return;
        }
        const std::set<int> selected(rows.begin(), rows.end());
        // Goes through all rows and not just the selected ones, so that groups no longer selected
        // lose their highlight in the same pass.
        for (int row = 0; row < mp_Table->rowCount(); ++row)
            if (CollisionGroup *group = rowGroup(row, true))
                group->setHighlighted(selected.count(row) != 0);
    }
    // The scene is asked to redraw after the results have been released.
    if (qel::scene::GlobalScene::exists())
        qel::scene::GlobalScene::get()->triggerUpdate();
}

void CollisionGui::clearHighlights(quint64 t)
{
    const HeldResults held(*mp_Results);
    if (!held.granted()) {
        // The step is kept by value, since m_ActualTime may already be another one when the retry
        // runs.
        retryLater([this, t] { clearHighlights(t); });
        return;
    }
    for (const auto &entry : *mp_Results) {
        if (!entry.second)
            continue;
        // Covers the models that the list does not show at the moment, as their groups may have
        // been highlighted under an earlier choice. A model without a list for this step is passed
        // over.
        if (CollisionGroups::GroupList *list = entry.second->getCollisionGroupTimeT(t))
            for (CollisionGroup *group : *list)
                group->setHighlighted(false);
    }
}

bool CollisionGui::showCollisionGroup(const CollisionGroup *group, int t)
{
    if (!mp_Window || t < 0 || t > m_LastTimeT)
        return false;
    setValue(t);
    // No row can mean that the model list leaves the group's model out or that the table is still
    // waiting; the caller tells the two apart by m_TablePending.
    const int row = rowShowing(group);
    if (row < 0)
        return false;
    selectRow(row);
    return true;
}

void CollisionGui::selectRow(int row)
{
    // The row has to exist and have an item in column 1, as the item is used without a check. Both
    // callers pass rows found by rowShowing.
    QTableWidgetItem *item = mp_Table->item(row, 1);
    mp_Table->setCurrentItem(item);
    item->setSelected(true);
    mp_Table->showRow(row);
    mp_Table->scrollToItem(item);
    selectionChanged();
}

void CollisionGui::showCollisionGroup(const CollisionGroup *group)
{
    std::vector<int> steps;
    {
        const HeldResults held(*mp_Results);
        if (!held.granted()) {
            // Looked for again then; a group gone by then is not shown.
            retryLater([this, group] { showCollisionGroup(group); });
            return;
        }
        for (const auto &entry : *mp_Results) {
            if (!entry.second)
                continue;
            // The group is compared by address, so one deleted in the meantime matches nothing and
            // is not read. The steps are collected first and shown after the block, because
            // showing a step asks for the results again.
            for (int t = 0; t <= m_LastTimeT; ++t)
                if (const CollisionGroups::GroupList *list = entry.second->getCollisionGroupTimeT(size_t(t)))
                    for (const CollisionGroup *candidate : *list)
                        if (candidate == group)
                            steps.push_back(t);
        }
    }
    // Tries the steps in turn and stops at the first one whose table has a row for the group.
    for (int t : steps) {
        if (showCollisionGroup(group, t))
            return;
        // The step's rows come once the results are free: the group is selected then.
        if (m_TablePending) {
            callForRowOf(group, [this](int row) { selectRow(row); });
            return;
        }
    }
}

// Display settings ------------------------------------------------------------------------------------------

void CollisionGui::setGradientValue(int value)
{
    Handler::getInstance()->setGradientSteps(value);
}

void CollisionGui::setGradientAlphaValue(int value)
{
    // The slider's percentage becomes a fraction: 50 gives 0.5.
    Handler::getInstance()->setCollisionAlpha(value / 100.0);
}

void CollisionGui::useDistanceField(bool enabled)
{
    Handler::getInstance()->setShowDistanceField(enabled);
}

void CollisionGui::startColorSelected(QColor color, void *)
{
    Handler *controller = Handler::getInstance();
    // Position 0.0 is the start of the gradient, the same stop loadDisplaySettings reads for this
    // frame. The event comes last, so receivers find the new colour and step count already set.
    controller->setGradientStop(0.0, color);
    controller->setGradientSteps(mp_GradientSlider->value());
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

void CollisionGui::endColorSelected(QColor color, void *)
{
    Handler *controller = Handler::getInstance();
    // Position 1.0 is the end of the gradient; the order is the same as for the start colour.
    controller->setGradientStop(1.0, color);
    controller->setGradientSteps(mp_GradientSlider->value());
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_APPEARANCE_CHANGED);
}

// Extra columns ------------------------------------------------------------------------------------------------

void CollisionGui::registerAdditionalTableColumn(AdditionalTableColumn column)
{
    // The table's width and headers are fixed when the window is built, so a column registered
    // later would have neither title nor cells in it.
    if (mp_Window) {
        QEL_LOG(qel::log::Warning, "Collision",
                "adding columns is only possible prior to the first show of the collisiongui.");
        return;
    }
    Handler::getInstance()->registerAdditionalTableColumn(column);
}

std::vector<CollisionGui::AdditionalTableColumn> CollisionGui::getAdditionalTableColumns() const
{
    // Asks the handler and not m_Columns, which is filled when the window is built, so columns
    // registered before that are included.
    return Handler::getInstance()->getAdditionalTableColumns();
}

} // namespace collision
} // namespace gui
} // namespace qel
