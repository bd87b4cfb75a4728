#include "ProgramFixture.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/StructureHolders.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <thread>

using namespace programtest;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

QString projectName()
{
    return qel::main::Overseer::getInstance()->getProjectName();
}

void idle()
{
    QVERIFY(programtest::waitUntilIdle(60000));
}

/// Loads the lower sample jaw as the user does (Ctrl+L, the dialog, Open).
void loadJaw()
{
    chooseInLoadDialog({QStringLiteral("lower-jaw.ply")});
    menuAction(QStringLiteral("Load model"))->trigger();
    idle();
}

/// Cancels the next file dialog.
void cancelFileDialog()
{
    whenDialogShows<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
}

/// Every modal dialog that shows while this lives is noted and closed.
class UnexpectedDialogs
{
public:
    UnexpectedDialogs()
    {
        m_Timer.setInterval(20);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                m_Titles << modal->windowTitle();
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
            }
        });
        m_Timer.start();
    }
    QStringList titles() const { return m_Titles; }

private:
    QTimer m_Timer;
    QStringList m_Titles;
};

QDateTime modified(const QString &fileName)
{
    return QFileInfo(fileName).lastModified();
}

} // namespace

/// Project files the way a user handles them: the Project menu's entries and shortcuts.
class TestProgramProject : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

    QString project(const QString &name) { return m_Dir.filePath(name + QStringLiteral(".qelproject")); }

    /// Loads a jaw and saves it under the name as "Save project as" does once its dialog
    /// has a name.
    void loadAndSaveAs(const QString &fileName)
    {
        loadJaw();
        qel::main::Overseer::getInstance()->executeNativeCommand(
            QStringLiteral("saveproject(%1)").arg(qel::main::ScriptLine::quote(fileName)));
        idle();
        QTRY_VERIFY(QFileInfo::exists(fileName));
    }

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
    }

    void cleanupTestCase()
    {
        stopProgram();
    }

    void menuEntriesThatChangeTheSceneAreRefusedWhileAComputationRuns()
    {
        // While a trajectory or a search holds the scene, "New project" is disabled, and
        // an entry that stays enabled fails with the reason on the console; the scene
        // keeps its elements. Once the computation has ended the entry runs.
        const auto lights = [] { return scene()->getSceneElementsOfType(QStringLiteral("Lightsource")).size(); };
        const size_t before = lights();
        qel::scene::structureholders::beginComputation(*scene());
        QVERIFY(!menuAction(QStringLiteral("New project"))->isEnabled());
        const int console = consoleLineCount();
        menuAction(QStringLiteral("Add light source"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(consoleLines(console).join(QLatin1Char('\n')).contains(QStringLiteral(
                                     "The command 'addlightsource' failed: The scene is in use by a running computation")),
                                 30000);
        idle();
        QCOMPARE(lights(), before);
        qel::scene::structureholders::endComputation(*scene());
        QVERIFY(menuAction(QStringLiteral("New project"))->isEnabled());
        menuAction(QStringLiteral("Add light source"))->trigger();
        QTRY_COMPARE(lights(), before + 1);
    }

    void init()
    {
        // A new project without questions.
        scene()->setChanged(false);
        menuAction(QStringLiteral("New project"))->trigger();
        QTRY_VERIFY(scene()->isClean());
        idle();
        QTRY_VERIFY(projectName().isEmpty());
    }

    // "Save project" after "Save as" (and after a load) writes the same file again at once:
    // no box, no dialog, the title keeps the name.
    void saveWritesTheOpenProjectInPlace()
    {
        const QString file = project(QStringLiteral("inplace"));
        loadAndSaveAs(file);
        QCOMPARE(projectName(), QStringLiteral("inplace"));
        for (int round = 0; round < 2; ++round) {
            const QDateTime before = modified(file);
            QTest::qWait(1100); // file times have one-second steps on some file systems
            UnexpectedDialogs dialogs;
            QAction *save = menuAction(QStringLiteral("Save project"));
            QVERIFY(save && save->isEnabled());
            QCOMPARE(save->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
            save->trigger();
            idle();
            QTRY_VERIFY(modified(file) > before);
            QCOMPARE(dialogs.titles(), QStringList());
            QCOMPARE(projectName(), QStringLiteral("inplace"));
            // The same after loading the project.
            qel::main::Overseer::getInstance()->executeNativeCommand(
                QStringLiteral("loadproject(%1)").arg(qel::main::ScriptLine::quote(file)));
            idle();
        }
    }

    // A cancelled "Save as" dialog and a save that fails leave the project's file and name.
    void cancelledOrFailedSaveKeepsTheProjectFile()
    {
        const QString file = project(QStringLiteral("kept"));
        loadAndSaveAs(file);
        cancelFileDialog();
        menuAction(QStringLiteral("Save project as"))->trigger();
        idle();
        QCOMPARE(projectName(), QStringLiteral("kept"));
        const QString nowhere = m_Dir.filePath(QStringLiteral("missing/folder/other.qelproject"));
        qel::main::Overseer::getInstance()->executeNativeCommand(
            QStringLiteral("saveproject(%1)").arg(qel::main::ScriptLine::quote(nowhere)));
        idle();
        QVERIFY(!QFileInfo::exists(nowhere));
        QCOMPARE(projectName(), QStringLiteral("kept"));
        const QDateTime before = modified(file);
        QTest::qWait(1100);
        UnexpectedDialogs dialogs;
        menuAction(QStringLiteral("Save project"))->trigger();
        idle();
        QTRY_VERIFY(modified(file) > before);
        QCOMPARE(dialogs.titles(), QStringList());
    }

    // An entry of the recent projects loads its project; one whose file is gone says so
    // and goes.
    void recentProjectsLoadAndForgetMissingFiles()
    {
        const QString file = project(QStringLiteral("recent"));
        const QString gone = project(QStringLiteral("gone"));
        loadAndSaveAs(gone);
        init();
        loadAndSaveAs(file);
        init();
        QAction *entry = menuAction(file);
        QVERIFY(entry);
        entry->trigger();
        idle();
        QTRY_COMPARE(scene()->getSceneElementsOfType(QStringLiteral("SceneVCGModel")).size(), size_t(1));
        QCOMPARE(projectName(), QStringLiteral("recent"));

        QVERIFY(QFile::remove(gone));
        const int before = consoleLineCount();
        menuAction(gone)->trigger();
        idle();
        QTRY_VERIFY(!menuAction(gone));
        const QStringList lines = consoleLines(before);
        QVERIFY2(lines.size() == 1 && lines.first().contains(gone), qPrintable(lines.join('\n')));
        QVERIFY(menuAction(file));
        QCOMPARE(projectName(), QStringLiteral("recent"));
    }

    // "New" asks to save exactly when something changed since the last save or load.
    void newAsksOnlyAfterChanges()
    {
        const QString file = project(QStringLiteral("flag"));
        loadAndSaveAs(file);
        {
            UnexpectedDialogs dialogs;
            menuAction(QStringLiteral("New project"))->trigger();
            QTRY_VERIFY(scene()->isClean());
            QCOMPARE(dialogs.titles(), QStringList());
        }
        loadJaw();
        {
            UnexpectedDialogs dialogs; // closes the question with Cancel: the scene stays
            menuAction(QStringLiteral("New project"))->trigger();
            QTRY_COMPARE(dialogs.titles(), QStringList{QStringLiteral("New project")});
            QVERIFY(!scene()->isClean());
        }
        init();
        qel::main::Overseer::getInstance()->executeNativeCommand(
            QStringLiteral("loadproject(%1)").arg(qel::main::ScriptLine::quote(file)));
        idle();
        UnexpectedDialogs dialogs;
        QVERIFY(!scene()->isClean());
        menuAction(QStringLiteral("New project"))->trigger();
        QTRY_VERIFY(scene()->isClean());
        QCOMPARE(dialogs.titles(), QStringList());
    }
};

QTEST_MAIN(TestProgramProject)
#include "tst_programproject.moc"
