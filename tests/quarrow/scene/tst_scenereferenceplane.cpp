// The reference plane: its normal, base and plane, following its model with one event
// per change, its flags and event registration, its entry in the scene XML, and its end
// while a step announcement on another thread still runs its listener.
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kestovar/CollisionEvents.h"
#include "ostrel/scene/Scene.h"
#include "quarrow/DiagramEvents.h"
#include "quarrow/scene/SceneReferencePlane.h"
#include "ostrel/scene/SceneEvents.h"
#include "kernel/util/VyrObserver.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace diagramtest;
using qel::scene::diagram::SceneReferencePlane;
using Vector4 = qel::math::Vector<double, 4>;

namespace {
// Compares all four components, so a point with 1 in the last place differs from a direction with
// 0 there.
bool near(const Vector4 &a, const Vector4 &b)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > 1e-9)
            return false;
    return true;
}

QString text(const Vector4 &v)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}
} // namespace

class TestSceneReferencePlane : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the normal to set, whether the setter accepts it, and the normal read back
    // afterwards. The refused rows expect (0, 0, 1, 0), the normal a new plane starts with.
    void normals_data()
    {
        QTest::addColumn<Vector4>("given");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Vector4>("normal");
        const double h = std::sqrt(0.5);
        QTest::newRow("z") << Vector4(0, 0, 1, 0) << true << Vector4(0, 0, 1, 0);
        QTest::newRow("x") << Vector4(1, 0, 0, 0) << true << Vector4(1, 0, 0, 0);
        // The vector (0, 3, 3) has the length sqrt(18), about 4.243, and 3 / 4.243 is about
        // 0.7071, which is h. The setter thus has to normalise what it accepts.
        QTest::newRow("diagonal, not unit") << Vector4(0, 3, 3, 0) << true << Vector4(0, h, h, 0);
        // Exactly opposite: turned half round, the normal does point down.
        QTest::newRow("minus z") << Vector4(0, 0, -1, 0) << true << Vector4(0, 0, -1, 0);
        QTest::newRow("zero refused") << Vector4(0, 0, 0, 0) << false << Vector4(0, 0, 1, 0);
        QTest::newRow("nan refused") << Vector4(std::nan(""), 0, 1, 0) << false << Vector4(0, 0, 1, 0);
    }

    void normals()
    {
        QFETCH(Vector4, given);
        QFETCH(bool, accepted);
        QFETCH(Vector4, normal);
        // A new plane for each row, so a refused normal is compared with the starting value and
        // not with what an earlier row left.
        SceneReferencePlane plane(nullptr, QStringLiteral("plane"));
        QCOMPARE(plane.setPlaneNormal(given), accepted);
        QVERIFY2(near(plane.getPlaneNormal(), normal), qPrintable(text(plane.getPlaneNormal())));
        // The direction stays in the plane.
        QVERIFY(std::abs(plane.getDirection().dot(plane.getPlaneNormal())) < 1e-6);
    }

    void baseAndPlane()
    {
        SceneReferencePlane plane(nullptr, QStringLiteral("plane"));
        plane.setPlaneBase(Vector4(5, 6, 7, 1));
        QVERIFY(near(plane.getPlaneBase(), Vector4(5, 6, 7, 1)));
        // The normal is still (0, 0, 1), so the distance is the base's share along z: 5 * 0 + 6 *
        // 0 + 7 * 1 = 7.
        QCOMPARE(plane.getPlane().getDistance(), 7.0);
    }

    void followsItsModelWithOneEventPerChange()
    {
        ElementHandle model = collisiontest::model(QStringLiteral("jaw"), meshtest::quad());
        SceneReferencePlane plane(model.get(), QStringLiteral("plane"));
        plane.setPlaneBase(Vector4(1, 2, 3, 1));
        int events = 0;
        int owner = 0;
        // Counts only events sent by this plane; the comparison adds 1 or 0. The function holds
        // references to locals, so it has to be unregistered through its owner before the test
        // ends.
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::diagram::SCENE_REFERENCEPLANE_TRANSFORMED,
            [&events, &plane](qel::main::Event *e) { events += e->getSender() == &plane; }, &owner);
        // The plane moves along with its model: the base x goes from 1 to 11, y and z stay, and
        // the whole move is announced once.
        model->setTransformMatrix(qel::math::Matrix<double, 4, 4>::translation(10, 0, 0));
        QCOMPARE(events, 1);
        QVERIFY(near(plane.getPlaneBase(), Vector4(11, 2, 3, 1)));
        // Setting the normal directly is announced as well, again with a single event, which makes
        // two.
        plane.setPlaneNormal(Vector4(1, 0, 0, 0));
        QCOMPARE(events, 2);
        // A singular pose of the model leaves the plane where it was.
        qel::math::Matrix<double, 4, 4> singular;
        model->setTransformMatrix(singular);
        // Coming back from the singular pose must not bring in infinities or NaN, as dividing by a
        // zero determinant would. Only the x of the base is checked for that.
        model->setTransformMatrix(qel::math::Matrix<double, 4, 4>::identity());
        QVERIFY(std::isfinite(plane.getPlaneBase()[0]));
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
    }

    void aPlaneLetGoDuringAStepAnnouncementOutlivesTheCall()
    {
        // A pass announces its step on its own thread; the plane's listener is running
        // there (held inside by an observer) when the application thread lets go of the
        // plane's last handle. The plane goes once the call has returned, not under it.
        struct Hold : qel::util::VyrObserver
        {
            // Both flags cross threads and are therefore atomic: the pass sets inside, the
            // application thread sets go.
            std::atomic<bool> inside{false};
            std::atomic<bool> go{false};
            void update(qel::util::VyrObservedClass *, void *cause) override
            {
                // The cause is a notification code carried in a pointer, not an address to follow.
                // Other causes pass straight through, and so does a later call once the first has
                // been held.
                if (reinterpret_cast<quintptr>(cause) != quintptr(qel::scene::SceneElement::PROPERTY) || inside.load())
                    return;
                inside.store(true);
                QElapsedTimer waited;
                waited.start();
                // The wait ends after 3 seconds even without go, so the pass thread cannot hang
                // here for good.
                while (!go.load() && waited.elapsed() < 3000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } hold;
        auto *plane = new SceneReferencePlane(nullptr, QStringLiteral("plane"));
        // This is the only handle on the plane, so releasing it below gives up the last one. The
        // raw pointer serves just for attaching and registering before that.
        qel::util::VyrPointer<qel::scene::SceneElement> handle(plane);
        plane->attachObserver(&hold);
        std::atomic<bool> deleted{false};
        const int owner = 0;
        auto *events = qel::main::EventManager::getInstance();
        events->registerEventFunction(
            qel::events::scene::SCENE_ELEMENT_DELETED, [&deleted](qel::main::Event *) { deleted.store(true); }, &owner,
            plane);
        // The event gets the address of a local, which is valid only until fireEvent returns.
        std::thread pass([events] {
            quint64 step = 3;
            events->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step, nullptr);
        });
        // The handle may be released only once the listener is known to be running; released
        // earlier, the plane could go before the call that is under test.
        while (!hold.inside.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        handle.release();
        // Read before the listener is let go. Read later, a proper deletion after the call could
        // not be told from one during it.
        const bool deletedUnderTheCall = deleted.load();
        hold.go.store(true);
        // Joined before the first check, because a failing QVERIFY leaves the function, and
        // destroying a std::thread that is still joinable terminates the program.
        pass.join();
        QVERIFY2(!deletedUnderTheCall, "the plane was destroyed while its listener ran on another thread");
        // Polls while processing events, so a deletion that is left to the application thread's
        // event loop counts too.
        QTRY_VERIFY(deleted.load());
        events->unregisterAllEventFunctionsOf(&owner);
    }

    void flagsReportOnlyChanges()
    {
        SceneReferencePlane plane(nullptr, QStringLiteral("plane"));
        int changes = 0;
        struct Counter : qel::util::VyrObserver
        {
            int *count;
            void update(qel::util::VyrObservedClass *, void *) override { ++*count; }
        } counter;
        // Has to be set before attaching, since update() writes through this pointer.
        counter.count = &changes;
        plane.attachObserver(&counter);
        // The grid is already shown on a new plane, so this is no change and no observer is told.
        plane.setShowGrid(true);
        QCOMPARE(changes, 0);
        plane.setShowGrid(false);
        QCOMPARE(changes, 1);
        // An invalid colour is ignored, so the count stays at 1.
        plane.setPlaneColor(QColor());
        QCOMPARE(changes, 1);
        // Off, on and on again: the plane must end up registered for the step event, and the event
        // fired below must still reach it and set its step to 4.
        plane.setShowFromCollisiongroups(false);
        plane.setShowFromCollisiongroups(true);
        plane.setShowFromCollisiongroups(true);
        QVERIFY(qel::main::EventManager::getInstance()->isRegisteredFor(qel::events::collision::COLLISION_TIMET_CHANGED,
                                                                        &plane));
        quint64 step = 4;
        qel::main::EventManager::getInstance()->fireEvent(qel::events::collision::COLLISION_TIMET_CHANGED, &step, nullptr);
        QCOMPARE(plane.getCollisionTimeT(), quint64(4));
        // The counter is declared after the plane and so destroyed before it. Detaching here keeps
        // the plane from holding a dead observer.
        plane.detachObserver(&counter);
    }

    void projectEntryRoundTrip()
    {
        ElementHandle model = collisiontest::model(QStringLiteral("upper jaw"), meshtest::quad());
        SceneReferencePlane plane(model.get(), QStringLiteral("plane"));
        plane.setPlaneColor(QColor(1, 2, 3));
        plane.setShowNormals(true);
        QString xml;
        {
            QXmlStreamWriter writer(&xml);
            // The surrounding element is written by the test; saveTo adds only its children, just
            // as loadFrom below is called once per child.
            writer.writeStartElement(QStringLiteral("element"));
            bool cancel = false;
            plane.saveTo(&writer, nullptr, cancel);
            writer.writeEndElement();
        }
        // Only the colour and the normals flag were set above; the other flags show their starting
        // values. The model is stored by its name, which is what the loading side has to match.
        QVERIFY(xml.contains(QStringLiteral("<planeColor r=\"1\" g=\"2\" b=\"3\"/><reference elementName=\"upper jaw\"/>"
                                            "<visibleParts grid=\"1\" normalAndDirection=\"1\" normals=\"1\" "
                                            "projectedNormals=\"0\" backProjectedNormals=\"0\" collisionGroups=\"1\" "
                                            "autoGroupCollisionGroupsByColor=\"0\"/>")));

        // Read into a scene whose model comes after the plane: bound when it is added.
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        SceneReferencePlane loaded(nullptr, QString());
        QXmlStreamReader reader(xml);
        reader.readNextStartElement();
        bool abort = false;
        while (reader.readNextStartElement()) {
            loaded.loadFrom(&reader, nullptr, scene.get(), abort);
            // loadFrom may leave the reader on the start tag. Without the skip, the next
            // readNextStartElement would meet this element's own end tag, return false and end the
            // loop before the remaining children.
            if (reader.isStartElement())
                reader.skipCurrentElement();
        }
        // The scene is still empty, so the name cannot be resolved yet. The plane has to remember
        // it until addElement brings in a model of that name.
        QVERIFY(!loaded.getReferenceElement());
        QCOMPARE(loaded.getPlaneColor(), QColor(1, 2, 3));
        QVERIFY(loaded.isShowNormals());
        ElementHandle later = collisiontest::model(QStringLiteral("upper jaw"), meshtest::quad());
        scene->addElement(later);
        QCOMPARE(loaded.getReferenceElement(), later.get());
        // Shows that the late binding also follows moves: the base was at the origin, and 5 along
        // z takes it to (0, 0, 5).
        later->setTransformMatrix(qel::math::Matrix<double, 4, 4>::translation(0, 0, 5));
        QVERIFY(near(loaded.getPlaneBase(), Vector4(0, 0, 5, 1)));
        scene->removeElement(later);
    }

    void hostileEntriesLeaveDefaults()
    {
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        ElementHandle model = collisiontest::model(QStringLiteral("jaw"), meshtest::quad());
        scene->addElement(model);
        SceneReferencePlane loaded(nullptr, QString());
        // Red is above 255 and green below 0, but blue is valid. The colour is refused as a whole:
        // blue stays at its default 230 and does not become 2.
        QXmlStreamReader reader(QStringLiteral("<element><planeColor r=\"300\" g=\"-1\" b=\"2\"/>"
                                               "<reference elementName=\"\"/></element>"));
        reader.readNextStartElement();
        bool abort = false;
        while (reader.readNextStartElement()) {
            loaded.loadFrom(&reader, nullptr, scene.get(), abort);
            if (reader.isStartElement())
                reader.skipCurrentElement();
        }
        QCOMPARE(loaded.getPlaneColor(), QColor(230, 0, 230));
        QVERIFY(!loaded.getReferenceElement());
        scene->removeElement(model);
    }
};

QTEST_MAIN(TestSceneReferencePlane)
#include "tst_scenereferenceplane.moc"
