/*
 * Exercises a group that moves several models as one and keeps a radius and a stepping for each of
 * them. Most tests start from GroupScene, two cubes four units apart, then change the group or a
 * member and compare poses, map entries or colours. The XML tests depend on the scene given to the
 * loader, because entries name their models by reference and may have to wait until such a model
 * is added. Broken input has to end in an exception that names the faulty entry and leaves the
 * group without values.
 */
#include "tests/ostrel/ElementXmlRoundTrip.h"
#include "tests/ostrel/RenderTestSupport.h"
#include "tests/ostrel/SceneTestSupport.h"
#include "kernel/util/Exception.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/elements/SceneTrajectoryGroup.h"

#include <QtTest>
#include <cstring>

using namespace qel::scene::trajectory;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
using Handle = SceneElement::Handle;
using Matrix = SceneElement::Matrix;
using Info = SceneTrajectoryGroup::ProperMotionInfo;

namespace {

// The tolerance is absolute, which suits poses of a few units. It allows for rounding in matrix
// products, so it is no test for an exact round trip.
bool near(const Matrix &a, const Matrix &b)
{
    for (int i = 0; i < 16; ++i)
        if (std::abs(a[i] - b[i]) > 1e-12)
            return false;
    return true;
}

// QCOMPARE lets doubles differ by a small relative amount, which would hide a lost last digit.
// Comparing the bytes does not.
bool bitEqual(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

// A scene holding a group of two unit cubes, "a" at the origin and "b" at (4, 0, 0).
struct GroupScene
{
    // The members are initialised in order of declaration before this body runs, so scene, group
    // and cubes already exist here. "b" is moved after it joined the group, so the group's box and
    // place are out of date until updateBoundingBox() is called.
    GroupScene()
    {
        scene->addElement(group);
        for (SceneVCGModel *m : {a, b}) {
            scene->addElement(m);
            group->addChild(m, true);
        }
        rendertest::moveTo(b, 4, 0, 0);
        group->updateBoundingBox();
    }
    // The scene is held by a smart pointer, the rest by plain pointers. Those are meant for use
    // while the fixture lives and are not deleted by it.
    qel::util::VyrPointer<qel::scene::Scene> scene{new qel::scene::Scene()};
    SceneTrajectoryGroup *group = new SceneTrajectoryGroup();
    SceneVCGModel *a = rendertest::cube(QStringLiteral("a"), Qt::white);
    SceneVCGModel *b = rendertest::cube(QStringLiteral("b"), Qt::white);
};

// Gives the body the outer element the loader expects, so a test spells out only the entries it is
// about.
QByteArray groupXml(const QByteArray &body)
{
    return "<element type=\"Trajectorygroup\">" + body + "</element>";
}

} // namespace

class TestTrajectoryGroup : public QObject
{
    Q_OBJECT

private slots:
    void registered()
    {
        // Registration happens outside this test, so being listed as a collision type and being
        // known to the factory are both checked without any setup.
        QVERIFY(SceneTrajectoryGroup::m_Registered);
        QVERIFY(qel::collision::CollisionTypes::getInstance()->getAdditionalCollisionTypes().contains(
            SceneTrajectoryGroup::TypeName));
        Handle g(qel::scene::SceneElementFactory::getInstance()->createElement(QStringLiteral("Trajectorygroup")));
        QCOMPARE(g->getTypeName(), QStringLiteral("Trajectorygroup"));
    }

    void emptyGroup()
    {
        qel::util::VyrPointer<SceneTrajectoryGroup> g(new SceneTrajectoryGroup());
        QVERIFY(g->getProperMotionMap().empty());
        QVERIFY(g->getVCGModelPartSet()->empty());
        qel::collision::ElementMatrixMap preview;
        g->modifyToCompleteTransformMatrix(Matrix::translation(1, 2, 3), preview);
        QCOMPARE(preview.size(), std::size_t(1));
        g->updateBoundingBox();
        // Without members there is no centre to move to, so the update must leave the pose alone.
        QVERIFY(g->getTransformMatrix()->isIdentity());
    }

    void membersAndDefaults()
    {
        GroupScene s;
        auto &map = s.group->getProperMotionMap();
        QCOMPARE(map.size(), std::size_t(2));
        // The defaults are 0.2 and 0.05 in single precision, widened to double. That is where the
        // extra digits come from, and plain 0.2 would be a different number.
        QCOMPARE(map.at(s.a).radius, 0.20000000298023224);
        QCOMPARE(map.at(s.a).stepping, 0.05000000074505806);
        // Creation order, not address order.
        QCOMPARE(map.begin()->first.element, static_cast<const SceneElement *>(s.a));
        QCOMPARE(s.group->getVCGModelPartSet()->size(), std::size_t(2));
        // A model below a parent-node child gets an entry but is no member.
        auto *holder = new scenetest::TestElement(QStringLiteral("holder"));
        // The parent-node flag is what the case depends on: the nested model is found for the map,
        // which grows to three entries, while the part set stays at two.
        holder->setParentNode(true);
        SceneVCGModel *nested = rendertest::cube(QStringLiteral("nested"), Qt::white);
        holder->addChild(nested, true);
        s.group->addChild(holder, true);
        QCOMPARE(s.group->getProperMotionMap().count(nested), std::size_t(1));
        QCOMPARE(s.group->getVCGModelPartSet()->size(), std::size_t(2));
        // Leaving the group drops the model's entry at once, without a separate update.
        s.group->removeChild(s.b);
        QCOMPARE(s.group->getProperMotionMap().count(s.b), std::size_t(0));
    }

    void placedAtTheCentreOfItsMembers()
    {
        GroupScene s;
        // The cubes sit at x = 0 and x = 4, so the centre is (0 + 4) / 2 = 2.
        QVERIFY(near(*s.group->getTransformMatrix(), Matrix::translation(2, 0, 0)));
        const auto &box = s.group->getBoundingBox(false);
        // This box is in the group's own coordinates. The group stands at the centre of its
        // members, so the box's centre has to be the origin, with a fourth component of exactly 1.
        QVERIFY(std::abs(box.getCenter()[0]) < 1e-12 && box.getCenter()[3] == 1.0);
        // The members span 4 units plus one (scaled) cube.
        const double cube = s.a->getBoundingBox(true).getSize()[0];
        QVERIFY2(std::abs(box.getSize()[0] - (4.0 + cube)) < 1e-9, qPrintable(box.getSize().toString()));
    }

    void setTransformKeepsRelativePoses()
    {
        GroupScene s;
        // The group stood at (2, 0, 0), so this is a move by 3 along y. Each member gets the same
        // shift and "b" stays 4 units from "a".
        s.group->setTransformMatrix(Matrix::translation(2, 3, 0));
        QVERIFY(near(*s.a->getTransformMatrix(), Matrix::translation(0, 3, 0)));
        QVERIFY(near(*s.b->getTransformMatrix(), Matrix::translation(4, 3, 0)));
    }

    void previewMatchesTheDrawnPose()
    {
        GroupScene s;
        // A member whose origin is not the identity: the preview must include it.
        s.b->setOriginPosition(0.5, 0.25, 0);
        const Matrix target = Matrix::translation(2, 1, 0) * rendertest_rotation();
        qel::collision::ElementMatrixMap preview;
        // The preview must be computed before the group is moved. Afterwards the members would
        // already stand at the target, and a preview that moved nothing would pass as well.
        s.group->modifyToCompleteTransformMatrix(target, preview);
        s.group->setTransformMatrix(target);
        QVERIFY(near(preview.at(Handle(s.b)), s.b->getCompleteTransformMatrix()));
        QVERIFY(near(preview.at(Handle(s.a)), s.a->getCompleteTransformMatrix()));
    }

    // Adding a matrix applies a movement, where setTransformMatrix() names a target. The group's
    // own centre at x = 2 therefore must not show up in the result: "b" keeps x = 4 and only gains
    // z = 1.
    void incrementalMoveMovesEveryTransformableChild()
    {
        GroupScene s;
        *s.group += Matrix::translation(0, 0, 1);
        QVERIFY(near(*s.a->getTransformMatrix(), Matrix::translation(0, 0, 1)));
        QVERIFY(near(*s.b->getTransformMatrix(), Matrix::translation(4, 0, 1)));
    }

    void xmlRoundTripIsBitExact()
    {
        GroupScene s;
        // This value has more digits than single precision holds. After loading it is expected as
        // 0.12345679104328156, the nearest single-precision number, so the first round trip
        // changes it.
        s.group->getProperMotionMap()[s.a].radius = 0.123456789;
        s.group->setSettingsPropagationEnabled(true);
        const QByteArray xml = scenetest::elementXml(s.group);
        QVERIFY(xml.contains("<propagation>1</propagation>"));
        QVERIFY(xml.contains("ref=\"b\" radius=\"0.2000000029802322\" stepping=\"0.05000000074505806\""));
        // The scene is needed to turn the references "a" and "b" back into models. The loaded
        // group has no children of its own here, so its entries come from the XML alone.
        Handle loaded(scenetest::elementFromXml(xml, SceneTrajectoryGroup::TypeName, s.scene.get()));
        auto *group = static_cast<SceneTrajectoryGroup *>(loaded.get());
        QVERIFY(group->isSettingsPropagationEnabled());
        QVERIFY(bitEqual(group->getProperMotionMap().at(s.a).radius, 0.12345679104328156));
        QVERIFY(bitEqual(group->getProperMotionMap().at(s.b).stepping, 0.05000000074505806));
        // From then on saving and loading changes nothing.
        const QByteArray again = scenetest::elementXml(group);
        // The radius has already been rounded once, so rounding it again gives the same number and
        // the two texts must agree.
        Handle reloaded(scenetest::elementFromXml(again, SceneTrajectoryGroup::TypeName, s.scene.get()));
        QCOMPARE(scenetest::elementXml(reloaded.get()), again);
    }

    void valuesWaitForModelsAddedLater()
    {
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        // Neither model exists yet, so the group has to remember both entries by name.
        Handle loaded(scenetest::elementFromXml(
            groupXml("<propermotions><propermotion ref=\"late\" radius=\"0.5\" stepping=\"0.25\"/>"
                     "<propermotion ref=\"member\" radius=\"0.75\" stepping=\"0.25\"/></propermotions>"),
            SceneTrajectoryGroup::TypeName, scene.get()));
        auto *group = static_cast<SceneTrajectoryGroup *>(loaded.get());
        // As the project loader does: the member becomes a child before it joins the scene;
        // the stored values must not give way to the child's default.
        SceneVCGModel *member = rendertest::cube(QStringLiteral("member"), Qt::white);
        group->addChild(member, true);
        SceneVCGModel *late = rendertest::cube(QStringLiteral("late"), Qt::white);
        scene->addElement(late);
        scene->addElement(member);
        QCOMPARE(group->getProperMotionMap().at(late).radius, 0.5);
        QCOMPARE(group->getProperMotionMap().at(member).radius, 0.75);
        // Values set after loading are never overwritten by the stored ones.
        group->getProperMotionMap()[late].radius = 0.125;
        // From here on the pointer late is no longer used, since the scene may have held the last
        // reference. The one entry left in the map belongs to "member".
        scene->removeElement(late);
        // An element that left the scene leaves the map (saving would read its name).
        QCOMPARE(group->getProperMotionMap().size(), std::size_t(1));
        QVERIFY(!scenetest::elementXml(group).contains("ref=\"late\""));
        // The stored value was used up by the first model called "late". Another of the same name
        // gets no entry, and neither the 0.5 from the XML nor the later 0.125 comes back.
        SceneVCGModel *again = rendertest::cube(QStringLiteral("late"), Qt::white);
        scene->addElement(again);
        QCOMPARE(group->getProperMotionMap().count(again), std::size_t(0));
    }

    // Each row pairs a broken entry with the attribute the exception has to name. "nan" and "inf"
    // read as valid doubles in Qt, so refusing them takes a check for finite values on top of a
    // successful conversion.
    void brokenEntriesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("NaN radius") << QByteArray("<propermotion ref=\"a\" radius=\"nan\" stepping=\"0.1\"/>") << "\"radius\"";
        QTest::newRow("infinite stepping") << QByteArray("<propermotion ref=\"a\" radius=\"1\" stepping=\"inf\"/>") << "\"stepping\"";
        QTest::newRow("missing stepping") << QByteArray("<propermotion ref=\"a\" radius=\"1\"/>") << "\"stepping\"";
        QTest::newRow("negative radius") << QByteArray("<propermotion ref=\"a\" radius=\"-1\" stepping=\"0.1\"/>") << "\"radius\"";
        QTest::newRow("text radius") << QByteArray("<propermotion ref=\"a\" radius=\"wide\" stepping=\"0.1\"/>") << "\"radius\"";
        QTest::newRow("no ref") << QByteArray("<propermotion radius=\"1\" stepping=\"0.1\"/>") << "\"ref\"";
    }

    void brokenEntriesAreRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        GroupScene s;
        // Loaded by hand instead of through the helper, because the group has to survive the
        // exception to be looked at afterwards.
        qel::util::VyrPointer<SceneTrajectoryGroup> group(new SceneTrajectoryGroup());
        // A good entry before the broken one is not kept either.
        const QByteArray xml = groupXml("<propermotions><propermotion ref=\"b\" radius=\"0.5\" stepping=\"0.5\"/>" + body
                                        + "</propermotions>");
        QXmlStreamReader reader(xml);
        bool abort = false, refused = false;
        try {
            while (!reader.atEnd()) {
                reader.readNext();
                // The outer element is passed over; any other start tag the loop meets goes to the
                // group. The reader is shared, so what loadFrom() consumes is not seen again here.
                if (reader.isStartElement() && reader.name() != QLatin1String("element"))
                    group->loadFrom(&reader, nullptr, s.scene.get(), abort);
            }
        } catch (const qel::Exception &e) {
            refused = QString(e.what()).contains(message);
        }
        QVERIFY(refused);
        // Loading is all or nothing: the valid entry for "b" comes first, yet it must not be in
        // the map once the second entry was refused.
        QVERIFY(group->getProperMotionMap().empty());
    }

    void brokenPropagationIsRefused()
    {
        bool refused = false;
        try {
            // The flag is saved as a number, as in <propagation>1</propagation>, so a word is an
            // error and not simply false.
            Handle loaded(scenetest::elementFromXml(groupXml("<propagation>on</propagation>"), SceneTrajectoryGroup::TypeName));
        } catch (const qel::Exception &e) {
            refused = QString(e.what()).contains(QLatin1String("\"propagation\""));
        }
        QVERIFY(refused);
    }

    void settingsPropagation()
    {
        GroupScene s;
        SceneVCGModel::Settings red = *s.a->getSettings();
        red.modelColor = Qt::red;
        s.a->setSettings(&red);
        QVERIFY(s.b->getModelColor() != QColor(Qt::red)); // off: nothing copied
        // Switching on copies the settings right away, without waiting for the next change. "a" is
        // the source because it is the group's first model.
        s.group->setSettingsPropagationEnabled(true);
        QCOMPARE(s.b->getModelColor(), QColor(Qt::red));
        // A property change of the source reaches the others.
        red.modelColor = Qt::green;
        s.a->setSettings(&red);
        s.a->triggerPropertyChange();
        QCOMPARE(s.b->getModelColor(), QColor(Qt::green));
        // Removing the source hands the role (and the observer) to the first remaining model.
        SceneVCGModel *c = rendertest::cube(QStringLiteral("c"), Qt::white);
        // "c" joins before "a" leaves, so that two models remain: "b" becomes the source and "c"
        // shows whether the copy arrives. With "b" alone there would be nobody to receive it.
        s.group->addChild(c, true);
        s.group->removeChild(s.a);
        SceneVCGModel::Settings blue = *s.b->getSettings();
        blue.modelColor = Qt::blue;
        s.b->setSettings(&blue);
        s.b->triggerPropertyChange();
        QCOMPARE(c->getModelColor(), QColor(Qt::blue));
    }

    void nestedGroupsFollowVisibility()
    {
        GroupScene s;
        auto *inner = new SceneTrajectoryGroup();
        // The inner group is empty, so its own flag is checked, next to that of a plain model.
        s.group->addChild(inner, true);
        s.group->setVisible(false);
        QVERIFY(!inner->isVisible() && !s.a->isVisible());
    }

private:
    static Matrix rendertest_rotation()
    {
        Matrix r = Matrix::identity();
        // The angle is neither zero nor a right angle, so x and y mix, and a wrong order of the
        // matrix factors shows up in the comparison.
        r.setRotation(qel::math::Vector<double, 3>(0, 0, 1), 0.7);
        return r;
    }
};

QTEST_MAIN(TestTrajectoryGroup)
#include "tst_trajectorygroup.moc"
