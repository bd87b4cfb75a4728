// The collision module's entry in a widget program: its start-up files "Select collision"
// with the scene's exclusive selection modes, and its actions show their pictures.

#include "kestovar/ModuleCollision.h"

#include "kernel/main/commands/Command.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/commands/SetSelectionMode.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QPixmap>
#include <QtTest>

#include <memory>

namespace {

QAction *firstAction(const char *scriptName)
{
    qel::main::Command *command = qel::main::CommandRegistry::getInstance()->getCommand(QString::fromLatin1(scriptName));
    if (!command || command->getCommandGUIDescriptors().empty())
        return nullptr;
    return command->getCommandGUIDescriptors().front()->getQAction();
}

} // namespace

class TestModuleCollision : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As in the program: the factory (which opens the resources) before the commands.
        QVERIFY(getFactory());
        qel::main::CommandRegistry::getInstance()->resolve();
    }
    void cleanupTestCase() { qel::collision::Handler::destroyInstance(); }

    void selectCollisionIsOneOfTheSelectionModes()
    {
        // Regression: "Select collision" stood beside the exclusive selection modes, so it
        // and "(Un-)Select face" were checked at the same time.
        auto *modes = dynamic_cast<qel::commands::scene::SetSelectionMode *>(
            qel::main::CommandRegistry::getInstance()->getCommand(QStringLiteral("setselectionmode")));
        QVERIFY(modes && modes->getActionGroup());
        QAction *face = nullptr;
        for (QAction *action : modes->getActionGroup()->actions())
            if (action->text() == QStringLiteral("(Un-)Select face"))
                face = action;
        QVERIFY(face);
        QAction *collision = firstAction("selectcollision");
        QVERIFY(collision);

        qel::main::ModuleFactory *factory = getFactory();
        std::unique_ptr<qel::main::Module> module(factory->createModule());
        module->doStartupActions([](const QString &) {});
        QCOMPARE(collision->actionGroup(), modes->getActionGroup());
        face->setChecked(true);
        collision->setChecked(true);
        QVERIFY(!face->isChecked());
        face->setChecked(true);
        QVERIFY(!collision->isChecked());
        module.reset();
    }

    void everyActionShowsItsPicture_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *name : {"selectcollision", "hidecollision", "deletefacesfromtimesteps", "showcollisionviewer",
                                 "deletetimesteps", "activatecollision"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void everyActionShowsItsPicture()
    {
        // Regression: three buttons were blank, their pictures missing from the resources.
        QFETCH(QString, command);
        qel::main::Command *primary = qel::main::CommandRegistry::getInstance()->getCommand(command);
        QVERIFY(primary);
        QVERIFY(!primary->getCommandGUIDescriptors().empty());
        for (qel::main::CommandGUIDescriptor *descriptor : primary->getCommandGUIDescriptors())
            QVERIFY2(!descriptor->getIcon().pixmap(16, 16).isNull(), qPrintable(descriptor->getText()));
    }
};

QTEST_MAIN(TestModuleCollision)
#include "tst_modulecollision.moc"
