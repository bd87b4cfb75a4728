/*
 * Checks path, point and result elements without drawing them: creation by type name, flags,
 * visibility passed on to children, saving and loading, and the position event. Loading tests
 * build a second element from XML, either written by the first or given by hand, and compare or
 * expect an exception. The data-driven tests take their rows from the slot of the same name ending
 * in _data. No scene is set up; handles keep the elements alive.
 */
#include "tests/ostrel/ElementXmlRoundTrip.h"
#include "CapturedLog.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTrajectoryPath.h"

#include <QtTest>
#include <cstring>

using namespace qel::scene::trajectory;
using qel::scene::SceneElement;
using Handle = SceneElement::Handle;
using Matrix = SceneElement::Matrix;

namespace {

// Stricter than comparing with ==: 0.0 and -0.0 count as different. It relies on the 16 doubles
// lying next to each other in memory.
bool bitEqual(const Matrix &a, const Matrix &b)
{
    return std::memcmp(a.data(), b.data(), sizeof(double) * 16) == 0;
}

} // namespace

class TestPathElements : public QObject
{
    Q_OBJECT

private slots:
    void factoryCreatesEveryKind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("path") << ScenePath::TypeName;
        QTest::newRow("point") << ScenePathPoint::TypeName;
        QTest::newRow("result") << SceneTrajectoryPath::TypeName;
    }

    void factoryCreatesEveryKind()
    {
        QFETCH(QString, type);
        Handle e(qel::scene::SceneElementFactory::getInstance()->createElement(type));
        QVERIFY(e);
        QCOMPARE(e->getTypeName(), type);
        // The factory gets only a type, so the name stays empty until someone sets it.
        QVERIFY(e->getName().isEmpty());
    }

    void flags()
    {
        Handle path(new ScenePath()), point(new ScenePathPoint()), result(new SceneTrajectoryPath());
        QVERIFY(path->isSerializable() && !path->isTransformable() && !path->isInternal());
        QVERIFY(point->isSerializable() && point->isTransformable() && point->isIntersectable()
                && !point->hasBoundingBox() && !point->isViewOrientationEnabled());
        QVERIFY(!result->isSerializable() && result->isInternal() && !result->isTransformable());
    }

    void pathSavesOnlyItsVisibility()
    {
        Handle path(new ScenePath(QStringLiteral("my path")));
        path->setVisible(false);
        const QByteArray xml = scenetest::elementXml(path.get());
        QVERIFY(xml.contains("<visible>0</visible>"));
        // Searching for the name's text instead of a tag catches it wherever it might be written.
        QVERIFY(!xml.contains("my path"));
        QVERIFY(!xml.contains("transform"));
        Handle loaded(scenetest::elementFromXml(xml, ScenePath::TypeName));
        QVERIFY(!loaded->isVisible());
        // Saved without "visible" a path stays visible.
        Handle bare(scenetest::elementFromXml("<element type=\"ScenePath\"><other>3</other></element>", ScenePath::TypeName));
        // The unknown "other" entry must not stop the loading either.
        QVERIFY(bare->isVisible());
    }

    void pathVisibilityReachesItsPoints()
    {
        Handle path(new ScenePath()), a(new ScenePathPoint()), b(new ScenePathPoint());
        path->addChild(a.get(), true);
        path->addChild(b.get(), true);
        // Hiding comes first because the points start visible; showing alone would pass even if
        // nothing reached them.
        path->setVisible(false);
        QVERIFY(!a->isVisible() && !b->isVisible());
        path->setVisible(true);
        QVERIFY(a->isVisible() && b->isVisible());
    }

    // Three ways for a number to fail: not a number, no text at all, and twenty nines, which
    // exceed the largest unsigned 64-bit value of about 1.8e19.
    void brokenVisibilityIsRefused_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("text") << QByteArray("<element><visible>yes</visible></element>");
        QTest::newRow("empty") << QByteArray("<element><visible/></element>");
        QTest::newRow("overflow") << QByteArray("<element><visible>99999999999999999999</visible></element>");
    }

    void brokenVisibilityIsRefused()
    {
        QFETCH(QByteArray, xml);
        bool thrown = false;
        try {
            Handle loaded(scenetest::elementFromXml(xml, ScenePath::TypeName));
        } catch (const qel::Exception &e) {
            // The exception must name the entry. No exception, or one about something else, leaves
            // thrown false and fails the test.
            thrown = QString(e.what()).contains(QLatin1String("\"visible\""));
        }
        QVERIFY(thrown);
    }

    void pointRoundTripIsBitExact()
    {
        Handle point(new ScenePathPoint(QStringLiteral("p")));
        // None of these values has an exact binary form; -0.1 - 0.2 gives -0.30000000000000004.
        // Output with too few digits would change the last bits.
        Matrix m = Matrix::translation(1.0 / 3.0, -0.1 - 0.2, 123456.78901234567);
        point->setTransformMatrix(m);
        Handle loaded(scenetest::elementFromXml(scenetest::elementXml(point.get()), ScenePathPoint::TypeName));
        QVERIFY(bitEqual(*loaded->getTransformMatrix(), m));
        QCOMPARE(loaded->getName(), QStringLiteral("p"));
    }

    void positionFollowsTheEvent()
    {
        Handle result(new SceneTrajectoryPath());
        auto *path = static_cast<SceneTrajectoryPath *>(result.get());
        quint64 position = 4;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POSITION_CHANGED, &position);
        QCOMPARE(path->getPosition(), quint64(4));
        // Gives up the test's hold on the result, so path must not be used from here on. The
        // second event has no check of its own: the test passes if firing it does no harm.
        result.release();
        // A destroyed result no longer listens.
        qel::main::EventManager::getInstance()->fireEvent(qel::events::trajectory::POSITION_CHANGED, &position);
    }
};

QTEST_MAIN(TestPathElements)
#include "tst_pathelements.moc"
