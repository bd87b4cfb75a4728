#include "ProgramFixture.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include <mutex>

using namespace programtest;

namespace {

qel::util::VyrPointer<qel::scene::Scene> scene()
{
    return qel::scene::GlobalScene::get();
}

/// The scene's mesh models by name, in the order they were added.
QStringList modelNames()
{
    QStringList names;
    for (const auto &element : scene()->getSceneElementsOfType(QStringLiteral("SceneVCGModel")))
        names << element->getName();
    return names;
}

double height(const QString &name)
{
    const auto element = scene()->getSceneElement(name);
    return element ? element->getCompleteTransformMatrix()[14] : -1.0;
}

} // namespace

/// Loading models the way a user does: Ctrl+L in the main window, the file dialog, Open.
class TestProgramLoading : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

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

    void cleanup()
    {
        QVERIFY(programtest::waitUntilIdle(60000));
        qel::gui::Viewer::getInstance()->cleanUpWindows();
        QTRY_COMPARE(qel::gui::Viewer::getInstance()->getNumberOfSceneWindows(), 0);
        scene()->cleanScene();
    }

    // Two files chosen at once load in the order chosen, without a window open (it opens
    // one) and with one open; the window keeps answering.
    void twoFilesFromTheDialogLoadInOrder_data()
    {
        QTest::addColumn<bool>("windowOpen");
        QTest::newRow("no window yet") << false;
        QTest::newRow("window open") << true;
    }
    void twoFilesFromTheDialogLoadInOrder()
    {
        QFETCH(bool, windowOpen);
        if (windowOpen) {
            menuAction(QStringLiteral("New scene window"))->trigger();
            QTRY_COMPARE(qel::gui::Viewer::getInstance()->getNumberOfSceneWindows(), 1);
        }
        chooseInLoadDialog({QStringLiteral("lower-jaw.ply"), QStringLiteral("upper-jaw.ply")});
        // The menu entry behind Ctrl+L: a shortcut reaches only an active window, which a
        // busy display without a window manager does not always give the test in time.
        menuAction(QStringLiteral("Load model"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(modelNames().size(), 2, 60000);
        QCOMPARE(modelNames(), (QStringList{QStringLiteral("lower-jaw"), QStringLiteral("upper-jaw")}));
        QTRY_COMPARE(qel::gui::Viewer::getInstance()->getNumberOfSceneWindows(), 1);
        // The second is stacked above the first (placed once its run has ended).
        QVERIFY(programtest::waitUntilIdle(5000));
        QCOMPARE(height(QStringLiteral("lower-jaw")), 0.0);
        QVERIFY(height(QStringLiteral("upper-jaw")) > 0.0);
        // The application thread still answers.
        bool answered = false;
        QTimer::singleShot(0, [&answered] { answered = true; });
        QTRY_VERIFY(answered);
    }

    // A path typed into the dialog's name field: the next dialog opens in its folder.
    void loadDialogRemembersTheFolderOfATypedPath()
    {
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(QStringLiteral("jaw.ply"));
        QVERIFY(QFile::copy(sample("lower-jaw.ply"), copy));
        whenDialogShows<QFileDialog>([copy](QFileDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            edit->setText(copy);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        menuAction(QStringLiteral("Load model"))->trigger();
        QTRY_COMPARE(modelNames(), QStringList{QStringLiteral("jaw")});
        QString opened;
        whenDialogShows<QFileDialog>([&opened](QFileDialog *dialog) {
            opened = dialog->directory().absolutePath();
            dialog->reject();
        });
        menuAction(QStringLiteral("Load model"))->trigger();
        QCOMPARE(opened, QFileInfo(copy).absolutePath());
    }

    // A failure is told once, in words: one console line naming the file and the reason,
    // no source locations (those stay in the log file). Typed and chosen in the load dialog,
    // it is the red line of a failed command; a script's line fails.
    void aFailedLoadGivesOneConsoleLine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // null: the file does not exist
        QTest::addColumn<QString>("how");        // "typed", "script" or "menu"
        QTest::addColumn<QString>("reason");     // a part of the reason the line gives
        const QByteArray broken("ply\nformat nonsense 1.0\nend_header\n");
        QFile scan(sample("lower-jaw.ply"));
        QVERIFY(scan.open(QIODevice::ReadOnly));
        const QByteArray truncated = scan.readAll().left(20000);
        QTest::newRow("missing, typed") << "absent.ply" << QByteArray() << "typed" << QString();
        QTest::newRow("broken, typed") << "broken.ply" << broken << "typed" << QString();
        QTest::newRow("broken, from a script") << "broken2.ply" << broken << "script" << QString();
        QTest::newRow("truncated, from the menu") << "truncated.ply" << truncated << "menu" << "declares 1920";
        QTest::newRow("text named .ply, from the menu")
            << "notes.ply" << QByteArray("Shopping list: bread, milk.\n") << "menu" << QString();
    }
    void aFailedLoadGivesOneConsoleLine()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, how);
        QFETCH(QString, reason);
        const QString path = m_Dir.filePath(file);
        if (!content.isNull()) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QString line = QStringLiteral("loadmodel(\"%1\")").arg(path);
        if (how == QLatin1String("script")) {
            const QString script = m_Dir.filePath(QStringLiteral("fails.qelscript"));
            QFile out(script);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(line.toUtf8() + "\n");
            line = QStringLiteral("executescript(\"%1\")").arg(script);
        }
        qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole();
        // The lines as HTML, for their colour; appended on whichever thread tells.
        std::mutex htmlMutex;
        QStringList html;
        const QMetaObject::Connection appended = connect(
            console, &qel::main::OutputConsole::textAppended, console,
            [&](const QString &text) {
                std::lock_guard<std::mutex> lock(htmlMutex);
                html << text;
            },
            Qt::DirectConnection);
        const auto disconnect = qScopeGuard([appended] { QObject::disconnect(appended); });
        const int before = console->getLines().size();
        if (how == QLatin1String("menu")) {
            whenDialogShows<QFileDialog>([path](QFileDialog *dialog) {
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->setText(path);
                QTest::keyClick(edit, Qt::Key_Return);
            });
            menuAction(QStringLiteral("Load model"))->trigger();
        } else {
            qel::main::Overseer::getInstance()->executeNativeCommand(line);
        }
        QVERIFY(programtest::waitUntilIdle(60000));
        QTRY_VERIFY(console->getLines().size() > before);
        QTest::qWait(100); // a second line would come right after the first
        const QStringList told = console->getLines().mid(before);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().contains(file), qPrintable(told.front()));
        QVERIFY2(told.front().contains(reason), qPrintable(told.front()));
        QVERIFY2(!told.front().contains(QLatin1String(".cpp")), qPrintable(told.front()));
        if (how == QLatin1String("script")) {
            QVERIFY2(told.front().startsWith(QLatin1String("Script line failed: loadmodel")), qPrintable(told.front()));
        } else {
            QVERIFY2(told.front().contains(QLatin1String("The command 'loadmodel' failed: ")), qPrintable(told.front()));
            std::lock_guard<std::mutex> lock(htmlMutex);
            QCOMPARE(html.size(), 1);
            QVERIFY2(html.front().contains(QLatin1String("color:#aa0000")), qPrintable(html.front()));
        }
        QVERIFY(modelNames().isEmpty());
    }
};

QTEST_MAIN(TestProgramLoading)
#include "tst_programloading.moc"
