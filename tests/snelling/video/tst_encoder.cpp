// The encoder base with a recording encoder: chunks reach the plug-in in order with the
// right last flags, aborting drops the queue and the file, refusals come before any file
// exists, and a failed chunk is reported to the owner.

#include "tests/CapturedLog.h"
#include "tests/FileSizeLimit.h"

#include "snelling/video/Encoder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using qel::grab::video::Encoder;

namespace {

/// A chunk that counts its deletions.
class Chunk : public QBuffer
{
public:
    // The content is frames × frameBytes bytes, each holding the frame count. The default 16 is
    // what a 2 by 2 picture takes at four bytes a pixel, matching the 2, 2 the tests pass to
    // setOutputParameters.
    explicit Chunk(std::atomic<int> *deleted, int frames = 1, int frameBytes = 16) : mp_Deleted(deleted)
    {
        // A closed QBuffer refuses writes, so the chunk is opened before it is filled.
        open(QIODevice::ReadWrite);
        write(QByteArray(frames * frameBytes, char(frames)));
    }
    // Runs in whichever thread deletes the chunk, hence the atomic counter.
    ~Chunk() override { ++*mp_Deleted; }

private:
    // Not owned. The counter must outlive every chunk, so the tests declare it before the encoder
    // that may still hold some.
    std::atomic<int> *mp_Deleted;
};

// One recorded call into the plug-in side of the encoder.
struct Call
{
    QString what;
    // Compared by address only. The encoder may have deleted the chunk long before a test looks at
    // the record, so it must not be dereferenced.
    QIODevice *chunk;
    bool last;
};

// Notes each virtual call in order and can be told to refuse, fail, wait or write. The plain
// settings are read without the mutex while encoding, so a test sets them before it hands over the
// first chunk.
class RecordingEncoder : public Encoder
{
public:
    // Guarded by mutex; tests read it through recorded().
    std::vector<Call> calls;
    std::mutex mutex;
    bool refuseStart = false;
    // Counted from 0, so -1 matches no call and nothing fails.
    int failAt = -1;       ///< index of the encode call that fails
    QSemaphore *gate = nullptr; ///< when set, every encode waits for a permit
    QSemaphore entered;         ///< a permit for every encode begun
    // Counts the encode calls that got as far as the final return; one that ends on a short write
    // is not counted.
    int encodes = 0;
    int writeBytes = 0;         ///< written to the output for every chunk
    /// The encoding thread's scheduling class, looked at again and again while an encode
    /// waits at the gate (-1 before the first look).
    std::atomic<int> policy{-1};

    // Returns a copy made under the lock, so a test can walk it while the encoding thread goes on
    // recording.
    std::vector<Call> recorded()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

protected:
    // The call is recorded even when it is about to be refused.
    bool startEncoding(QIODevice *chunk, bool last) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({"start", chunk, last});
        return !refuseStart;
    }
    bool encodeChunk(QIODevice *chunk, bool last) override
    {
        // Looked up before entered is released, so a test that has acquired entered finds a real
        // class here and not -1. The 0 asks about the calling thread.
        policy = sched_getscheduler(0);
        entered.release();
        if (gate) {
            // Waits in slices of 5 ms instead of blocking for good, so that a change of priority
            // made while the gate is shut still shows up in policy.
            while (!gate->tryAcquire(1, 5))
                policy = sched_getscheduler(0);
        }
        // Locked only after the gate, otherwise recorded() would hang for as long as an encode
        // waits there.
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({"encode", chunk, last});
        // A short write counts as a failed chunk, which is how the file size limit reaches the
        // encoder base.
        if (writeBytes > 0 && chunk != nullptr
            && outputFile()->write(QByteArray(writeBytes, 'v')) != qint64(writeBytes))
            return false;
        // The increment comes after the comparison: with failAt 0 the first call returns false,
        // with failAt 1 the second.
        return encodes++ != failAt;
    }
    void finishEncoding() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({"finish", nullptr, false});
    }
};

} // namespace

class TestEncoder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // The folder is shared by all tests of the class, so each takes a file name of its own; a
    // leftover would spoil the checks on whether a file exists.
    QString file(const char *name) { return m_Dir.filePath(QString::fromLatin1(name)); }

private slots:
    // With a single chunk the start call already sees the last flag, and gets the same chunk that
    // is encoded next.
    void oneChunkIsStartedAndEncodedAsTheLast()
    {
        std::atomic<int> deleted{0};
        RecordingEncoder encoder;
        QVERIFY(encoder.setOutputParameters(file("one.vid"), 2, 2, 25, 1000000));
        auto *chunk = new Chunk(&deleted);
        QVERIFY(encoder.encodeVideoChunk(chunk, true));
        // Encoding runs in another thread, so the record and the deletion count are complete only
        // after this returns.
        QVERIFY(encoder.waitForFinish());
        QVERIFY(QFile::exists(file("one.vid")));
        const std::vector<Call> calls = encoder.recorded();
        QCOMPARE(int(calls.size()), 3);
        QCOMPARE(calls[0].what, QStringLiteral("start"));
        QCOMPARE(calls[0].chunk, chunk);
        QVERIFY(calls[0].last);
        QCOMPARE(calls[1].what, QStringLiteral("encode"));
        QCOMPARE(calls[1].chunk, chunk);
        QVERIFY(calls[1].last);
        QCOMPARE(calls[2].what, QStringLiteral("finish"));
        QCOMPARE(deleted.load(), 1);
        QCOMPARE(encoder.getState(), int(Encoder::Idle));
    }

    void chunksArriveInOrderAndOnlyTheLastIsMarked()
    {
        std::atomic<int> deleted{0};
        RecordingEncoder encoder;
        QVERIFY(encoder.setOutputParameters(file("three.vid"), 2, 2, 25, 1000000));
        std::vector<QIODevice *> chunks;
        for (int i = 0; i < 3; ++i) {
            chunks.push_back(new Chunk(&deleted));
            QVERIFY(encoder.encodeVideoChunk(chunks.back(), false));
        }
        // The grabber's end when no further chunk could be made: a null last chunk.
        QVERIFY(encoder.encodeVideoChunk(nullptr, true));
        QVERIFY(encoder.waitForFinish());
        const std::vector<Call> calls = encoder.recorded();
        // One start, three encodes with a chunk, one encode with the null chunk, one finish.
        QCOMPARE(int(calls.size()), 6);
        for (int i = 0; i < 3; ++i) {
            // Index 0 is the start call, so chunk i was recorded at i + 1.
            QCOMPARE(calls[std::size_t(i) + 1].chunk, chunks[std::size_t(i)]);
            QVERIFY(!calls[std::size_t(i) + 1].last);
        }
        // The plug-in hears of the end through the null chunk.
        QCOMPARE(calls[4].what, QStringLiteral("encode"));
        QCOMPARE(calls[4].chunk, nullptr);
        QVERIFY(calls[4].last);
        QCOMPARE(deleted.load(), 3);
    }

    // No chunk carries the last flag here: waitForFinish alone has to end the thread, after both
    // queued chunks are encoded and deleted.
    void finishingWithoutALastChunkEnds()
    {
        std::atomic<int> deleted{0};
        RecordingEncoder encoder;
        QVERIFY(encoder.setOutputParameters(file("nolast.vid"), 2, 2, 25, 1000000));
        QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), false));
        QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), false));
        QVERIFY(encoder.waitForFinish());
        QCOMPARE(deleted.load(), 2);
        QCOMPARE(encoder.recorded().back().what, QStringLiteral("finish"));
    }

    // The encoding thread runs at idle priority while grabbing goes on. Once the owner
    // waits for the end it runs at normal priority at once, also in the middle of a chunk:
    // at idle priority the rest crawls on a busy machine while the user waits.
    void theEndRaisesTheEncodingInTheMiddleOfAChunk_data()
    {
        QTest::addColumn<bool>("finish");
        QTest::newRow("finished") << true;
        QTest::newRow("aborted") << false;
    }
    void theEndRaisesTheEncodingInTheMiddleOfAChunk()
    {
        QFETCH(bool, finish);
        std::atomic<int> deleted{0};
        QSemaphore gate;
        RecordingEncoder encoder;
        encoder.gate = &gate;
        QVERIFY(encoder.setOutputParameters(file("raised.vid"), 2, 2, 25, 1000000));
        QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), false));
        // From here on the thread is inside the chunk, held by the gate, and policy has been set.
        QVERIFY(encoder.entered.tryAcquire(1, 30000));
        std::thread owner;
        // Also runs when a check or the skip leaves the function early. It opens the gate first,
        // since the owner cannot return while the chunk is held, and then joins, because
        // destroying a joinable std::thread ends the program.
        const auto openTheGate = qScopeGuard([&] {
            gate.release(10);
            if (owner.joinable())
                owner.join();
        });
        if (encoder.policy.load() != SCHED_IDLE)
            QSKIP("no thread may leave the idle class again here, so the encoding is not lowered");
        // Both calls block until the held chunk is through, so they need a thread of their own
        // while this one watches the priority.
        owner = std::thread([&encoder, finish] {
            if (finish)
                encoder.waitForFinish();
            else
                encoder.abortEncoding();
        });
        // The gate is still shut, so the normal class can only be seen from within the same chunk.
        QTRY_VERIFY2_WITH_TIMEOUT(encoder.policy.load() == SCHED_OTHER,
                                  "the encoding stayed at idle priority while the owner waited", 30000);
    }

    void abortDropsQueuedChunksAndRemovesTheFile()
    {
        std::atomic<int> deleted{0};
        QSemaphore gate;
        RecordingEncoder encoder;
        encoder.gate = &gate;
        QVERIFY(encoder.setOutputParameters(file("aborted.vid"), 2, 2, 25, 1000000));
        // The first chunk is held at the gate and the other three stay queued behind it.
        for (int i = 0; i < 4; ++i)
            QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), i == 3));
        // The thread is in the first chunk; the abort waits for it to come out.
        QVERIFY(encoder.entered.tryAcquire(1, 10000));
        std::thread aborter([&encoder] { encoder.abortEncoding(); });
        // Gives the abort time to take hold before the gate opens; otherwise the thread could go
        // on to the second chunk and the count of one encode below would not hold.
        QTest::qWait(100);
        gate.release(10);
        aborter.join();
        // One chunk was encoded and three were dropped from the queue, and all four are deleted.
        QCOMPARE(deleted.load(), 4);
        QVERIFY(!QFile::exists(file("aborted.vid")));
        int encoded = 0;
        for (const Call &call : encoder.recorded())
            encoded += call.what == QStringLiteral("encode");
        QCOMPARE(encoded, 1);
        QVERIFY(encoder.isAborted());
        // The plug-in is told to finish after an abort as well, so it can release what it holds.
        QCOMPARE(encoder.recorded().back().what, QStringLiteral("finish"));
    }

    // Three ways for a recording to end early over an existing file, which must keep its content
    // byte for byte.
    void anUnfinishedVideoLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<qint64>("limit"); // the room a file gets; 0: no limit
        QTest::addColumn<QString>("reason");
        QTest::newRow("a write past the file size limit") << false << qint64(4096) << "File too large";
        QTest::newRow("a plug-in that fails") << false << qint64(0) << "could not encode";
        QTest::newRow("aborted") << true << qint64(0) << "";
    }
    void anUnfinishedVideoLeavesTheOldFile()
    {
        QFETCH(bool, abort);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath("old.mkv");
        // 15 bytes × 20000 make 300000, far more than the 9000 the encoder could write, so a
        // truncated or partly overwritten file would differ. It is written before the limit is
        // set, because it is larger than 4096 itself.
        const QByteArray old = QByteArray("an older video ").repeated(20000);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), qint64(old.size()));
        }
        testsupport::CapturedLog log;
        std::atomic<int> deleted{0};
        bool finished = true;
        QString error;
        {
            // Declared before the encoder, so the limit still holds while the encoder is destroyed
            // and ends with this block.
            std::unique_ptr<testsupport::FileSizeLimit> room(limit > 0 ? new testsupport::FileSizeLimit(limit) : nullptr);
            QSemaphore gate;
            RecordingEncoder encoder;
            // The second chunk brings the total to 6000 bytes and so passes the limit of 4096.
            encoder.writeBytes = 3000;
            // In the limit row only the write may fail, so no encode call is told to.
            encoder.failAt = limit > 0 ? -1 : 1;
            if (abort)
                encoder.gate = &gate;
            QVERIFY(encoder.setOutputParameters(path, 2, 2, 25, 1000000));
            for (int i = 0; i < 3; ++i)
                encoder.encodeVideoChunk(new Chunk(&deleted), i == 2);
            if (abort) {
                QVERIFY(encoder.entered.tryAcquire(1, 10000));
                // The gate opens before the abort, since abortEncoding blocks this very thread
                // until the running chunk is out.
                gate.release(10);
                encoder.abortEncoding();
            } else {
                finished = encoder.waitForFinish();
                error = encoder.errorString();
            }
        }
        // An aborted run never calls waitForFinish, so finished keeps its starting value there,
        // and the empty reason matches the empty error.
        QVERIFY(!finished || abort);
        QVERIFY2(error.contains(reason), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == old);
        // Nothing written beside it is left behind.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.mkv"});
    }

    void oddSizesAreRefusedBeforeAnyFileExists_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("message");
        QTest::newRow("width 641") << 641 << 480 << "Encoder: invalid width specified";
        QTest::newRow("height 479") << 640 << 479 << "Encoder: invalid height specified";
        // -2 is even, so this row needs a check of the sign and not just of oddness.
        QTest::newRow("negative width") << -2 << 480 << "Encoder: invalid width specified";
    }
    void oddSizesAreRefusedBeforeAnyFileExists()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, message);
        testsupport::CapturedLog log;
        RecordingEncoder encoder;
        QVERIFY(!encoder.setOutputParameters(file("odd.vid"), width, height, 25, 1000000));
        QVERIFY(log.sink->contains(message));
        QVERIFY(!QFile::exists(file("odd.vid")));
    }

    void anUnwritableFileIsRefused()
    {
        testsupport::CapturedLog log;
        RecordingEncoder encoder;
        // The parent folders do not exist, so opening the file must fail.
        QVERIFY(!encoder.setOutputParameters(m_Dir.filePath("no/such/folder/x.vid"), 2, 2, 25, 1000000));
        QVERIFY(log.sink->contains(QStringLiteral("for writing")));
        std::atomic<int> deleted{0};
        // The encoder does not take a refused chunk, so the unique_ptr keeps it and frees it.
        auto chunk = std::make_unique<Chunk>(&deleted);
        QVERIFY(!encoder.encodeVideoChunk(chunk.get(), true));
    }

    void aRefusedStartRefusesEveryChunk()
    {
        testsupport::CapturedLog log;
        std::atomic<int> deleted{0};
        RecordingEncoder encoder;
        encoder.refuseStart = true;
        QVERIFY(encoder.setOutputParameters(file("refused.vid"), 2, 2, 25, 1000000));
        auto first = std::make_unique<Chunk>(&deleted);
        // The plug-in is started within the first encodeVideoChunk, so its refusal comes back as
        // the result of that call.
        QVERIFY(!encoder.encodeVideoChunk(first.get(), false));
        QVERIFY(log.sink->contains(QStringLiteral("Couldn't initialize video encoding")));
        QCOMPARE(encoder.getState(), int(Encoder::StartFailed));
        QVERIFY(!encoder.encodeVideoChunk(first.get(), true));
        QVERIFY(!encoder.waitForFinish());
        QCOMPARE(deleted.load(), 0); // refused chunks stay the caller's
    }

    void aFailedChunkIsReportedAndLaterChunksRefused()
    {
        testsupport::CapturedLog log;
        std::atomic<int> deleted{0};
        QSemaphore gate;
        RecordingEncoder encoder;
        encoder.failAt = 0;
        encoder.gate = &gate;
        QVERIFY(encoder.setOutputParameters(file("failed.vid"), 2, 2, 25, 1000000));
        // With the gate shut neither chunk can fail yet, so both are accepted before the first one
        // does.
        QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), false));
        QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), false));
        gate.release(10);
        // The failure is set by the encoding thread, so it is polled for.
        QTRY_VERIFY(encoder.hasFailed());
        QVERIFY(log.sink->contains(QStringLiteral("Couldn't encode chunk!")));
        auto late = std::make_unique<Chunk>(&deleted);
        QVERIFY(!encoder.encodeVideoChunk(late.get(), true));
        QVERIFY(!encoder.waitForFinish());
        QCOMPARE(deleted.load(), 2); // the failed one and the one left in the queue
    }

    void progressGoesFromBusyToPercentages()
    {
        std::atomic<int> deleted{0};
        QSemaphore gate;
        RecordingEncoder encoder;
        encoder.gate = &gate;
        std::vector<int> progress;
        std::mutex progressMutex;
        // A direct connection runs the lambda in the emitting thread, hence the mutex. A queued
        // one would need an event loop here, which this test does not run.
        connect(&encoder, &Encoder::progressChanged, this, [&](int value) {
            std::lock_guard<std::mutex> lock(progressMutex);
            progress.push_back(value);
        }, Qt::DirectConnection);
        QVERIFY(encoder.setOutputParameters(file("progress.vid"), 2, 2, 25, 1000000));
        for (int i = 0; i < 5; ++i)
            QVERIFY(encoder.encodeVideoChunk(new Chunk(&deleted), i == 4));
        // The thread holds the first chunk; four are queued when the owner starts waiting.
        QVERIFY(encoder.entered.tryAcquire(1, 10000));
        // Opened from another thread, as waitForFinish blocks this one. The delay lets the wait
        // begin while four chunks are still queued.
        std::thread opener([&gate] {
            QThread::msleep(100);
            gate.release(10);
        });
        QVERIFY(encoder.waitForFinish());
        opener.join();
        QVERIFY(!progress.empty());
        QCOMPARE(progress.front(), -1);
        // The share of the four queued chunks already done as each one begins: 0/4, 1/4, 2/4 and
        // 3/4. There is no closing 100.
        QCOMPARE(std::vector<int>(progress.begin() + 1, progress.end()), (std::vector<int>{0, 25, 50, 75}));
    }

    void clamp_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("below 0") << -0.5 << 0;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("254.9 truncates") << 254.9 << 254;
        QTest::newRow("255") << 255.0 << 255;
        QTest::newRow("255.7") << 255.7 << 255;
        QTest::newRow("far above") << 1e9 << 255;
        // Every ordered comparison with a NaN is false, so it slips through plain range checks and
        // needs a defined result of its own.
        QTest::newRow("not a number") << std::nan("") << 0;
    }
    void clamp()
    {
        QFETCH(double, value);
        QFETCH(int, expected);
        QCOMPARE(int(Encoder::clamp(value)), expected);
    }
};

// No window is shown, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TestEncoder)
#include "tst_encoder.moc"
