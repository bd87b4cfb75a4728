/*
 * Lets the user choose the element that the simple trajectory moves and starts the run along the
 * scene's path. The base window works through the overrides here: elements added to or removed
 * from the scene fill and empty the chooser, and startRun() hands the chosen one to the handler.
 * The moved element is held twice, as the chooser's current entry and in the TrajectoryInfo;
 * focusElementChanged() carries it to the result and refresh() brings it back. The combo box
 * stores only a variant per entry, so m_Choices keeps the handles.
 */
#include "menrith/gui/SetupPathGUI.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/QBorderLayout.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/gui/ElementVariant.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"

#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <QSignalBlocker>

namespace qel {
namespace gui {
namespace trajectory {

using qel::scene::SceneElement;
using qel::scene::trajectory::SceneTrajectoryGroup;
using qel::trajectory::TrajectoryHandler;
using qel::trajectory::TrajectoryInfo;

namespace {
const char *const Category = "trajectorygui";

TrajectoryInfo *result()
{
    return TrajectoryHandler::getInstance()->getTrajectoryInfo();
}

quint64 steps(const TrajectoryInfo &result)
{
    return result.stepCount();
}

// Compares exact type names, so an element that reports another type name is not offered, even if
// its class derives from one of these two.
bool isChoosable(const SceneElement &element)
{
    return element.getTypeName() == qel::scene::SceneVCGModel::TypeName ||
           element.getTypeName() == SceneTrajectoryGroup::TypeName;
}
} // namespace

SetupPathGUI::SetupPathGUI(const ScenePointer &scene, QWidget *parent)
    : PathSetupWindow(scene,
                      Kind{qel::scene::trajectory::ScenePathPoint::TypeName, qel::scene::trajectory::ScenePath::TypeName,
                           qel::events::trajectory::POINTS_CHANGED, qel::events::trajectory::POSITION_CHANGED,
                           {QStringLiteral("hidesceneelement"), QStringLiteral("removesceneelement"),
                            QStringLiteral("translate")},
                           accessTo(&result, &steps)},
                      parent),
      mp_Chooser(new QComboBox)
{
    mp_Layout->addWidget(mp_Chooser, QBorderLayout::North);
    connect(mp_Chooser, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SetupPathGUI::focusElementChanged);
    {
        // Filling the chooser with what the scene holds chooses nothing: a window made late
        // keeps the moved element a run or a project gave the result, and shows its entry.
        const QSignalBlocker blocker(mp_Chooser);
        // Called from this body and not left to the base constructor: there, virtual calls would
        // not reach the overrides of this class, and mp_Chooser would not exist yet.
        start();
        const int moved = chooserIndexOf(result()->getSceneElement().get());
        if (moved >= 0)
            mp_Chooser->setCurrentIndex(moved);
    }
}

SetupPathGUI::~SetupPathGUI()
{
    // The rename functions and the calls they queue capture this, so both are ended before the
    // chooser is emptied. The entries then go before the handles that keep their elements.
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    const QSignalBlocker blocker(mp_Chooser);
    mp_Chooser->clear();
    m_Choices.clear();
}

void SetupPathGUI::reportDuplicate()
{
    qCritical("Element already has an item!");
}

// Compares the stored element and not the text, since names can change and two elements may share
// one. Returns -1 if the element is not listed.
int SetupPathGUI::chooserIndexOf(const SceneElement *element) const
{
    for (int i = 0; i < mp_Chooser->count(); ++i)
        if (elementOfVariant(mp_Chooser->itemData(i, Qt::UserRole)) == element)
            return i;
    return -1;
}

// Goes through m_Choices, so what it returns is an element whose handle is held here. An empty
// chooser has the current index -1, which gives null.
SceneElement *SetupPathGUI::chosenElement(int index) const
{
    if (index < 0 || index >= mp_Chooser->count())
        return nullptr;
    const auto found = m_Choices.find(elementOfVariant(mp_Chooser->itemData(index, Qt::UserRole)));
    return found == m_Choices.end() ? nullptr : found->second.get();
}

void SetupPathGUI::updateStartAfterChooserChange()
{
    // Exactly two entries: a moved element and one it can meet.
    mp_Start->setEnabled(mp_Chooser->count() == 2);
    resetPosition();
}

void SetupPathGUI::otherElementAdded(const Handle &element)
{
    // Skipping a listed element also keeps its rename function from being registered twice.
    if (!isChoosable(*element) || chooserIndexOf(element.get()) >= 0)
        return;
    // Stored before the entry is inserted: the first entry becomes current at once, and
    // focusElementChanged() then looks it up in m_Choices. Stored later, the lookup would give
    // null and the result would not get the element.
    m_Choices[element.get()] = element;
    const QVariant data = elementVariant(element.get());
    // Each group goes to the very front, so groups stand in reverse order of their arrival, ahead
    // of the models, which are appended.
    if (element->getTypeName() == SceneTrajectoryGroup::TypeName)
        mp_Chooser->insertItem(0, QIcon(), element->getName(), data);
    else
        mp_Chooser->addItem(QIcon(), element->getName(), data);
    updateStartAfterChooserChange();

    // The name is read where the event fires, while the entry's text is changed through the copied
    // calls object. The index is looked up only when that call runs, as entries may have shifted
    // or gone by then. The key is a bare pointer, so the registration does not keep the element
    // alive.
    const ApplicationThreadCalls calls = m_Calls;
    const SceneElement *key = element.get();
    qel::main::EventManager::getInstance()->registerEventFunction(
        qel::events::scene::SCENE_ELEMENT_RENAMED,
        [this, calls, key](qel::main::Event *event) {
            const QString name = static_cast<const SceneElement *>(event->getSender())->getName();
            calls.run([this, key, name] {
                const int index = chooserIndexOf(key);
                if (index >= 0)
                    mp_Chooser->setItemText(index, name);
            });
        },
        this, key);
}

void SetupPathGUI::otherElementRemoved(const Handle &element)
{
    if (!isChoosable(*element))
        return;
    const int index = chooserIndexOf(element.get());
    if (index >= 0) {
        {
            // Removing the current entry makes the combo box pick a neighbour. Its signal is held
            // back so that the result is set once, by the line after this block, which also passes
            // null when the list has become empty; focusElementChanged() would skip that case.
            const QSignalBlocker blocker(mp_Chooser);
            mp_Chooser->removeItem(index);
        }
        result()->setSceneElement(chosenElement(mp_Chooser->currentIndex()));
        updateStartAfterChooserChange();
    }
    m_Choices.erase(element.get());
    qel::main::EventManager::getInstance()->unregisterEventFunction(qel::events::scene::SCENE_ELEMENT_RENAMED, this,
                                                                    element.get());
}

void SetupPathGUI::focusElementChanged(int index)
{
    // An index without an element, such as -1 after the chooser is emptied, leaves the result as
    // it is.
    if (SceneElement *element = chosenElement(index))
        result()->setSceneElement(element);
}

void SetupPathGUI::refresh()
{
    PathSetupWindow::refresh();
    const SceneElement *moved = result()->getSceneElement().get();
    if (!moved)
        return;
    const int index = chooserIndexOf(moved);
    // The result may name an element that the chooser does not list, for example one of another
    // type; the chooser then keeps its entry and the result keeps its element.
    if (index < 0) {
        QEL_LOG(qel::log::Warning, Category, "Element '%s' not found!", moved->getName().toLocal8Bit().constData());
        return;
    }
    mp_Chooser->setCurrentIndex(index);
    if (mp_Chooser->count() > 0)
        result()->setSceneElement(chosenElement(mp_Chooser->currentIndex()));
}

// An empty string means there is no objection to starting.
QString SetupPathGUI::startRefusal() const
{
    if (chosenElement(mp_Chooser->currentIndex()))
        return QString();
    return QStringLiteral("No element to apply path selected!");
}

QString SetupPathGUI::startRun(double lambda)
{
    // Said here in the user's words; the controller checks the path again when it starts.
    const Handle path = m_Scene->getFirstSceneElementByType(qel::scene::trajectory::ScenePath::TypeName);
    // A scene without a path counts as zero points and gets the same message as a path that is too
    // short; with one point the message says 1.
    const int points = path ? int(path->getChilds().size()) : 0;
    if (points < 2)
        return tr("the collision path needs at least two points, it has %1: add them with \"Add point to path\"")
            .arg(points);
    TrajectoryHandler::getInstance()->startTrajectory(chosenElement(mp_Chooser->currentIndex()), lambda);
    return QString();
}

} // namespace trajectory
} // namespace gui
} // namespace qel
