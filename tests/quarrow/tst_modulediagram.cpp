/*
 * Checks the diagram module from outside: its life from factory to destruction, the script names
 * of its commands and the resources built into the program. The module registers an event category
 * and owns the document store, and both have to go when it is destroyed. The tests for commands
 * and resources create no module and do not depend on the first one.
 */
#include "quarrow/ModuleDiagram.h"

#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/modules/InformationObject.h"
#include "quarrow/report/documents/DocumentManager.h"

#include <QFile>
#include <QPointer>
#include <QtTest>

using qel::diagram::ModuleDiagram;
using qel::diagram::report::DocumentManager;

class TestModuleDiagram : public QObject
{
    Q_OBJECT
private slots:
    // The factory is a single object, so both calls give the same pointer. The category is there
    // as soon as the module is created, before its startup actions run.
    void moduleLivesWithItsCategoryAndStore()
    {
        qel::main::ModuleFactory *factory = getFactory();
        QCOMPARE(factory, getFactory());
        QCOMPARE(factory->getInformationObject()->getName(), QStringLiteral("Diagram"));
        auto *handler = qel::events::EventHandler::getInstance();
        std::unique_ptr<qel::main::Module> module(factory->createModule());
        QVERIFY(handler->isCategoryRegistered(QStringLiteral("Diagram")));
        QVERIFY(module->getGUIDescriptions().at(1).contains(QStringLiteral("Diagram")));
        module->doStartupActions([](const QString &) {});
        // A QPointer turns null when its object is deleted, so the last check can tell that the
        // store went with the module. Calling getInstance again could simply make a new one.
        const QPointer<DocumentManager> store(DocumentManager::getInstance());
        module.reset();
        QVERIFY(!handler->isCategoryRegistered(QStringLiteral("Diagram")));
        QVERIFY(!store);
    }

    // The nine commands of the module are known by their script names.
    void commandsAreRegistered()
    {
        auto *registry = qel::main::CommandRegistry::getInstance();
        // The registry is asked for names only after it has been resolved.
        registry->resolve();
        for (const char *name : {"addreferenceplane", "creatediagram", "createdocument", "createreport",
                                 "setautomatedreports", "setcollisionreport", "setdipdirectionstyle",
                                 "showangledirection", "showdocumentmanager"})
            QVERIFY2(registry->contains(QLatin1String(name)), name);
    }

    void resourcesAreThere()
    {
        for (const char *name : {":/quarrow/image/createreport.png", ":/quarrow/image/document.png",
                                 ":/quarrow/image/viewmag+.png", ":/quarrow/schema/report01.xsd",
                                 ":/quarrow/scripts/pagecounter.qjs"})
            QVERIFY2(QFile::exists(QLatin1String(name)), name);
        // A file can exist and still be unreadable as an image, so one of them is decoded as well.
        QVERIFY(!QImage(QStringLiteral(":/quarrow/image/createreport.png")).isNull());
    }
};

QTEST_MAIN(TestModuleDiagram)
#include "tst_modulediagram.moc"
