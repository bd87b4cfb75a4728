/*
 * Runs the project commands in-process on the global scene and checks what they leave behind: the
 * scene, the stored settings, the recent projects menu and the files written. Commands are
 * executed directly or through the helper that treats them like a script line, and events are
 * fired by hand or counted to check how commands and listeners are coupled. The scene, the
 * settings, the event manager and the undo manager are shared by the whole process, so a test
 * first puts the parts it depends on into a known state.
 */
#include "harrowby/ProjectTestSupport.h"

#include "harrowby/ModuleProject.h"
#include "harrowby/ProjectEvents.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/commands/ClearScene.h"
#include "harrowby/commands/SetCompresionRate.h"
#include "harrowby/commands/UpdateProjectMenu.h"
#include "harrowby/commands/UpgradeScene.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/commands/Memento.h"
#include "kernel/main/commands/UndoRedoManager.h"
#include "kernel/main/events/EventHandler.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/SceneTestSupport.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/scene/StructureHolders.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace projecttest;
using namespace qel::commands::project;
using scenetest::TestElement;
namespace projectevents = qel::project::projectevents;

namespace {

// A step with no effect, used only to give the undo manager something to hold.
class NoMemento : public qel::main::Memento
{
public:
    void restore() override {}
    qel::main::Memento *createCounterpart() override { return new NoMemento; }
};

// Counts how often the event fires while action runs. The address of a local serves as the owner
// key, so the unregistering removes this handler and leaves other listeners alone. It has to
// happen before the return because the handler writes to the local count.
int firings(qel::events::EventId id, const std::function<void()> &action)
{
    int count = 0;
    int owner = 0;
    qel::main::EventManager::getInstance()->registerEventFunction(id, [&count](qel::main::Event *) { ++count; }, &owner);
    action();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
    return count;
}

} // namespace

class TestProjectCommands : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;

    // Creates an empty file in the test's folder, or empties an existing one, and returns its full
    // path. The recent projects tests need no more than a file that exists.
    QString touch(const QString &name)
    {
        QFile file(m_Dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot before the tests, so the variable is set before any of them asks
        // for the settings.
        qputenv("QEL_SETTINGS_FILE", m_Dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
    }

    void moduleRegistersCategoryCommandsAndClearsUndo()
    {
        auto *factory = qel::project::ModuleProject::ModuleProjectFactory::getInstance();
        QCOMPARE(factory->getInformationObject()->getName(), QStringLiteral("Project"));
        auto *registry = qel::main::CommandRegistry::getInstance();
        for (const char *name : {"clearscene", "loadproject", "saveproject", "setcompressionrate", "updateprojectmenu",
                                 "upgradescene", "viewprojectsettings"})
            QVERIFY2(registry->contains(QLatin1String(name)), name);

        // The commands above were looked up before this module was created, so they must not
        // depend on it. The event category does: it is there while the module lives and goes with
        // it.
        std::unique_ptr<qel::main::Module> module(factory->createModule());
        QVERIFY(qel::events::EventHandler::getInstance()->isCategoryRegistered(QStringLiteral("Project")));
        auto *undo = qel::main::UndoRedoManager::getInstance();
        // With a step on the stack canUndo() turns true, so its change to false after PROJECT_NEW
        // can only come from the event.
        undo->addMemento(new NoMemento);
        QVERIFY(undo->canUndo());
        qel::main::EventManager::getInstance()->fireEvent(projectevents::PROJECT_NEW);
        QVERIFY(!undo->canUndo());
        // Destroyed here rather than at the end of the scope, so that the removal of the category
        // can be checked.
        module.reset();
        QVERIFY(!qel::events::EventHandler::getInstance()->isCategoryRegistered(QStringLiteral("Project")));
    }

    void clearSceneEmptiesSceneAndSettings()
    {
        fillScene();
        // Neither value is what the checks below expect after clearing, so a reset that is left
        // out shows up.
        qel::scene::GlobalScene::get()->setScaleMode(qel::scene::Scene::SCALE_SMALLEST);
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), 0.5);
        ClearScene clear(false);
        QCOMPARE(firings(projectevents::PROJECT_NEW, [&] { clear.execute(); }), 1);
        const auto scene = qel::scene::GlobalScene::get();
        QVERIFY(scene->isClean());
        QCOMPARE(scene->getScaleMode(), qel::scene::Scene::SCALE_LARGEST);
        QVERIFY(qel::project::ProjectSettings::getInstance()->values().isEmpty());
        // Without a screen "New project" on a changed scene takes the documented answer:
        // the changes are discarded.
        fillScene();
        // fillScene() ends by marking the scene as changed, so this call meets changes that would
        // be lost.
        QVERIFY(ClearScene::confirmClearing());
    }

    void sceneReplacementsWaitForNoComputation()
    {
        // While a trajectory or a search holds the scene, "clearscene" and "loadproject"
        // fail with the reason and the scene stays as it was; afterwards they run.
        fillScene();
        const QStringList before = elementSummary();
        const auto scene = qel::scene::GlobalScene::get();
        // The same command object is refused first and run again at the end, which shows that a
        // refusal does not spoil it for later use.
        ClearScene clear(false);
        std::unique_ptr<qel::main::Command> load(qel::main::CommandRegistry::getInstance()->create(QStringLiteral("loadproject")));
        QVERIFY(load);
        const QString project = touch(QStringLiteral("empty.qelproject"));
        // Between begin and end the scene counts as held by a computation, although none runs
        // here.
        qel::scene::structureholders::beginComputation(*scene);
        QString cleared;
        QString loaded;
        QVERIFY(!run(clear, {}, &cleared));
        QVERIFY(!run(*load, {project}, &loaded));
        qel::scene::structureholders::endComputation(*scene);
        // The reason is compared and not just the failure, because loading an empty file could
        // also fail for a reason of its own.
        for (const QString &error : {cleared, loaded})
            QVERIFY2(error.contains(QStringLiteral("in use by a running computation")), qPrintable(error));
        QCOMPARE(elementSummary(), before);
        QVERIFY(run(clear, {}));
        QVERIFY(scene->isClean());
    }

    // The rows take both ends of the accepted range, 0 and 9, and the nearest values outside it,
    // -1 and 10.
    void compressionRate_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none") << "0" << true;
        QTest::newRow("middle") << "5" << true;
        QTest::newRow("high") << "9" << true;
        QTest::newRow("ten") << "10" << false;
        QTest::newRow("negative") << "-1" << false;
    }

    void compressionRate()
    {
        QFETCH(QString, argument);
        QFETCH(bool, accepted);
        // No row uses 3, so the stored value tells whether the command wrote: argument "5" leaves
        // 5, while the refused "10" leaves 3.
        qelSettings()->setValue(QStringLiteral("settings/compressionrate"), 3);
        SetCompresionRate command;
        QString error;
        // run() fills error only from an exception, so the message expected below also shows that
        // a rate out of range gets past setParameters() and is refused by execute().
        QCOMPARE(run(command, {argument}, &error), accepted);
        QCOMPARE(qelSettings()->value(QStringLiteral("settings/compressionrate")).toInt(), accepted ? argument.toInt() : 3);
        if (!accepted)
            QCOMPARE(error, QStringLiteral("The compression rate can only be between 0 and 9 (inclusive)"));
    }

    // The factor is the smallest usable size divided by the largest: 2 and 8 give 0.25. Zero and
    // NaN do not take part, so 0, 2 and 4 give 2 / 4 = 0.5, and with no usable size the factor is
    // 1.
    void upgradeScalesTranslations_data()
    {
        QTest::addColumn<QVector<double>>("sizes");
        QTest::addColumn<double>("factor");
        QTest::newRow("two sizes") << QVector<double>{2.0, 8.0} << 0.25;
        QTest::newRow("equal sizes") << QVector<double>{4.0, 4.0} << 1.0;
        QTest::newRow("an empty element is ignored") << QVector<double>{0.0, 2.0, 4.0} << 0.5;
        QTest::newRow("a broken size is ignored") << QVector<double>{qQNaN(), 2.0, 4.0} << 0.5;
        QTest::newRow("no usable size") << QVector<double>{0.0} << 1.0;
    }

    void upgradeScalesTranslations()
    {
        QFETCH(QVector<double>, sizes);
        QFETCH(double, factor);
        emptyScene();
        const auto scene = qel::scene::GlobalScene::get();
        QVector<TestElement *> elements;
        for (int i = 0; i < sizes.size(); ++i) {
            auto *element = new TestElement(QStringLiteral("e%1").arg(i));
            element->setHasBox(true);
            element->setHasScaling(true);
            element->setTransformable(true);
            element->setOriginChangeable(true);
            // Half the edge of a cube whose diagonal is the wanted size. For 8 this is about
            // 2.309, the edge is about 4.619, and times the square root of 3 that is 8 again. A
            // NaN size passes through into the box.
            const double s = sizes[i] / 2.0 / std::sqrt(3.0);
            element->setBox(TestElement::Box(TestElement::Vector4(-s, -s, -s, 0), TestElement::Vector4(s, s, s, 0)));
            scene->addElement(element);
            // The third offset is tiny on purpose, to see it flushed to zero.
            element->setTransformMatrix(Matrix::translation(10.0, -4.0, 1e-13));
            elements << element;
        }
        // This mode marks the scene as one still to be upgraded; the upgrade switches it to
        // SCALE_LARGEST.
        scene->setScaleMode(qel::scene::Scene::SCALE_SMALLEST);
        // No row expects a negative factor, so -1 left in place means that the event never came.
        double announced = -1.0;
        int owner = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::scene::RESCALE_DATA,
            [&announced](qel::main::Event *e) { announced = *static_cast<double *>(e->getData()); }, &owner);
        UpgradeScene upgrade;
        upgrade.execute();
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
        QCOMPARE(announced, factor);
        QCOMPARE(scene->getScaleMode(), qel::scene::Scene::SCALE_LARGEST);
        for (TestElement *element : elements) {
            // Only the translation column is scaled: with the factor 0.25 the offsets 10 and -4
            // become 2.5 and -1, and the corner element stays 1.
            const Matrix &m = *element->getTransformMatrix();
            QCOMPARE(m(0, 3), 10.0 * factor);
            QCOMPARE(m(1, 3), -4.0 * factor);
            // QCOMPARE on doubles is relative, so next to 0.0 even 1e-13 would fail; the value has
            // to be exactly zero. This holds for the rows with factor 1 too.
            QCOMPARE(m(2, 3), 0.0); // below the flush threshold
            QCOMPARE(m(3, 3), 1.0);
        }
        // A second run finds the scene up to date and changes nothing.
        announced = -1.0;
        // The first run left the mode at SCALE_LARGEST. Scaling again would shrink the
        // translations a second time.
        QCOMPARE(firings(qel::events::scene::RESCALE_DATA, [&] { upgrade.execute(); }), 0);
    }

    void recentProjects()
    {
        QSettings *settings = qelSettings();
        // Removing the group key also removes the numbered keys below it, so no entry of an
        // earlier test is left.
        settings->remove(QStringLiteral("lastProject"));
        // A stored list with a file that is gone: it drops out when the list is read.
        settings->setValue(QStringLiteral("lastProject/0"), touch(QStringLiteral("kept.qelproject")));
        settings->setValue(QStringLiteral("lastProject/1"), m_Dir.filePath(QStringLiteral("gone.qelproject")));
        UpdateProjectMenu menu;
        QCOMPARE(menu.recentProjects(), QStringList{m_Dir.filePath(QStringLiteral("kept.qelproject"))});

        QStringList names;
        for (int i = 0; i < 9; ++i)
            names << touch(QStringLiteral("p%1.qelproject").arg(i));
        // The menu object is not called between these events and the check, so its list has to
        // follow them by itself. The event carries a pointer to a QString that is not const, hence
        // the copy.
        for (const QString &name : names) {
            QString file = name;
            qel::main::EventManager::getInstance()->fireEvent(projectevents::PROJECT_SAVED, &file);
        }
        // Loading a project that is already listed moves it to the front and adds no second entry.
        QString again = names.at(7);
        qel::main::EventManager::getInstance()->fireEvent(projectevents::PROJECT_LOADED, &again);
        QString foreign = m_Dir.filePath(QStringLiteral("not a project.txt"));
        qel::main::EventManager::getInstance()->fireEvent(projectevents::PROJECT_SAVED, &foreign);

        // The newest comes first and eight are kept. Nine saves give p8 down to p1, pushing out p0
        // and the older kept.qelproject; loading p7 again then puts it before p8. The text file
        // fired last is not taken up.
        const QStringList expected = {names[7], names[8], names[6], names[5], names[4], names[3], names[2], names[1]};
        QCOMPARE(menu.recentProjects(), expected);
        QCOMPARE(UpdateProjectMenu::readList(), expected);
        // No key beyond the list survives to come back later.
        QVERIFY(!settings->contains(QStringLiteral("lastProject/8")));
        // p8 stood second, so once its file is gone a fresh read yields seven names and p6 moves
        // up to index 1.
        QFile::remove(names[8]);
        UpdateProjectMenu reread;
        QCOMPARE(reread.recentProjects().size(), 7);
        QCOMPARE(reread.recentProjects().at(1), names[6]);
    }

    void recentProjectsHoldEachFileOnce_data()
    {
        // Names (relative ones against the test's folder) under which one file is loaded
        // or saved, one after the other.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("relative, then absolute") << QStringList{"same.qelproject", "ABS/same.qelproject"};
        QTest::newRow("absolute, then relative") << QStringList{"ABS/same.qelproject", "same.qelproject"};
        QTest::newRow("with . and ..") << QStringList{"./sub/../same.qelproject", "ABS/sub/./../same.qelproject"};
        QTest::newRow("through a link") << QStringList{"ABS/link.qelproject", "ABS/same.qelproject"};
    }

    void recentProjectsHoldEachFileOnce()
    {
        QFETCH(QStringList, names);
        QSettings *settings = qelSettings();
        settings->remove(QStringLiteral("lastProject"));
        // The expected name is canonical because the temporary folder may itself be reached
        // through a link. The file must exist first, as canonicalFilePath() is empty for a missing
        // one.
        const QString file = QFileInfo(touch(QStringLiteral("same.qelproject"))).canonicalFilePath();
        // The folder must exist for paths through "sub/.." to resolve.
        QVERIFY(QDir(m_Dir.path()).mkpath(QStringLiteral("sub")));
        // QFile::link() does not replace an existing file, so the link from the previous row has
        // to go first.
        QFile::remove(m_Dir.filePath(QStringLiteral("link.qelproject")));
        QVERIFY(QFile::link(file, m_Dir.filePath(QStringLiteral("link.qelproject"))));
        const QString folder = QDir::currentPath();
        // Relative names are resolved against the working directory, so it has to be the test's
        // folder while the events fire. It is restored before the lists are compared, which must
        // then hold without it.
        QVERIFY(QDir::setCurrent(m_Dir.path()));
        UpdateProjectMenu menu;
        for (const QString &name : names) {
            // ABS in a row stands for the test's folder, whose path is known only at run time.
            QString fired = QString(name).replace(QStringLiteral("ABS"), m_Dir.path());
            qel::main::EventManager::getInstance()->fireEvent(projectevents::PROJECT_LOADED, &fired);
        }
        QVERIFY(QDir::setCurrent(folder));
        QCOMPARE(menu.recentProjects(), QStringList{file});
        QCOMPARE(UpdateProjectMenu::readList(), QStringList{file});
    }

    void aStoredRelativeNameIsLeftOut()
    {
        QSettings *settings = qelSettings();
        settings->remove(QStringLiteral("lastProject"));
        const QString file = QFileInfo(touch(QStringLiteral("kept.qelproject"))).canonicalFilePath();
        const QString folder = QDir::currentPath();
        // During the read the relative name leads to a file that exists, so it is not left out for
        // being missing.
        QVERIFY(QDir::setCurrent(m_Dir.path()));
        settings->setValue(QStringLiteral("lastProject/0"), QStringLiteral("kept.qelproject"));
        settings->setValue(QStringLiteral("lastProject/1"), file);
        const QStringList read = UpdateProjectMenu::readList();
        QVERIFY(QDir::setCurrent(folder));
        QCOMPARE(read, QStringList{file});
    }

    void recentProjectsMenuBlock()
    {
        QSettings *settings = qelSettings();
        settings->remove(QStringLiteral("lastProject"));
        settings->setValue(QStringLiteral("lastProject/0"), touch(QStringLiteral("a.qelproject")));
        settings->setValue(QStringLiteral("lastProject/1"), touch(QStringLiteral("b.qelproject")));
        QMainWindow *window = qel::main::Overseer::getInstance()->getMainWindow();
        // The command is never handed this menu and has to find it in the menu bar, so it is added
        // under the translated title.
        QMenu *project = window->menuBar()->addMenu(QObject::tr("Project"));
        project->addAction(QStringLiteral("Load project"));
        project->addSeparator();
        project->addAction(QStringLiteral("Settings"));
        UpdateProjectMenu menu;
        menu.execute();
        menu.execute();
        QStringList texts;
        for (QAction *action : project->actions())
            texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
        const QFontMetrics metrics(project->font());
        // The menu shortens long paths in the middle to 500 pixels. The expected text is cut with
        // the menu's own font, since the length of the temporary path and the font differ between
        // machines.
        auto shown = [&](const char *name) {
            return metrics.elidedText(m_Dir.filePath(QLatin1String(name)), Qt::ElideMiddle, 500);
        };
        // The block follows the menu's own entries, once however often it is rebuilt.
        QCOMPARE(texts, QStringList({QStringLiteral("Load project"), QStringLiteral("|"), QStringLiteral("Settings"),
                                     QStringLiteral("|"), shown("a.qelproject"), shown("b.qelproject")}));
        // Index 5 is b.qelproject, the second project; its shortcut digit 1 is its position in the
        // list counted from 0.
        QCOMPARE(project->actions().at(5)->shortcut(), QKeySequence(QStringLiteral("Shift+Ctrl+1")));
    }

    void programmaticSaveAnnouncesNothing()
    {
        fillScene();
        const QString file = m_Dir.filePath(QStringLiteral("quiet.qelproject"));
        // Built with the file name and false, the save runs without PROJECT_SAVED, the event that
        // would put the file on the recent list.
        Save save(file, false);
        QCOMPARE(firings(projectevents::PROJECT_SAVED, [&] { save.execute(); }), 0);
        ProjectEntries entries;
        QVERIFY(readEntries(file, entries));
        QVERIFY(!entries.order.contains(QStringLiteral("history/savepoints.bin")));
        // The settings close the archive; writeBomb() relies on this order when it inserts its
        // entries before the last one.
        QCOMPARE(entries.order.last(), QStringLiteral("projectsettings.bin"));
    }

    void abortedSaveLeavesNoFile()
    {
        fillScene();
        const QString file = m_Dir.filePath(QStringLiteral("aborted.qelproject"));
        Save save;
        save.abort();
        QString error;
        // abort() before the run is cleared by the run; a save cancelled while it writes:
        int owner = 0;
        // The handlers call abort() from inside execute(), on whichever of the two events comes
        // first, so the request arrives after the run has begun.
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::scene::SCENE_REDRAW, [&save](qel::main::Event *) { save.abort(); }, &owner);
        qel::main::EventManager::getInstance()->registerEventFunction(
            projectevents::PROJECT_SAVING, [&save](qel::main::Event *) { save.abort(); }, &owner);
        QVERIFY(!run(save, {file}, &error));
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);
        // Tells the abort from any other failure, since run() returns false for both.
        QVERIFY2(error.contains(QStringLiteral("aborted")), qPrintable(error));
        QVERIFY(!QFile::exists(file));
        // The pattern also catches a partly written file that has the project's name with another
        // ending.
        QCOMPARE(QDir(m_Dir.path()).entryList({QStringLiteral("aborted*")}, QDir::Files).size(), 0);
    }
};

QTEST_MAIN(TestProjectCommands)
#include "tst_projectcommands.moc"
