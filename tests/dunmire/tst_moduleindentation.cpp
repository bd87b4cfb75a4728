// The indentation module's entry: what loading the library registers, and the job store
// the module's start-up makes and its end takes away again.

#include "dunmire/ModuleIndentation.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QFile>
#include <QtTest>

#include <memory>

using qel::indentation::GridManager;
using qel::indentation::ModuleIndentation;

// The first test looks at what is there from loading alone, before the second one has made a
// module or a job store. Their order matters for that reason.
class TestModuleIndentation : public QObject
{
    Q_OBJECT

private slots:
    void loadingRegistersEventsElementKindsAndCommands()
    {
        for (const char *name : {"GRIDJOB_DONE", "POSITION_CALCULATION_STARTED", "POSITION_CALCULATION_FINISHED",
                                 "POSITION_CALCULATION_UNKNOWN", "POSITION_CURRENT"})
            QVERIFY2(qel::events::EventHandler::getInstance()->findEvent(QStringLiteral("Indentation"), QString::fromLatin1(name)),
                     name);
        for (const char *kind : {"SceneGrid", "SceneGridInfo", "SceneIndentationPlane"})
            QVERIFY2(qel::scene::SceneElementFactory::getInstance()->isRegistered(QString::fromLatin1(kind)), kind);
        // The lines are interpreted but the commands aren't executed: a non-null result shows that
        // something builds a command for that line.
        for (const char *line : {"addindentationplane()", "setindentationsettings(1,50)"}) {
            const std::unique_ptr<qel::main::Command> command(
                qel::main::SimpleCommandInterpreter::interpret(QString::fromLatin1(line)));
            QVERIFY2(command, line);
        }
        // The project commands are built by the job store only.
        QVERIFY(!qel::main::SimpleCommandInterpreter::interpret(QStringLiteral("indentationsave()")));
    }

    void theModuleOwnsTheJobStore()
    {
        auto *factory = getFactory();
        QVERIFY(factory);
        QCOMPARE(factory->getInformationObject()->getName(), QStringLiteral("Indentation"));
        QVERIFY(QFile::exists(factory->getInformationObject()->getIconPath()));
        // The ":/" prefix names a Qt resource, so this checks that the image is compiled in and
        // not that it lies on disk.
        QVERIFY(QFile::exists(QStringLiteral(":/dunmire/image/plane.png")));
        std::unique_ptr<qel::main::Module> module(factory->createModule());
        // The event type must be known to the manager once the module is created, before its
        // start-up actions run.
        QVERIFY(qel::main::EventManager::getInstance()->isEventTypeRegistered(
            qel::events::EventHandler::getInstance()->findEvent(QStringLiteral("Indentation"), QStringLiteral("GRIDJOB_DONE"))));
        // Creating the module doesn't make the store yet; doStartupActions() does.
        QVERIFY(!GridManager::exists());
        QStringList status;
        module->doStartupActions([&status](const QString &text) { status << text; });
        // Exactly one status message is expected, compared letter for letter.
        QCOMPARE(status, QStringList{QStringLiteral("Initializing identation module")});
        QVERIFY(GridManager::exists());
        // Destroying the module takes the store away. It happens before recycleFactory(), so no
        // module is left when its factory is recycled.
        module.reset();
        QVERIFY(!GridManager::exists());
        recycleFactory();
    }
};

QTEST_MAIN(TestModuleIndentation)
#include "tst_moduleindentation.moc"
