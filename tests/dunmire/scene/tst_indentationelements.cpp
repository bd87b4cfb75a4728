// The grid preview's position states as the workers' and the manager's events set them,
// and the indentation plane: its plane, its colour in the scene tree, "addindentationplane".

#include "ostrel/ElementXmlRoundTrip.h"

#include "dunmire/IndentationEvents.h"
#include "dunmire/commands/AddIndentationPlane.h"
#include "dunmire/grid/Grid.h"
#include "dunmire/scene/ElementDiameter.h"
#include "dunmire/scene/SceneGrid.h"
#include "dunmire/scene/SceneGridInfo.h"
#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include "RunScriptLine.h"
#include "tests/ostrel/SceneTestSupport.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using qel::indentation::Grid;
using qel::scene::indentation::SceneGrid;
using qel::scene::indentation::SceneGridInfo;
using qel::scene::indentation::SceneIndentationPlane;
using Vector4 = Grid::Vector4;
namespace ids = qel::events::indentation;

namespace {

// Builds a grid with positions at x = 0, 1, 2 and so on, and no rotation list. The caller owns the
// returned grid.
Grid *gridOf(int positions)
{
    auto *list = new Grid::VectorList;
    for (int i = 0; i < positions; ++i)
        list->push_back(new Vector4(i, 0, 0, 1));
    return new Grid(1, nullptr, list, nullptr, 1, 1, 0, 0, true, QString());
}

// Sends the pointer held in the grid's own list, not a copy, because the element ignores an equal
// vector at another address. The index isn't checked, so it must be below the number of positions.
void fire(qel::events::EventId id, Grid *grid, int position)
{
    qel::main::EventManager::getInstance()->fireEvent(id, (*grid->getPositions())[std::size_t(position)], grid);
}

// Takes a snapshot of the states in position order, so that a whole grid compares in one step. In
// the expected lists 0 is unknown, 1 started, 2 finished and 3 current.
QList<quint32> states(const SceneGrid &element)
{
    QList<quint32> out;
    for (std::size_t i = 0; i < element.getPositionCount(); ++i)
        out << element.getState(i);
    return out;
}

/// Counts the property changes an element announces.
struct ChangeCounter : qel::util::VyrObserver
{
    // The data argument is compared as a number, not followed as a pointer: the notification code
    // travels in the pointer value itself. Notifications with other codes aren't counted.
    void update(qel::util::VyrObservedClass *, void *data) override
    {
        if (reinterpret_cast<quintptr>(data) == quintptr(qel::scene::SceneElement::PROPERTY))
            ++changes;
    }
    int changes = 0;
};

} // namespace

// Apart from the shared event manager and the global scene, each test builds its own elements and
// grids. Events are fired by hand here, and the tests then read the element's state back.
class TestIndentationElements : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qel::events::EventHandler::getInstance()->registerEventTypes(QStringLiteral("Indentation")); }

    void positionStates()
    {
        const std::unique_ptr<Grid> grid(gridOf(5));
        SceneGrid element(QStringLiteral("SceneGrid"));
        // Without a grid the element reports no positions, so the state loop has nothing to read.
        QCOMPARE(element.getPositionCount(), std::size_t(0));
        element.setGrid(grid.get());
        QCOMPARE(states(element), (QList<quint32>{0, 0, 0, 0, 0}));
        fire(ids::POSITION_CALCULATION_STARTED, grid.get(), 1);
        fire(ids::POSITION_CALCULATION_STARTED, grid.get(), 2);
        fire(ids::POSITION_CALCULATION_FINISHED, grid.get(), 2);
        fire(ids::POSITION_CALCULATION_STARTED, grid.get(), 3);
        // Unknown takes a started position back: position 3 goes from 0 to 1 and back to 0, while
        // position 2 goes from 0 through 1 to 2.
        fire(ids::POSITION_CALCULATION_UNKNOWN, grid.get(), 3);
        QCOMPARE(states(element), (QList<quint32>{0, 1, 2, 0, 0}));
        // Current: 2 turns blue; then 4 turns blue and 2 gets its state back.
        fire(ids::POSITION_CURRENT, grid.get(), 2);
        QCOMPARE(states(element), (QList<quint32>{0, 1, 3, 0, 0}));
        fire(ids::POSITION_CURRENT, grid.get(), 4);
        QCOMPARE(states(element), (QList<quint32>{0, 1, 2, 0, 3}));
        // The same position again stays current and keeps its saved state.
        fire(ids::POSITION_CURRENT, grid.get(), 4);
        // Had the repeated event saved 3 as the state to go back to, position 4 would now stay at
        // 3. It returns to 0, and position 1 goes from started to current.
        fire(ids::POSITION_CURRENT, grid.get(), 1);
        QCOMPARE(states(element), (QList<quint32>{0, 3, 2, 0, 0}));
        QCOMPARE(element.getCurrentPosition(), 1LL);
    }

    void foreignEventsChangeNothing()
    {
        const std::unique_ptr<Grid> grid(gridOf(2));
        const std::unique_ptr<Grid> other(gridOf(2));
        SceneGrid element(QStringLiteral("SceneGrid"));
        element.setGrid(grid.get());
        ChangeCounter counter;
        element.attachObserver(&counter);
        // Another grid's position, this grid as sender with a foreign address, no sender.
        qel::main::EventManager::getInstance()->fireEvent(ids::POSITION_CALCULATION_FINISHED, (*other->getPositions())[0], other.get());
        // Equal in value to the grid's first position but at another address: positions are
        // matched by address, so this must change nothing even with the right sender.
        Vector4 equal = *(*grid->getPositions())[0];
        qel::main::EventManager::getInstance()->fireEvent(ids::POSITION_CALCULATION_FINISHED, &equal, grid.get());
        // Here the address is right but the sender is null, which must be ignored too.
        qel::main::EventManager::getInstance()->fireEvent(ids::POSITION_CURRENT, (*grid->getPositions())[0], nullptr);
        QCOMPARE(states(element), (QList<quint32>{0, 0}));
        QCOMPARE(counter.changes, 0);
        // Started repaints later; the other three at once.
        fire(ids::POSITION_CALCULATION_STARTED, grid.get(), 0);
        // A started event changes the state without announcing it at once, so the count is still 0
        // here; the finished event then brings it to exactly 1.
        QCOMPARE(counter.changes, 0);
        fire(ids::POSITION_CALCULATION_FINISHED, grid.get(), 0);
        QCOMPARE(counter.changes, 1);
        // The counter is declared after the element and so destroyed first. Detaching it keeps the
        // element from holding a dangling observer.
        element.detachObserver(&counter);
    }

    void newGridResetsStates()
    {
        const std::unique_ptr<Grid> grid(gridOf(2));
        SceneGrid element(QStringLiteral("SceneGrid"));
        element.setGrid(grid.get());
        // Leaves position 1 current, so that a state or current index carried over to the next
        // grid would show.
        fire(ids::POSITION_CURRENT, grid.get(), 1);
        const std::unique_ptr<Grid> next(gridOf(3));
        element.setGrid(next.get());
        QCOMPARE(states(element), (QList<quint32>{0, 0, 0}));
        // -1 means that no position is current.
        QCOMPARE(element.getCurrentPosition(), -1LL);
    }

    void stateColours()
    {
        QCOMPARE(SceneGrid::stateColor(SceneGrid::FINISHED)[1], 0.7f);
        QCOMPARE(SceneGrid::stateColor(SceneGrid::CURRENT)[2], 0.7f);
        // The states run from 0 to 3, so 4 is the first value outside them and gives a null
        // pointer. Callers must check for that before reading a component.
        QVERIFY(!SceneGrid::stateColor(4));
    }

    void planeOfTheTransform()
    {
        SceneIndentationPlane plane(QStringLiteral("p"));
        qel::math::Matrix<double, 4, 4> m = qel::math::Matrix<double, 4, 4>::translation(0.0, 0.0, 2.0);
        // The z column becomes (0, 0, 3) and the origin stays at (0, 0, 2). With the unit normal
        // (0, 0, 1) the distance is 1 * 2 = 2; left unscaled, the normal would have given 3 * 2 =
        // 6.
        m(2, 2) = 3.0; // a scaled z axis: the normal is made unit
        plane.setTransformMatrix(m);
        QCOMPARE(plane.getPlane().getNormal()[2], 1.0);
        QCOMPARE(plane.getPlane().getDistance(), 2.0);
    }

    void planeColourInTheSceneTree()
    {
        SceneIndentationPlane plane(QStringLiteral("p"));
        QCOMPARE(plane.getPlaneColor(), QColor(0, 230, 230));
        plane.setPlaneColor(QColor(12, 34, 56));
        // Writes the plane to XML and builds a second element from it, so the colour must survive
        // both directions. The cast further down relies on the element being made under this type
        // name.
        const std::unique_ptr<qel::scene::SceneElement> back(
            scenetest::elementFromXml(scenetest::elementXml(&plane), SceneIndentationPlane::TypeName));
        QVERIFY(back);
        QCOMPARE(static_cast<SceneIndentationPlane *>(back.get())->getPlaneColor(), QColor(12, 34, 56));
        // With no colour in the XML the plane keeps its default.
        const std::unique_ptr<qel::scene::SceneElement> plain(
            scenetest::elementFromXml("<element/>", SceneIndentationPlane::TypeName));
        QCOMPARE(static_cast<SceneIndentationPlane *>(plain.get())->getPlaneColor(), QColor(0, 230, 230));
        const std::unique_ptr<qel::scene::SceneElement> wild(
            scenetest::elementFromXml("<element><planeColor r=\"-5\" g=\"300\" b=\"x\"/></element>", SceneIndentationPlane::TypeName));
        // Out-of-range channels are clamped, -5 to 0 and 300 to 255. Text that isn't a number
        // becomes 0, not the default 230.
        QCOMPARE(static_cast<SceneIndentationPlane *>(wild.get())->getPlaneColor(), QColor(0, 255, 0));
    }

    void addIndentationPlaneTwice()
    {
        const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("addindentationplane()")), QString());
        QCOMPARE(testsupport::runScriptLine(QStringLiteral("addindentationplane()")), QString());
        const auto planes = scene->getSceneElementsOfType(SceneIndentationPlane::TypeName);
        // The count of two holds because the other tests keep their planes out of the global
        // scene.
        QCOMPARE(int(planes.size()), 2);
        // The first plane gets the plain name, and the second must get a different one, so that
        // the two can be told apart.
        QVERIFY(planes.front()->getName() != planes.back()->getName());
        QCOMPARE(planes.front()->getName(), QStringLiteral("IndentationPlane"));
    }

    // A search reads the moving model's diameter on its command thread while a load on
    // another rescales the scene (under ThreadSanitizer an unguarded read is a race).
    void diameterReadWhileALoadRescales()
    {
        auto *element = new scenetest::TestElement(QStringLiteral("model"));
        element->setHasScaling(true);
        element->setHasBox(true);
        element->setBox(qel::scene::SceneElement::Box(scenetest::Vector4(0, 0, 0, 1), scenetest::Vector4(2, 2, 2, 0), true));
        const scenetest::Handle model(element);
        model->setScalingFactor(1.0);
        // The diameter at factor 1 is measured, not written down, and serves as the yardstick for
        // the values read during the rescaling.
        const double unit = qel::indentation::boundingDiameter(*model);
        QVERIFY(unit > 0.0);
        std::atomic<bool> done{false};
        std::thread load([&model, &done] {
            // Even rounds set factor 1 and odd rounds 2, so the last round, 399, leaves the model
            // at 2.
            for (int round = 0; round < 400; ++round)
                model->setScalingFactor(round % 2 ? 2.0 : 1.0);
            done = true;
        });
        // The outcome is gathered in a flag because a failing QVERIFY returns from the function at
        // once. Leaving while the thread is still joinable would call std::terminate.
        bool known = true;
        while (!done.load()) {
            const double diameter = qel::indentation::boundingDiameter(*model);
            // A read may fall before or after a rescale, so both diameters are right; any other
            // value would mean a half-updated scene was read.
            known = known && (qFuzzyCompare(diameter, unit) || qFuzzyCompare(diameter, 2.0 * unit));
        }
        // The thread uses model and done by reference, so it has to end before they go out of
        // scope.
        load.join();
        QVERIFY(known);
    }

    void infoMarkers()
    {
        SceneGridInfo info(QStringLiteral("info"));
        QVERIFY(info.isInternal() && !info.isFocusable());
        ChangeCounter counter;
        info.attachObserver(&counter);
        info.setCenter(Vector4(1, 2, 3, 1));
        // Setting the same centre again announces nothing, so the count stays at 1.
        info.setCenter(Vector4(1, 2, 3, 1));
        QCOMPARE(counter.changes, 1);
        info.detachObserver(&counter);
    }
};

QTEST_MAIN(TestIndentationElements)
#include "tst_indentationelements.moc"
