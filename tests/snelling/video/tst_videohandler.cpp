// The frame grabber on a shown scene panel with the FFmpeg plug-in: synced recordings
// step by step, clock-paced recordings at their pace, sizes, chunks, failures; the files
// are what ffprobe reads.

#include "tests/CapturedLog.h"
#include "tests/snelling/GrabTestSupport.h"

#include "kernel/main/app/Overseer.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/TrajectoryInfo.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/GlobalScene.h"
#include "snelling/video/Encoder.h"
#include "snelling/video/StepSource.h"
#include "snelling/video/VideoEncoder.h"
#include "snelling/video/VideoHandler.h"
#include "snelling/video/VideoSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using qel::grab::VideoHandler;
using qel::grab::video::Encoder;
using qel::grab::video::VideoEncoder;
using qel::grab::video::VideoSettings;

namespace {

/// Runs work in a thread of its own (the handler's owner must not be the application
/// thread, which makes and releases its render objects) while this thread serves events.
void runOffApplicationThread(const std::function<void()> &work)
{
    // Set in the worker and polled here, so it is atomic.
    std::atomic<bool> done{false};
    // QThread::create only prepares the thread. The lambda captures by reference, which holds
    // because this function does not return before the thread has ended.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        work();
        done.store(true);
    }));
    thread->start();
    // Each round handles events for 5 ms at most and then looks at done again. Simply waiting for
    // the thread would deadlock as soon as the work needs something from the application thread.
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The flag is set just before the thread ends, and a QThread must not be destroyed while it
    // still runs.
    thread->wait();
}

/// Steps that move an element sideways, one unit a step; the positions shown and the
/// progress are recorded.
class MovingSteps : public qel::grab::video::StepSource
{
public:
    // Start is the step shown at first and count the total, so start 10 and count 25 leave the
    // steps 10 to 24. The element may be null for tests that only count frames, and positions must
    // outlive the source.
    MovingSteps(qel::scene::SceneElement *element, quint64 start, quint64 count,
                std::vector<quint64> *positions = nullptr)
        : mp_Element(element), m_Step(start), m_Count(count), mp_Positions(positions)
    {
    }
    quint64 currentStep() override { return m_Step; }
    quint64 stepCount() override { return m_Count; }
    // Step s puts the element at x = s × 0.1, so step 24 is at 2.4. The positions are stored
    // without a lock; the tests read them only after the worker thread has ended.
    void setPosition(quint64 step) override
    {
        m_Step = step;
        if (mp_Positions)
            mp_Positions->push_back(step);
        if (mp_Element)
            rendertest::moveTo(mp_Element, double(step) * 0.1, 0.0, 0.0);
    }
private:
    qel::scene::SceneElement *mp_Element;
    quint64 m_Step;
    quint64 m_Count;
    std::vector<quint64> *mp_Positions;
};

/// Starts a synced recording of the steps and finishes it once the last step is grabbed;
/// whether it started and (in finished) whether it was encoded.
bool recordSynced(VideoHandler &handler, const QString &path, int width, int height, QObject *panel,
                  qel::grab::video::StepSource *steps, bool &finished)
{
    // A semaphore, because the signal may be emitted in another thread. It is connected before the
    // start, so that a very short recording cannot finish unnoticed.
    QSemaphore ended;
    QObject::connect(&handler, &VideoHandler::grabbingFinished, [&ended] { ended.release(); });
    // On a refusal finished is left as the caller set it, and nothing waits for a signal that
    // would not come.
    if (!handler.startSyncedGrabbing(path, width, height, panel, steps))
        return false;
    // Blocks the calling thread, so this belongs in runOffApplicationThread, where the application
    // thread goes on serving events.
    ended.acquire();
    finished = handler.finishGrabbing();
    return true;
}

/// An encoder that takes chunks and fails the second one; it counts the frames of each.
class CountingEncoder : public Encoder
{
public:
    // Static, because the host makes the encoder through createCounting and a test never holds the
    // instance. init() clears both before every test.
    static std::vector<qint64> chunkFrames;
    static bool failSecond;

protected:
    bool startEncoding(QIODevice *, bool) override { return true; }
    bool encodeChunk(QIODevice *chunk, bool) override
    {
        // The size divided by the bytes of one frame gives whole frames. A closing null chunk adds
        // no entry.
        if (chunk != nullptr)
            chunkFrames.push_back(chunk->size() / frameBytes());
        // The size is looked at after the push, so the first chunk passes with one entry and the
        // second fails with two.
        if (failSecond && chunkFrames.size() == 2)
            return false;
        // Just a marker, not a video: the tests with the suffix cnt check sizes, counts and
        // whether the file exists, but do not probe it.
        if (chunk != nullptr && outputFile() != nullptr)
            outputFile()->write("frames");
        return true;
    }
    void finishEncoding() override {}
};
std::vector<qint64> CountingEncoder::chunkFrames;
bool CountingEncoder::failSecond = false;

// The user data is not needed, as all settings are static.
Encoder *createCounting(void *)
{
    return new CountingEncoder();
}

} // namespace

class TestVideoHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Made in initTestCase and released in cleanupTestCase, while the application still exists; a
    // member left to the destructor would not make that order plain.
    std::unique_ptr<rendertest::View> m_View;
    qel::scene::SceneVCGModel *mp_Cube = nullptr;

    // Goes through the settings, so a test calls it before it makes its handler.
    void setChunkSize(int megabytes)
    {
        qelSettings()->setValue(VideoSettings::TempFileSizeKey, megabytes);
    }

private slots:
    void initTestCase()
    {
        // Comes first, so that the chunk sizes written by the tests land in the temporary folder
        // and not in the user's settings.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini"));
        auto scene = qel::scene::GlobalScene::get();
        mp_Cube = rendertest::cube("Red", Qt::red);
        scene->addElement(mp_Cube);
        m_View = std::make_unique<rendertest::View>(scene);
        QVERIFY(m_View->exposed());
        m_View->panel.setTransformMatrix(grabtest::scaledCamera(40.0));
        VideoEncoder::getInstance()->refreshPlugins(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/plugins/video"));
        // Checked here so that a plug-in that did not load shows up once, instead of as a puzzling
        // failure in each recording test.
        QVERIFY(VideoEncoder::getInstance()->getLoadableFiles()->contains(QStringLiteral("MP4")));
        // Must follow refreshPlugins, which builds the registry anew and would drop an entry made
        // before it.
        QVERIFY(VideoEncoder::getInstance()->registerEncoder(&createCounting, QStringLiteral("CNT"),
                                                             QStringLiteral("Counting")));
    }

    void cleanupTestCase()
    {
        m_View.reset();
        VideoEncoder::destroyInstance();
    }

    // Runs before every test and every data row, so a small chunk size, a resized panel or a
    // failing encoder does not carry over to the next.
    void init()
    {
        setChunkSize(50);
        m_View->panel.resize(160, 120);
        CountingEncoder::chunkFrames.clear();
        CountingEncoder::failSecond = false;
    }

    void aSyncedRecordingGrabsEveryStepFromTheCurrentOne()
    {
        const QString path = m_Dir.filePath(QStringLiteral("synced.mp4"));
        std::vector<quint64> positions;
        // Starts at step 10 of 25, so 15 frames are due, for the steps 10 to 24.
        auto *steps = new MovingSteps(mp_Cube, 10, 25, &positions);
        std::vector<int> progress;
        std::mutex progressMutex;
        bool started = false;
        bool finished = false;
        int frames = 0;
        runOffApplicationThread([&] {
            VideoHandler handler;
            QSemaphore ended;
            QObject::connect(&handler, &VideoHandler::grabbingFinished, [&ended] { ended.release(); });
            // Connected without a receiver, so the lambda runs in the emitting thread, and the
            // mutex guards the list.
            QObject::connect(&handler, &VideoHandler::progressChanged, [&](int p) {
                std::lock_guard<std::mutex> lock(progressMutex);
                if (p >= 0) // -1: the encoder's busy mark
                    progress.push_back(p);
            });
            started = handler.startSyncedGrabbing(path, 0, 0, &m_View->panel, steps);
            if (!started)
                return;
            ended.acquire();
            frames = handler.grabbedFrames();
            finished = handler.finishGrabbing();
        });
        QVERIFY(started);
        QVERIFY(finished);
        QCOMPARE(frames, 15);
        // The current step is itself set and grabbed, not skipped as already shown.
        QCOMPARE(positions.front(), quint64(10));
        QCOMPARE(positions.back(), quint64(24));
        // Grabbing reports step progress; the encoder's own figures follow it.
        std::vector<int> expected;
        // The percentage is taken of all 25 steps and not of the 15 grabbed, so it begins at 40.
        // It ends at 96, because the last step is number 24.
        for (int s = 10; s < 25; ++s)
            expected.push_back(int(double(s) / 25.0 * 100.0));
        QVERIFY(progress.size() >= expected.size());
        QCOMPARE(std::vector<int>(progress.begin(), progress.begin() + long(expected.size())), expected);
        QCOMPARE(expected.front(), 40);
        QCOMPARE(expected.back(), 96);
        const QString info = grabtest::probeVideo(path);
        QVERIFY2(info.contains(QStringLiteral("codec_name=h264\n")), qPrintable(info));
        // Width and height were passed as 0, so the video has the panel's 160 by 120.
        QVERIFY2(info.contains(QStringLiteral("width=160\nheight=120\n")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("nb_read_frames=15\n")), qPrintable(info));
    }

    void theCurrentTrajectoryIsRecordedStepByStep()
    {
        // A simple result of 25 steps moving the cube sideways, shown at step 10.
        auto *trajectory = qel::trajectory::TrajectoryHandler::getInstance();
        trajectory->switchMode(qel::trajectory::TrajectoryHandler::SIMPLE);
        qel::trajectory::TrajectoryInfo *info = trajectory->getTrajectoryInfo();
        qel::trajectory::PointList points;
        // The points run from x = 0 to x = 48 in steps of 2.
        for (int s = 0; s < 25; ++s) {
            qel::trajectory::Point p;
            p[0] = double(s) * 2.0;
            p[1] = 0.0;
            p[2] = 0.0;
            p[3] = 1.0;
            points.push_back(p);
        }
        info->setSceneElement(mp_Cube);
        info->setPoints(&points);
        // The points have to be set first, since there is no step 10 to go to without them.
        info->setPosition(10);
        QCOMPARE(info->getPosition(), quint64(10));

        const QString path = m_Dir.filePath(QStringLiteral("trajectory.mkv"));
        bool started = false;
        bool finished = false;
        runOffApplicationThread([&] {
            VideoHandler handler;
            // The null step source makes the handler step through the current trajectory.
            started = recordSynced(handler, path, 0, 0, &m_View->panel, nullptr, finished);
        });
        QVERIFY(started);
        QVERIFY(finished);
        // The recording leaves the trajectory at its last step and does not return to step 10.
        QCOMPARE(info->getPosition(), quint64(24));
        const QString probed = grabtest::probeVideo(path);
        QVERIFY2(probed.contains(QStringLiteral("nb_read_frames=15\n")), qPrintable(probed));

        // Lossless frames: the first and the last differ where the cube moved.
        QProcess decode;
        // Picks the frames 0 and 14, the first and last of 15. The commas are escaped because a
        // plain one would separate two filters, and vsync 0 keeps ffmpeg from filling the gap
        // between the two with repeated frames.
        decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-vf", "select=eq(n\\,0)+eq(n\\,14)", "-vsync",
                                                "0", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
        QVERIFY(decode.waitForFinished(60000));
        const QByteArray raw = decode.readAllStandardOutput();
        const int frameBytes = 160 * 120 * 4;
        // 160 × 120 × 4 is 76800 bytes a frame, so exactly 153600 must arrive; fewer would let the
        // second image read past the end.
        QCOMPARE(raw.size(), 2 * frameBytes);
        // The image uses the bytes of raw without copying them, so raw must stay alive and
        // unchanged. On a little-endian machine bgra is the byte order of Format_ARGB32.
        QImage first(reinterpret_cast<const uchar *>(raw.constData()), 160, 120, QImage::Format_ARGB32);
        QImage last(reinterpret_cast<const uchar *>(raw.constData()) + frameBytes, 160, 120, QImage::Format_ARGB32);
        QVERIFY(grabtest::differingPixels(first, last, 20) > 100);
        // Trajectory and cube are shared with the other tests, so both are put back.
        info->reset();
        rendertest::moveTo(mp_Cube, 0, 0, 0);
    }

    void withoutStepsNothingIsGrabbedAndNoFileLeft()
    {
        const QString path = m_Dir.filePath(QStringLiteral("empty.mp4"));
        testsupport::CapturedLog log;
        bool started = false;
        // Starts as true, so the false checked below can only come from finishGrabbing.
        bool finished = true;
        runOffApplicationThread([&] {
            VideoHandler handler;
            QSemaphore ended;
            QObject::connect(&handler, &VideoHandler::grabbingFinished, [&ended] { ended.release(); });
            // With a step count of 0 the start is still accepted and grabbingFinished still
            // arrives; only finishGrabbing reports that nothing was recorded.
            started = handler.startSyncedGrabbing(path, 0, 0, &m_View->panel, new MovingSteps(nullptr, 0, 0));
            if (!started)
                return;
            ended.acquire();
            finished = handler.finishGrabbing();
        });
        QVERIFY(started);
        QVERIFY(!finished);
        QVERIFY(!QFile::exists(path));
        QVERIFY(log.sink->contains(QStringLiteral("No frame was grabbed")));
    }

    void aClockPacedRecordingKeepsItsPace()
    {
        const QString path = m_Dir.filePath(QStringLiteral("paced.mkv"));
        bool started = false;
        bool finished = false;
        int frames = 0;
        qint64 elapsed = 0;
        runOffApplicationThread([&] {
            VideoHandler handler;
            QElapsedTimer clock;
            // Started before the grabbing, so the elapsed time covers all of it and the upper
            // bound on the frames stays valid.
            clock.start();
            started = handler.startGrabbing(path, 64, 48, &m_View->panel);
            if (!started)
                return;
            // The clock paces the frames; a busy machine may take longer than
            // a frame's 40 ms to grab one, so wait for two at most 30 s.
            QThread::msleep(400);
            // The limit of 30 s ends the loop if no frames come, and the check on at least two
            // frames then fails instead of the test hanging.
            while (handler.grabbedFrames() < 2 && clock.elapsed() < 30000)
                QThread::msleep(20);
            finished = handler.finishGrabbing();
            elapsed = clock.elapsed();
            frames = handler.grabbedFrames();
        });
        QVERIFY(started);
        QVERIFY(finished);
        QVERIFY2(frames >= 2, qPrintable(QString::number(frames)));
        // One frame for every full 40 ms and one for the moment of the start: 400 ms allow at most
        // 11. There is no tighter lower bound, since a slow machine may grab fewer.
        QVERIFY2(frames <= elapsed / 40 + 1, qPrintable(QStringLiteral("%1 frames in %2 ms").arg(frames).arg(elapsed)));
        const QString info = grabtest::probeVideo(path);
        // Every frame that was counted must be in the file, no more and no less.
        QVERIFY2(info.contains(QStringLiteral("nb_read_frames=%1\n").arg(frames)), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("r_frame_rate=25/1\n")), qPrintable(info));
    }

    void abortingRemovesTheFile()
    {
        const QString path = m_Dir.filePath(QStringLiteral("aborted.mp4"));
        bool started = false;
        runOffApplicationThread([&] {
            VideoHandler handler;
            started = handler.startGrabbing(path, 64, 48, &m_View->panel);
            if (!started)
                return;
            // Lets the recording get under way. The file must be gone whether or not a frame was
            // grabbed in that time.
            QThread::msleep(100);
            handler.abortGrabbing();
        });
        QVERIFY(started);
        QVERIFY(!QFile::exists(path));
    }

    void sizesAreTakenFromThePanelAndMadeEven_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("videoWidth");
        QTest::addColumn<int>("videoHeight");
        QTest::newRow("0 and 0 take the panel's") << 160 << 0 << 0 << true << 160 << 120;
        QTest::newRow("odd panel width") << 801 << 0 << 0 << true << 802 << 120;
        // A single 0 is enough to drop both requested sizes, so the 640 is not used and the result
        // is 160 by 120.
        QTest::newRow("640 and 0 take the panel's") << 160 << 640 << 0 << true << 160 << 120;
        // Odd sizes are rounded up: 17 becomes 18 and 33 becomes 34.
        QTest::newRow("odd sizes") << 160 << 17 << 33 << true << 18 << 34;
        QTest::newRow("negative") << 160 << -16 << 32 << false << 0 << 0;
        QTest::newRow("above the texture size") << 160 << 1000000 << 16 << false << 0 << 0;
    }
    void sizesAreTakenFromThePanelAndMadeEven()
    {
        QFETCH(int, panelWidth);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, accepted);
        m_View->panel.resize(panelWidth, 120);
        // A resize may take effect only after events are handled, so the width is polled before
        // the recording reads it.
        QTRY_COMPARE(m_View->panel.width(), panelWidth);
        // This suffix leads to the CountingEncoder, so the sizes are tested without real encoding.
        const QString path = m_Dir.filePath(QStringLiteral("size.cnt"));
        bool started = false;
        int w = 0;
        int h = 0;
        bool finished = false;
        runOffApplicationThread([&] {
            VideoHandler handler;
            // A single step is enough, as only the size matters here.
            started = recordSynced(handler, path, width, height, &m_View->panel, new MovingSteps(nullptr, 0, 1), finished);
            // Read while the handler still exists; after a refusal the values are not checked.
            w = handler.width();
            h = handler.height();
        });
        QCOMPARE(finished, accepted);
        QCOMPARE(started, accepted);
        if (accepted) {
            QFETCH(int, videoWidth);
            QFETCH(int, videoHeight);
            QCOMPARE(w, videoWidth);
            QCOMPARE(h, videoHeight);
        }
    }

    void aSuffixWithoutEncoderIsRefused()
    {
        testsupport::CapturedLog log;
        const QString path = m_Dir.filePath(QStringLiteral("video.xyz"));
        // Starts as true, so that the false has to come from startGrabbing.
        bool started = true;
        runOffApplicationThread([&] {
            VideoHandler handler;
            started = handler.startGrabbing(path, 64, 48, &m_View->panel);
        });
        QVERIFY(!started);
        QVERIFY(log.sink->contains(QStringLiteral("No encoder for file '%1' found").arg(path)));
        QVERIFY(!QFile::exists(path));
    }

    void fullChunksAreHandedOverFrameByFrame()
    {
        // A 640 × 480 frame takes 1228800 bytes at four bytes a pixel.
        setChunkSize(1); // 1000000 bytes: less than one 640 × 480 frame
        m_View->panel.resize(640, 480);
        QTRY_COMPARE(m_View->panel.width(), 640);
        const QString path = m_Dir.filePath(QStringLiteral("chunks.cnt"));
        bool finished = false;
        runOffApplicationThread([&] {
            VideoHandler handler;
            recordSynced(handler, path, 0, 0, &m_View->panel, new MovingSteps(nullptr, 0, 3), finished);
        });
        QVERIFY(finished);
        // A chunk takes one frame even when that is over the limit, and is then full: three steps
        // give three chunks of one frame each.
        QCOMPARE(CountingEncoder::chunkFrames, (std::vector<qint64>{1, 1, 1}));
    }

    void aFailedChunkFailsTheRecordingAndRemovesTheFile()
    {
        setChunkSize(1);
        m_View->panel.resize(640, 480);
        QTRY_COMPARE(m_View->panel.width(), 640);
        // Set before the recording starts, because the encoder reads it while encoding.
        CountingEncoder::failSecond = true;
        const QString path = m_Dir.filePath(QStringLiteral("failed.cnt"));
        bool started = false;
        bool finished = true;
        runOffApplicationThread([&] {
            VideoHandler handler;
            // With one frame a chunk, four steps leave work to do after the second chunk has
            // failed. The start still succeeds and grabbingFinished must still come, or
            // recordSynced would wait for ever.
            started = recordSynced(handler, path, 0, 0, &m_View->panel, new MovingSteps(nullptr, 0, 4), finished);
        });
        QVERIFY(started);
        QVERIFY(!finished);
        QVERIFY(!QFile::exists(path));
    }
};

// The panel is really shown, so this needs a full GUI application and a display platform.
QTEST_MAIN(TestVideoHandler)
#include "tst_videohandler.moc"
