/*
 * Checks a registry that maps the name of a kind to a function creating a scene element. The tests
 * share the one instance from getInstance(), so a kind registered by one test stays visible to the
 * next until it is taken out again. Registration is done either by a pair of register and
 * unregister calls or by a Register object whose lifetime bounds the entry. Elements come back as
 * raw pointers, which the tests put into a Handle to own them.
 */
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Logger.h"
#include "ostrel/elements/MultipleElementsSelection.h"
#include "ostrel/elements/SceneCoordinateSystem.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "tests/CapturedLog.h"

#include <QtTest>
#include <memory>

using namespace scenetest;
using qel::scene::SceneElementFactory;

namespace {

// Both creators report the same kind and differ in the name alone, so getName() on the product
// tells which registration answered.
SceneElement *makeFirst() { return new TestElement("First", "FactoryKind"); }
SceneElement *makeSecond() { return new TestElement("Second", "FactoryKind"); }
SceneElement *makeNothing() { return nullptr; }

// Several tests reuse this name, which works because each holds it through a scoped Register and
// leaves it free for the next.
const QString RegisteredKind = QStringLiteral("RegistrarKind");

} // namespace

class TstSceneElementFactory : public QObject
{
    Q_OBJECT

private slots:
    void builtInKindsAreRegistered_data();
    void builtInKindsAreRegistered();
    void secondRegistrationIsRefused();
    void namesAreExact();
    void unknownNameGivesNull();
    void registrarLivesWithItsScope();
    void refusedRegistrarLeavesFirstKind();
    void creatorMayReturnNull();
};

void TstSceneElementFactory::builtInKindsAreRegistered_data()
{
    QTest::addColumn<QString>("typeName");
    QTest::newRow("root") << "Coordinatesystem";
    QTest::newRow("selection node") << "MultipleElementsSelection";
}

void TstSceneElementFactory::builtInKindsAreRegistered()
{
    QFETCH(QString, typeName);
    QVERIFY(SceneElementFactory::getInstance()->isRegistered(typeName));
    Handle made(SceneElementFactory::getInstance()->createElement(typeName));
    QVERIFY(made);
    QCOMPARE(made->getTypeName(), typeName);
}

void TstSceneElementFactory::secondRegistrationIsRefused()
{
    testsupport::CapturedLog log;
    auto *factory = SceneElementFactory::getInstance();

    QVERIFY(factory->registerElement("FactoryKind", &makeFirst));
    // The first creator wins: the refused call must not replace it, hence the product is named
    // "First" and not "Second".
    QVERIFY(!factory->registerElement("FactoryKind", &makeSecond));
    Handle made(factory->createElement("FactoryKind"));
    QCOMPARE(made->getName(), QString("First"));
    QVERIFY(log.sink->contains("'FactoryKind' is already registered as an SceneElementName", qel::log::Misuse));

    // A failed check above returns early and skips this, which leaves the kind registered for the
    // tests that follow.
    QVERIFY(factory->unregisterElement("FactoryKind"));
    QVERIFY(!factory->unregisterElement("FactoryKind"));
    QVERIFY(!factory->isRegistered("FactoryKind"));
}

void TstSceneElementFactory::namesAreExact()
{
    auto *factory = SceneElementFactory::getInstance();
    QVERIFY(factory->isRegistered("Coordinatesystem"));
    QVERIFY(!factory->isRegistered("coordinatesystem"));
    // A trailing blank makes a different name, so lookup neither trims nor folds case.
    QVERIFY(!factory->isRegistered("Coordinatesystem "));
    QVERIFY(!factory->createElement("coordinatesystem"));
}

void TstSceneElementFactory::unknownNameGivesNull()
{
    QVERIFY(!SceneElementFactory::getInstance()->createElement("NoSuchKind"));
    QVERIFY(!SceneElementFactory::getInstance()->createElement(QString()));
}

void TstSceneElementFactory::registrarLivesWithItsScope()
{
    auto *factory = SceneElementFactory::getInstance();
    {
        SceneElementFactory::Register registrar(RegisteredKind, &makeFirst);
        QVERIFY(factory->isRegistered(RegisteredKind));
        Handle made(factory->createElement(RegisteredKind));
        QVERIFY(made);
    }
    QVERIFY(!factory->isRegistered(RegisteredKind));
    QVERIFY(!factory->createElement(RegisteredKind));
}

void TstSceneElementFactory::refusedRegistrarLeavesFirstKind()
{
    auto *factory = SceneElementFactory::getInstance();
    SceneElementFactory::Register first(RegisteredKind, &makeFirst);
    {
        // This registration is refused, and its destructor runs at the brace below. It must not
        // remove the entry, which belongs to the outer registrar.
        SceneElementFactory::Register second(RegisteredKind, &makeSecond);
    }
    QVERIFY(factory->isRegistered(RegisteredKind));
    Handle made(factory->createElement(RegisteredKind));
    QCOMPARE(made->getName(), QString("First"));
}

void TstSceneElementFactory::creatorMayReturnNull()
{
    SceneElementFactory::Register registrar(RegisteredKind, &makeNothing);
    // Being registered says that a creator is known, not that it delivers, so callers have to
    // check the result for null as well.
    QVERIFY(SceneElementFactory::getInstance()->isRegistered(RegisteredKind));
    QVERIFY(!SceneElementFactory::getInstance()->createElement(RegisteredKind));
}

// Runs with a QCoreApplication, so no display is needed. The .moc include supplies the meta-object
// code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TstSceneElementFactory)
#include "tst_sceneelementfactory.moc"
