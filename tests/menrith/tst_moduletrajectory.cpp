// The trajectory module's entry: what loading the library registers, and the controller
// the module's start-up makes and its end takes away again.

#include "kernel/main/events/EventHandler.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/handler/CollisionTypes.h"
#include "menrith/ModuleTrajectory.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "ostrel/scene/SceneElementFactory.h"

#include <QFile>
#include <QtTest>

#include <memory>

using qel::trajectory::ModuleTrajectory;
using qel::trajectory::TrajectoryHandler;

// Qt Test runs the slots in the order they are declared. The second one recycles the factory and
// destroys the collision handler at its end, so a slot added after it can't count on either being
// as loading left it.
class TestModuleTrajectory : public QObject
{
    Q_OBJECT

private slots:
    // No module is created in this slot, so whatever it finds was registered without one.
    void loadingRegistersEventsAndElementKinds()
    {
        for (const char *name : {"ADVANCEDPATH_AVAILABLE", "ADVANCEDPOINTS_CHANGED", "ADVANCEDPOSITION_CHANGED",
                                 "MODE_CHANGED", "PATH_AVAILABLE", "PATH_CALCULATION_STARTED", "POINTS_CHANGED",
                                 "POSITION_CHANGED", "PROPERMOTIONMAP_CHANGED", "SYNC_CHANGED"})
            QVERIFY2(qel::events::EventHandler::getInstance()->findEvent(QStringLiteral("Trajectory"),
                                                                        QString::fromLatin1(name)),
                     name);
        // An element is saved with its type name and created again from that name, so a renamed
        // kind would no longer be found when an older entry is read.
        for (const char *kind : {"ScenePath", "ScenePathPoint", "Trajectorygroup", "SceneTrajectoryPath",
                                 "SceneTriangle", "SceneTriangleManipulator", "SceneTrianglePath",
                                 "SceneTriangleTrajectoryPath"})
            QVERIFY2(qel::scene::SceneElementFactory::getInstance()->isRegistered(QString::fromLatin1(kind)), kind);
        QVERIFY(qel::collision::CollisionTypes::getInstance()->getAdditionalCollisionTypes().contains(QStringLiteral("Trajectorygroup")));
    }

    // The controller's life follows the module's: absent after createModule, present after
    // doStartupActions, gone once the module is deleted.
    void theModuleOwnsTheController()
    {
        auto *factory = getFactory();
        QVERIFY(factory);
        QCOMPARE(factory->getInformationObject()->getName(), QStringLiteral("Trajectory"));
        QVERIFY(QFile::exists(factory->getInformationObject()->getIconPath()));
        // The caller owns the module that createModule returns; the unique_ptr lets the test
        // choose the moment it ends.
        std::unique_ptr<qel::main::Module> module(factory->createModule());
        QVERIFY(!TrajectoryHandler::existingInstance());
        QStringList status;
        module->doStartupActions([&status](const QString &text) { status << text; });
        QCOMPARE(status, QStringList{QStringLiteral("Initializing trajectory")});
        QVERIFY(TrajectoryHandler::existingInstance());
        module.reset();
        QVERIFY(!TrajectoryHandler::existingInstance());
        // Comes after module.reset(), so the module is gone before its factory is recycled; the
        // factory pointer is not used from here on.
        recycleFactory();
        qel::collision::Handler::destroyInstance();
    }
};

QTEST_MAIN(TestModuleTrajectory)
#include "tst_moduletrajectory.moc"
