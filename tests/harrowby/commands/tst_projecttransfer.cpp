/*
 * Runs real project transfers over the loopback interface and checks both ends: the result of the
 * command, the log and the global scene. The scene is saved once to a file; each transfer test
 * then starts a receiver on a thread of its own, waits until its text names a port, connects a
 * real sender or a peer writing raw bytes, and waits for the receiver's end before it looks at the
 * scene. Scene and log belong to the whole process, so the tests set the scene's content and
 * changed flag before the receiver starts.
 */
#include "CapturedLog.h"
#include "corrow/socket/SocketTestSupport.h"
#include "harrowby/ProjectTestSupport.h"

#include "harrowby/commands/ReceiveProject.h"
#include "harrowby/commands/SendProject.h"
#include "harrowby/commands/TransferSupport.h"
#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/Future.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

using namespace projecttest;
using qel::commands::project::ReceiveProject;
using qel::commands::project::Save;
using qel::commands::project::SendProject;
using qel::main::Future;
using testsupport::frame;

namespace {

// A "Filesize" message whose payload is the size in little-endian order, cut to its first bytes
// when fewer than 8 are asked for: sizeMessage(4, 4) carries 04 00 00 00.
QByteArray sizeMessage(qint64 size, int bytes = 8)
{
    QByteArray value(8, Qt::Uninitialized);
    qToLittleEndian<qint64>(size, value.data());
    return frame("Filesize", value.left(bytes));
}

/// A "receiveproject" run in a thread of its own, as the framework starts it.
class Receiver
{
public:
    explicit Receiver(const QStringList &arguments)
        : mp_Command(new ReceiveProject)
    {
        std::vector<QString> texts(arguments.begin(), arguments.end());
        // Refused parameters leave m_Ok false, and the && below then keeps the command from being
        // started at all. The future is fetched and set up before the start, so nothing of the run
        // is missed.
        m_Ok = mp_Command->setParameters(texts);
        m_Future = mp_Command->getFuture();
        m_Future->setWait(true);
        m_Ok = m_Ok
            && qel::main::CommandProcessor::getInstance()->processCommand(mp_Command, qel::main::Command::InOwnThread);
    }
    // The command may still be running on its thread, so it is told to stop and waited for before
    // the delete. When the wait times out, the macro returns from here and the command is leaked
    // rather than deleted under a running thread.
    ~Receiver()
    {
        mp_Command->abort();
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
        delete mp_Command;
    }

    /// The port it listens on, once it does; 0 before.
    quint16 port() const
    {
        // The text is the only source of the port: "Listening on port 40123" gives 40123, any
        // other text gives 0, so callers poll until the value is not 0.
        const QString text = mp_Command->getText();
        const QString prefix = QStringLiteral("Listening on port ");
        return text.startsWith(prefix) ? quint16(text.mid(prefix.size()).toUInt()) : 0;
    }
    bool started() const { return m_Ok; }
    bool ended() const { return m_Future->getState() & Future::EndBits; }
    // Masked to the end bits, so that a comparison with Finished, Failed or Aborted is not upset
    // by other bits; 0 while the command runs.
    uint32_t state() const { return m_Future->getState() & Future::EndBits; }
    ReceiveProject &command() { return *mp_Command; }

private:
    // Owned here; command() hands out a reference that is good only as long as this Receiver
    // lives.
    ReceiveProject *mp_Command;
    qel::util::VyrPointer<Future> m_Future;
    bool m_Ok = false;
};

} // namespace

class TestProjectTransfer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QString m_Project;
    // Summary of the scene that m_Project was saved from, taken before the save; a scene loaded
    // from that file must give the same.
    QStringList m_Summary;

private slots:
    void initTestCase()
    {
        qputenv("QEL_SETTINGS_FILE", m_Dir.filePath(QStringLiteral("settings.ini")).toLocal8Bit());
        fillScene();
        m_Summary = elementSummary();
        m_Project = m_Dir.filePath(QStringLiteral("sent.qelproject"));
        Save save;
        QString error;
        QVERIFY2(run(save, {m_Project}, &error), qPrintable(error));
    }

    void loopbackTransferLoadsTheProject()
    {
        // Emptied first, so that the summary can match at the end only if the received file was
        // loaded.
        emptyScene();
        // Unsaved changes would make the receiver refuse the load, as refusedWithoutConsent shows.
        qel::scene::GlobalScene::get()->setChanged(false);
        testsupport::CapturedLog log;
        // Port 0 lets the system pick a free one, which port() then reads back; "true" agrees
        // beforehand to loading what arrives.
        Receiver receiver({QStringLiteral("0"), QStringLiteral("true")});
        QVERIFY(receiver.started());
        QTRY_VERIFY(receiver.port() != 0);

        SendProject send;
        QString error;
        QVERIFY2(run(send, {QStringLiteral("localhost"), QString::number(receiver.port()), m_Project}, &error),
                 qPrintable(error));
        QVERIFY(log.sink->contains(QStringLiteral("Transfer successfull!"), qel::log::Information));
        // The sender can be done while the receiver still loads, so state and scene are compared
        // only after the receiver's own end.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.ended(), 30000);
        QCOMPARE(receiver.state(), uint32_t(Future::Finished));
        QCOMPARE(elementSummary(), m_Summary);
        // The sender's address is on record.
        QVERIFY(log.sink->contains(QStringLiteral("Received a project of %1 bytes from 127.0.0.1:")
                                       .arg(QFileInfo(m_Project).size()),
                                   qel::log::Information));
    }

    void refusedWithoutConsent_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("changedScene");
        QTest::newRow("no screen, not started to load") << QStringList{QStringLiteral("0")} << false;
        QTest::newRow("no screen, scene with unsaved changes")
            << QStringList{QStringLiteral("0"), QStringLiteral("true")} << true;
    }

    void refusedWithoutConsent()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, changedScene);
        if (changedScene)
            fillScene(4);
        else
            emptyScene();
        // Set after the scene was filled or emptied, so the flag has the row's value whatever
        // those calls did to it.
        qel::scene::GlobalScene::get()->setChanged(changedScene);
        const QStringList before = elementSummary();
        Receiver receiver(arguments);
        QTRY_VERIFY(receiver.port() != 0);
        SendProject send;
        // Sending succeeds even here: the file is taken over the wire, and it is the receiver that
        // then fails instead of loading it.
        QVERIFY(run(send, {QStringLiteral("127.0.0.1"), QString::number(receiver.port()), m_Project}));
        QTRY_VERIFY_WITH_TIMEOUT(receiver.ended(), 30000);
        QCOMPARE(receiver.state(), uint32_t(Future::Failed));
        QCOMPARE(elementSummary(), before);
    }

    void hostileSenderLeavesTheSceneAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("logged");
        const QByteArray hello = frame("Project v0.1", QByteArray());
        // The messages after the wrong version are well formed, which leaves the first one as the
        // only cause of the refusal.
        QTest::newRow("another first message") << frame("Project v0.2", QByteArray()) + sizeMessage(4) + frame("File", "abcd")
                                               << "Invalid command received: Project v0.2";
        QTest::newRow("file size of 4 bytes") << hello + sizeMessage(4, 4) + frame("File", "abcd")
                                              << "a file size of 4 bytes instead of 8";
        // 1 << 32 is 4294967296, one more than 32 bits can hold, so a size cut to 32 bits would
        // show up as 0.
        QTest::newRow("file size of 4 GiB") << hello + sizeMessage(Q_INT64_C(1) << 32) << "a file size of 4294967296 bytes is refused";
        QTest::newRow("negative file size") << hello + sizeMessage(-1) << "a file size of -1 bytes is refused";
        QTest::newRow("huge announcement payload") << hello + frame("Filesize", QByteArray(100, 'x'))
                                                   << "Refused a payload of 100 bytes";
        QTest::newRow("file shorter than announced") << hello + sizeMessage(10) + frame("File", "abcd")
                                                     << "Refused a payload of 4 bytes where 10 bytes were announced";
        // Refused from the frame's header, before a byte of it is written to the disk.
        QTest::newRow("file frame of 256 MiB after 100 announced")
            << hello + sizeMessage(100) + testsupport::le32(4) + "File" + testsupport::le32(256u << 20)
                   + QByteArray(65536, 'x')
            << "Refused a payload of 268435456 bytes where 100 bytes were announced";
        // The whole frame has 22 bytes: 4 for the name's length, 4 for "File", 4 for the payload's
        // length and 10 of payload. Cut to 20, it ends after 8 of the 10 bytes, and the peer
        // closes.
        QTest::newRow("file cut off") << hello + sizeMessage(10) + frame("File", "0123456789").left(20)
                                      << "The remote host closed the connection";
        // Its 13 bytes match the announced size, so the transfer itself is in order and the
        // failure comes from loading the content.
        QTest::newRow("not a project") << hello + sizeMessage(13) + frame("File", "not a project")
                                       << "Couldn't load the project";
    }

    void hostileSenderLeavesTheSceneAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, logged);
        // The scene holds elements, so that a receiver which cleared it before failing would be
        // noticed.
        fillScene(4);
        qel::scene::GlobalScene::get()->setChanged(false);
        const QStringList before = elementSummary();
        testsupport::CapturedLog log;
        Receiver receiver({QStringLiteral("0"), QStringLiteral("true")});
        QTRY_VERIFY(receiver.port() != 0);
        testsupport::RawPeer peer(receiver.port(), bytes, testsupport::RawPeer::CloseAfterWrite);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.ended(), 30000);
        QCOMPARE(receiver.state(), uint32_t(Future::Failed));
        QVERIFY2(log.sink->contains(logged), qPrintable(logged));
        QCOMPARE(elementSummary(), before);
    }

    void drippingSenderIsCutAtTheMessageDeadline()
    {
        // The file's bytes arrive one every 200 ms: never silent long enough for the
        // time-out, but far below the minimum rate, so the message's deadline (the peer
        // time-out plus its length at the minimum rate) ends the transfer.
        fillScene(4);
        qel::scene::GlobalScene::get()->setChanged(false);
        const QStringList before = elementSummary();
        testsupport::CapturedLog log;
        Receiver receiver({QStringLiteral("0"), QStringLiteral("true")});
        QTRY_VERIFY(receiver.port() != 0);
        // Kept apart from the file's frame because its length tells the peer how much to send at
        // once; only what follows is dripped.
        const QByteArray start = frame("Project v0.1", QByteArray()) + sizeMessage(1000);
        QElapsedTimer clock;
        clock.start();
        testsupport::RawPeer peer(receiver.port(), start + frame("File", QByteArray(1000, 'x')),
                                  testsupport::RawPeer::StayConnected, start.size(), 200);
        // Waits 5 s longer than the clock check below allows. The 1000 bytes alone would take 1000
        // x 200 ms = 200 s.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.ended(), ReceiveProject::PeerTimeoutMs + 15000);
        QCOMPARE(receiver.state(), uint32_t(Future::Failed));
        QVERIFY(clock.elapsed() < ReceiveProject::PeerTimeoutMs + 10000);
        QVERIFY(log.sink->contains(QStringLiteral("The peer is too slow")));
        QVERIFY(log.sink->contains(QStringLiteral("No project received from 127.0.0.1:")));
        QCOMPARE(elementSummary(), before);
        peer.finish();
    }

    void waitingReceiverCanBeCancelled()
    {
        // No sender ever connects; the abort has to wake a receiver that only listens, and it must
        // end as Aborted, not as Failed. The destructor aborts it once more, after its end.
        Receiver receiver({QStringLiteral("0")});
        QTRY_VERIFY(receiver.port() != 0);
        receiver.command().abort();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.ended(), 5000);
        QCOMPARE(receiver.state(), uint32_t(Future::Aborted));
    }

    void sendFailures_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("logged");
        // Borrows a free port from the system and gives it back, so that nobody listens there. The
        // number is read before close(), after which serverPort() would be 0.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const QString closedPort = QString::number(probe.serverPort());
        probe.close();
        QTest::newRow("nobody listens") << closedPort << QString() << "Transfer failed!";
        // Beyond 65535; cut to 16 bits it would pass as port 4464.
        QTest::newRow("port beyond 16 bits") << "70000" << QString() << "Invalid port 70000";
        QTest::newRow("missing file") << QString() << "missing.qelproject" << "Could not open project file.";
    }

    void sendFailures()
    {
        QFETCH(QString, port);
        QFETCH(QString, file);
        QFETCH(QString, logged);
        std::unique_ptr<Receiver> receiver;
        // An empty port stands for a listening receiver, so that the missing file is the only
        // thing wrong. It lives until the test ends, where its destructor aborts the wait.
        if (port.isEmpty()) {
            receiver.reset(new Receiver({QStringLiteral("0")}));
            QTRY_VERIFY(receiver->port() != 0);
            port = QString::number(receiver->port());
        }
        testsupport::CapturedLog log;
        SendProject send;
        // An empty file name means the good project, leaving the port as the only fault of that
        // row.
        const QString fileName = file.isEmpty() ? m_Project : m_Dir.filePath(file);
        QVERIFY(!run(send, {QStringLiteral("127.0.0.1"), port, fileName}));
        QVERIFY(log.sink->contains(logged, qel::log::Warning));
    }

    void transferTextsChangeUnitAtTheLimits_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("unit");
        QTest::addColumn<qint64>("value");
        using qel::commands::project::TransferUnit;
        // A limit itself still belongs to the smaller unit, and values are whole numbers cut down:
        // 1025 bytes are 1 KiB, 1048576 bytes are still 1024 KiB, and one byte more gives 1 MiB.
        QTest::newRow("1024 bytes") << qint64(1024) << int(TransferUnit::Bytes) << qint64(1024);
        QTest::newRow("1025 bytes") << qint64(1025) << int(TransferUnit::KiB) << qint64(1);
        QTest::newRow("1 MiB") << qint64(1048576) << int(TransferUnit::KiB) << qint64(1024);
        QTest::newRow("1 MiB and a byte") << qint64(1048577) << int(TransferUnit::MiB) << qint64(1);
    }

    void transferTextsChangeUnitAtTheLimits()
    {
        QFETCH(qint64, size);
        QFETCH(int, unit);
        QFETCH(qint64, value);
        qint64 shown = 0;
        // This call also fills in shown, so it has to come before the value is compared.
        QCOMPARE(int(qel::commands::project::transferUnit(size, &shown)), unit);
        QCOMPARE(shown, value);
    }

    void temporaryProjectsGetNamesOfTheirOwn()
    {
        fillScene(4);
        // The first file is still there when the second is saved, so a fixed name would be caught.
        const QString first = SendProject::saveTempProject(false);
        const QString second = SendProject::saveTempProject(true);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first != second);
        QVERIFY(QFileInfo(first).fileName().startsWith(QStringLiteral("qel_tmp_")));
        QVERIFY(first.endsWith(QStringLiteral(".qelproject.tmp")));
        QCOMPARE(entriesOf(first).isEmpty(), false);
        QFile::remove(first);
        QFile::remove(second);
    }

private:
    // Gives an empty list also when the file cannot be read, so a list with entries means a
    // readable project.
    static QStringList entriesOf(const QString &fileName)
    {
        ProjectEntries entries;
        return readEntries(fileName, entries) ? entries.order : QStringList();
    }
};

QTEST_MAIN(TestProjectTransfer)
#include "tst_projecttransfer.moc"
