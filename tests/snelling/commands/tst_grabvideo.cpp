// "grabvideo" on shown scene panels with the FFmpeg plug-in: its checks and messages, one
// recording per window while several windows record, stop through the command or the main
// window's stop control (the video is encoded), closing the window (the video is kept), a
// failed encoding.

#include "tests/CapturedLog.h"
#include "tests/FileSizeLimit.h"
#include "tests/snelling/GrabTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/util/Exception.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "snelling/commands/GrabVideo.h"
#include "snelling/video/Encoder.h"
#include "snelling/video/VideoEncoder.h"
#include "snelling/video/VideoSettings.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QToolButton>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using qel::commands::grab::GrabVideo;
using qel::grab::video::Encoder;
using qel::grab::video::VideoEncoder;

namespace {

/// A command's run in a thread of its own, as the framework's command thread would; this
/// (the application) thread serves events meanwhile. The failure's message, or empty.
class Run
{
public:
    // Keeps a reference to the command, which therefore has to be declared before the Run and
    // outlive it.
    Run(GrabVideo &command)
    {
        mp_Thread.reset(QThread::create([this, &command] {
            try {
                command.execute();
            } catch (const qel::Exception &e) {
                m_Failure = e.getMessage();
            }
            // Set last, after any message is stored: whoever reads true here can read m_Failure
            // without a lock.
            m_Done.store(true);
        }));
        mp_Thread->start();
    }
    /// A check that failed before the run ended still lets it end: a thread destroyed
    /// while it runs would end the whole test program.
    ~Run()
    {
        if (!wait(120000))
            qWarning("the recording did not end within two minutes of the test's end");
    }
    // The thread's function holds this object's address, so a Run has to stay where it was made.
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    /// Serves events until the run has ended (or ms passed); whether it ended.
    bool wait(int ms = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        // Work that the run hands to the application thread is only served here, so a plain
        // blocking wait could hold both up. The 5 ms limit brings the loop back to m_Done and the
        // clock soon.
        while (!m_Done.load() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // m_Done turns true shortly before the thread itself ends; the second wait covers that
        // gap, so the QThread is not destroyed while running. A repeated call on an ended run
        // returns true at once.
        return m_Done.load() && mp_Thread->wait(1000);
    }
    bool done() const { return m_Done.load(); }
    // Meaningful only once done() or wait() has returned true, as the thread writes the text
    // before that.
    QString failure() const { return m_Failure; }

private:
    std::unique_ptr<QThread> mp_Thread;
    std::atomic<bool> m_Done{false};
    QString m_Failure;
};

/// A short run's result: its failure message ("" on success).
QString runToEnd(const QStringList &arguments)
{
    // Declared before the Run, so it is destroyed after it, even where the Run's destructor still
    // has to wait.
    GrabVideo command;
    if (!command.setParameters(std::vector<QString>(arguments.begin(), arguments.end())))
        return QStringLiteral("parameters refused");
    Run run(command);
    // After a timeout the Run's destructor goes on waiting before the caller gets this text.
    if (!run.wait())
        return QStringLiteral("still running");
    return run.failure();
}

/// Takes chunks and fails the second.
class FailingEncoder : public Encoder
{
protected:
    bool startEncoding(QIODevice *, bool) override { return true; }
    bool encodeChunk(QIODevice *chunk, bool) override
    {
        // Leaves a byte in the output, so that the test of the failed encoding has a file whose
        // removal it can check.
        if (chunk != nullptr && outputFile() != nullptr)
            outputFile()->write("x");
        // The first call counts to 1 and succeeds, the second counts to 2 and fails. A call
        // without a chunk counts too.
        return ++m_Chunks < 2;
    }
    void finishEncoding() override {}
    int m_Chunks = 0;
};

// A plain function, because registerEncoder() is given its address; the argument is not used.
Encoder *createFailing(void *)
{
    return new FailingEncoder();
}

} // namespace

// Two views show the same global scene, and m_View's panel is the active one between tests: a test
// that activates another sets it back at its end. Settings and registered encoders are shared too,
// so a changed setting has to be restored.
class TestGrabVideo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    std::unique_ptr<rendertest::View> m_View;
    // A second window on the same scene, for recording two panels at the same time.
    std::unique_ptr<rendertest::View> m_Second;

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        auto scene = qel::scene::GlobalScene::get();
        scene->addElement(rendertest::cube("Red", Qt::red));
        m_View = std::make_unique<rendertest::View>(scene);
        m_Second = std::make_unique<rendertest::View>(scene);
        QVERIFY(m_View->exposed());
        QVERIFY(m_Second->exposed());
        // The plug-ins are looked for below QEL_BIN_DIR, which the environment has to name;
        // without it the path would start at the root folder.
        VideoEncoder::getInstance()->refreshPlugins(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/plugins/video"));
        // Gives the suffix of failing.fail an encoder, so that this file gets past the lookup that
        // video.xyz fails.
        QVERIFY(VideoEncoder::getInstance()->registerEncoder(&createFailing, QStringLiteral("FAIL"),
                                                             QStringLiteral("Failing")));
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
    }

    void cleanupTestCase()
    {
        // Cleared before the views go, so that the Viewer keeps no pointer to a destroyed panel.
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        m_View.reset();
        m_Second.reset();
        VideoEncoder::destroyInstance();
    }

    void sizesAreChecked_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("refused");
        // The rows surround the limit of 16: a width just below it, a good width with too small a
        // height, a negative width, and 16 x 16, which has to pass.
        QTest::newRow("15") << "15" << "0" << true;
        QTest::newRow("1") << "16" << "1" << true;
        QTest::newRow("negative") << "-20" << "20" << true;
        QTest::newRow("16") << "16" << "16" << false;
    }
    void sizesAreChecked()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, refused);
        testsupport::CapturedLog log;
        // Synced without a trajectory: a run that starts ends at once, without a file.
        const QString path = m_Dir.filePath(QStringLiteral("size.mp4"));
        // The result is dropped, because the log tells a refused size from a run that started.
        runToEnd({path, width, height, "1"});
        QCOMPARE(log.sink->contains(QStringLiteral("Selected width or height is to small (min. 16)")), refused);
        // Compared with the opposite value: a refused size must log the size message and neither
        // of these, an accepted one the reverse.
        QCOMPARE(log.sink->contains(QStringLiteral("RAW-Video")) || log.sink->contains(QStringLiteral("No frame was grabbed")),
                 !refused);
        QVERIFY(!QFile::exists(path));
    }

    void aSuffixWithoutEncoderEndsWithItsMessage()
    {
        testsupport::CapturedLog log;
        const QString path = m_Dir.filePath(QStringLiteral("video.xyz"));
        // Any failure text will do here; the exact message is looked for in the log.
        QVERIFY(!runToEnd({path, "0", "0", "0"}).isEmpty());
        QVERIFY(log.sink->contains(QStringLiteral("No encoder for file '%1' found").arg(path)));
    }

    void stoppingEncodesWhatWasRecordedAndOneWindowRecordsOnce()
    {
        testsupport::CapturedLog log;
        GrabVideo registered;
        QVERIFY(registered.isDisabled());
        // Enabled once a panel becomes active.
        qel::gui::Viewer::getInstance()->setActivePanel(nullptr);
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
        QVERIFY(!registered.isDisabled());
        const QString path = m_Dir.filePath(QStringLiteral("stopped.mp4"));
        // The recording runs in a clone, so the registered command stays free to show how its
        // enabled state follows the panels. clone() returns a base pointer, hence the cast.
        std::unique_ptr<GrabVideo> running(static_cast<GrabVideo *>(registered.clone()));
        QVERIFY(running->setParameters({path, "64", "48", "0"}));
        // Already disabled although nothing runs yet: accepted parameters are enough to take the
        // panel.
        QVERIFY(registered.isDisabled());
        Run run(*running);
        // The recording begins in the run's thread, so its start is polled while events are
        // served.
        QTRY_VERIFY(GrabVideo::isRecording(&m_View->panel));
        // The same window again: refused, the run fails; the entry stays disabled.
        QCOMPARE(runToEnd({m_Dir.filePath(QStringLiteral("again.mp4")), "64", "48", "0"}),
                 QStringLiteral("Video grabbing is currently running on that scene window"));
        QVERIFY(log.sink->contains(QStringLiteral("Video grabbing is currently running on that scene window")));
        QVERIFY(!QFile::exists(m_Dir.filePath(QStringLiteral("again.mp4"))));
        // The refused command is destroyed by now, and its end must not free the panel that the
        // first one still records.
        QVERIFY(registered.isDisabled());
        // Another window records meanwhile.
        qel::gui::Viewer::getInstance()->setActivePanel(&m_Second->panel);
        // The state belongs to the active panel, and this one has no recording yet.
        QVERIFY(!registered.isDisabled());
        const QString second = m_Dir.filePath(QStringLiteral("second.mkv"));
        GrabVideo other;
        QVERIFY(other.setParameters({second, "32", "32", "0"}));
        Run otherRun(other);
        QTRY_VERIFY(GrabVideo::isRecording(&m_Second->panel));
        // Both need a frame before they are stopped, or there would be nothing to encode.
        QTRY_VERIFY_WITH_TIMEOUT(running->grabbedFrames() > 0 && other.grabbedFrames() > 0, 30000);
        // abort() ends only the recording; the encoding follows inside the run, so the files are
        // probed after both waits.
        other.abort();
        running->abort();
        QVERIFY(otherRun.wait());
        QVERIFY(run.wait());
        // A stopped recording counts as success, so no message is expected.
        QCOMPARE(run.failure(), QString());
        QCOMPARE(otherRun.failure(), QString());
        QVERIFY(log.sink->contains(QStringLiteral("Video '%1' encoding done").arg(path)));
        QVERIFY(log.sink->contains(QStringLiteral("Video '%1' encoding done").arg(second)));
        QVERIFY(grabtest::probedFrames(grabtest::probeVideo(path)) > 0);
        QVERIFY(grabtest::probedFrames(grabtest::probeVideo(second)) > 0);
        QVERIFY(!GrabVideo::isRecording(&m_View->panel));
        QVERIFY(!registered.isDisabled());
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
    }

    void closingTheWindowKeepsTheRecording()
    {
        testsupport::CapturedLog log;
        // Held by pointer so that the window can be destroyed in the middle of the test.
        auto closing = std::make_unique<rendertest::View>(qel::scene::GlobalScene::get());
        QVERIFY(closing->exposed());
        qel::gui::Viewer::getInstance()->setActivePanel(&closing->panel);
        const QString path = m_Dir.filePath(QStringLiteral("closed.mp4"));
        GrabVideo command;
        QVERIFY(command.setParameters({path, "64", "48", "0"}));
        Run run(command);
        QTRY_VERIFY(GrabVideo::isRecording(&closing->panel));
        QTRY_VERIFY_WITH_TIMEOUT(command.grabbedFrames() > 0, 30000);
        // No abort() here: losing the window has to end the recording by itself, and the frames
        // grabbed so far have to be encoded.
        closing.reset();
        QVERIFY(run.wait());
        QCOMPARE(run.failure(), QString());
        QVERIFY(log.sink->contains(QStringLiteral("Video '%1' encoding done").arg(path)));
        QVERIFY(grabtest::probedFrames(grabtest::probeVideo(path)) > 0);
        qel::gui::Viewer::getInstance()->setActivePanel(&m_View->panel);
    }

    void theMainWindowsStopEndsARecordingWhichIsKept()
    {
        // The user's way: the recording runs as any command does, the status bar offers
        // "Stop", and the stopped recording is encoded.
        QMainWindow *window = qel::main::Overseer::getInstance()->getMainWindow();
        QVERIFY(window);
        // Found by its object name, which therefore has to stay the same in the main window.
        auto *stop = window->findChild<QToolButton *>(QStringLiteral("StopCommand"));
        QVERIFY(stop);
        const QString path = m_Dir.filePath(QStringLiteral("stopped-by-user.mkv"));
        auto *command = new GrabVideo();
        QVERIFY(command->setParameters({path, "64", "48", "0"}));
        const qel::util::VyrPointer<qel::main::Future> future = command->getFuture();
        future->setWait(true);
        std::unique_ptr<GrabVideo> owned(command);
        // Goes through the command processor and not through a Run, because the stop control
        // belongs to commands started this way.
        QVERIFY(qel::main::CommandProcessor::getInstance()->processCommand(command, command->getExecutionMode()));
        QTRY_VERIFY_WITH_TIMEOUT(command->grabbedFrames() > 0, 30000);
        // isHidden() tells whether the widget itself was hidden, while isVisible() would also be
        // false whenever the main window is not shown.
        QTRY_VERIFY(!stop->parentWidget()->isHidden());
        stop->click();
        // The click only asks for the end; the future ends after the encoding, hence the longer
        // limit.
        QTRY_VERIFY_WITH_TIMEOUT(future->hasEnded(), 60000);
        // The state is a set of bits. Finished has to be among them, so a user's stop does not
        // count as a failure.
        QVERIFY(future->getState() & qel::main::Future::Finished);
        QVERIFY(grabtest::probedFrames(grabtest::probeVideo(path)) > 0);
        QTRY_VERIFY(stop->parentWidget()->isHidden());
    }

    void aVideoWithoutRoomKeepsTheOldFileAndSaysWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Matroska") << "old.mkv";
        QTest::newRow("AVI") << "old.avi";
    }
    void aVideoWithoutRoomKeepsTheOldFileAndSaysWhy()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(name);
        // 15 bytes * 20000 = 300000 bytes, written before the size limit below applies.
        const QByteArray old = QByteArray("an older video ").repeated(20000);
        {
            // The inner block closes the file, so its content is on disk before the command
            // starts.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), qint64(old.size()));
        }
        GrabVideo command;
        QVERIFY(command.setParameters({path, "640", "480", "0"}));
        QString failure;
        {
            // Declared before the Run, so the limit holds until the run is over, and lifted at the
            // end of the block. The message is copied out because the Run ends there too.
            testsupport::FileSizeLimit room(2048);
            Run run(command);
            // The failed writing may end the run before three frames are grabbed, so its end
            // counts as well.
            QTRY_VERIFY_WITH_TIMEOUT(command.grabbedFrames() > 2 || run.done(), 30000);
            command.abort();
            QVERIFY(run.wait(60000));
            failure = run.failure();
        }
        QVERIFY2(failure.contains(QStringLiteral("couldn't be encoded")), qPrintable(failure));
        QVERIFY2(failure.contains(QStringLiteral("File too large")), qPrintable(failure));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the whole content, so a file that was partly overwritten is noticed too.
        QVERIFY(file.readAll() == old);
        // Hidden files are listed as well, so a leftover temporary file with a leading dot would
        // show.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    void aFailedEncodingFailsTheCommandAndLeavesNoFile()
    {
        testsupport::CapturedLog log;
        // Set before the run starts, and put back to 50 once it has ended.
        qelSettings()->setValue(qel::grab::video::VideoSettings::TempFileSizeKey, 1);
        const QString path = m_Dir.filePath(QStringLiteral("failing.fail"));
        GrabVideo command;
        QVERIFY(command.setParameters({path, "640", "480", "0"}));
        Run run(command);
        // Every frame fills a chunk; the second chunk fails and the recording ends by itself.
        const bool ended = run.wait(60000);
        // A recording that did not end by itself is stopped so that the next wait can succeed; the
        // verdict in ended is checked only after the run is over.
        if (!ended)
            command.abort();
        QVERIFY(run.wait());
        QVERIFY(ended);
        qelSettings()->setValue(qel::grab::video::VideoSettings::TempFileSizeKey, 50);
        QVERIFY(!run.failure().isEmpty());
        QVERIFY(!log.sink->contains(QStringLiteral("encoding done")));
        // FailingEncoder writes to its output before it fails, so the file's absence means that
        // the partial result was removed.
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestGrabVideo)
#include "tst_grabvideo.moc"
