// Shared searches between real programs on 127.0.0.1: one "qel" runs a script that searches
// the sample jaws with the other instances listed as its peers, each peer a "qel" listening
// on a port the test picked (offscreen, settings of its own). The results must equal those
// of the same script on one instance whatever the peers do: compute, die mid-run, return
// fabricated results, or hold a model of their own; hostile messages leave a peer serving.

#include "ScriptedPeer.h"
#include "launcher/QelProcess.h"

#include "dunmire/network/GridProtocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace protocol = qel::indentation::protocol;
using testsupport::frame;

namespace {

QString binDir()
{
    return qEnvironmentVariable("QEL_BIN_DIR");
}

QString sourceDir()
{
    return qEnvironmentVariable("QEL_SOURCE_DIR");
}

/// A port nothing listens on now and that this test has not handed out before (the
/// system may hand the same free port out twice in a row).
quint16 freePort()
{
    static std::set<quint16> taken;
    for (;;) {
        QTcpServer probe;
        probe.listen(QHostAddress::Any);
        if (taken.insert(probe.serverPort()).second)
            return probe.serverPort();
    }
}

void writeSettings(const QString &file, bool listen, quint16 port, const QStringList &clients)
{
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("settings/indentationlistenenabled"), listen);
    settings.setValue(QStringLiteral("settings/indentationlisteningport"), port);
    settings.setValue(QStringLiteral("settings/indentationclients"), clients);
    settings.setValue(QStringLiteral("settings/indentationbonjourdiscovery"), false);
    settings.setValue(QStringLiteral("settings/updatecheck"), false);
}

/// A listening "qel" without a script: it runs until the test ends it (also when a check
/// failed: the destructor kills it).
class Peer
{
public:
    /// script: lines the peer runs first (its last line may keep the script waiting, so
    /// that the program stays).
    Peer(const QString &dir, const QString &name, const QString &script = QString())
        : m_Port(freePort()), m_Settings(QDir(dir).filePath(name + QStringLiteral(".ini")))
    {
        QStringList arguments;
        if (!script.isEmpty()) {
            const QString file = QDir(dir).filePath(name + QStringLiteral(".qelscript"));
            QFile out(file);
            if (out.open(QIODevice::WriteOnly))
                out.write(script.toUtf8());
            arguments << QStringLiteral("--script") << file;
        }
        writeSettings(m_Settings, true, m_Port, {});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), m_Settings);
        environment.insert(QStringLiteral("AVAHI_COMPAT_NOWARN"), QStringLiteral("1"));
        m_Process.setProcessEnvironment(environment);
        m_Process.setProcessChannelMode(QProcess::MergedChannels);
        m_Arguments = arguments;
        m_Process.start(QDir(binDir()).filePath(QStringLiteral("qel")), m_Arguments);
    }
    ~Peer() { kill(); }

    /// Waits (bounded) until the peer accepts connections on its port. A program that ended
    /// at start-up without a word (seen on a loaded machine) is started once more.
    bool waitUntilListening()
    {
        QElapsedTimer clock;
        clock.start();
        bool restarted = false;
        while (clock.elapsed() < 120000) {
            if (m_Process.state() == QProcess::NotRunning) {
                if (restarted)
                    break;
                qWarning("The peer ended at start-up (%s); starting it again", qPrintable(report()));
                restarted = true;
                m_Process.start(QDir(binDir()).filePath(QStringLiteral("qel")), m_Arguments);
            }
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_Port);
            if (probe.waitForConnected(1000)) {
                probe.abort();
                if (m_Process.state() == QProcess::Running)
                    return true;
            }
            m_Process.waitForReadyRead(200);
        }
        return false;
    }
    void kill()
    {
        if (m_Process.state() == QProcess::NotRunning)
            return;
        m_Process.kill();
        m_Process.waitForFinished(30000);
    }
    bool running() const { return m_Process.state() == QProcess::Running; }
    qint64 pid() const { return m_Process.processId(); }
    QString entry() const { return QStringLiteral("127.0.0.1:%1").arg(m_Port); }
    quint16 port() const { return m_Port; }
    /// What the peer printed so far.
    QString output()
    {
        m_Output += QString::fromLocal8Bit(m_Process.readAll());
        return m_Output;
    }
    /// State, exit and output, for a failure's message.
    QString report()
    {
        return QStringLiteral("running %1, exit status %2 code %3, error %4 (%5), output:\n%6")
            .arg(running())
            .arg(int(m_Process.exitStatus()))
            .arg(m_Process.exitCode())
            .arg(int(m_Process.error()))
            .arg(m_Process.errorString(), output());
    }
    /// Waits (bounded) until the output holds the text.
    bool waitForOutput(const QString &text, int msecs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output().contains(text) && clock.elapsed() < msecs && m_Process.state() == QProcess::Running)
            m_Process.waitForReadyRead(200);
        return output().contains(text);
    }

private:
    quint16 m_Port;
    QString m_Settings;
    QStringList m_Arguments;
    QProcess m_Process;
    QString m_Output;
};

/// Relays one client to a peer in a thread of its own and calls afterFirstResult once the
/// peer's first "Result" has been passed on (the test kills the peer there); the connection
/// is closed then, as the dead peer's is.
class Relay
{
public:
    Relay(quint16 target, std::function<void()> afterFirstResult)
    {
        mp_Thread.reset(QThread::create([this, target, afterFirstResult] { relay(target, afterFirstResult); }));
        mp_Thread->start();
        while (m_Port.load() == 0)
            QThread::msleep(5);
    }
    ~Relay()
    {
        m_Stop = true;
        mp_Thread->wait();
    }
    QString entry() const { return QStringLiteral("127.0.0.1:%1").arg(m_Port.load()); }
    bool resultPassed() const { return m_Passed.load(); }

private:
    void relay(quint16 target, const std::function<void()> &afterFirstResult)
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_Port = server.serverPort();
        while (!m_Stop.load() && !server.waitForNewConnection(50)) {
        }
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        if (!client)
            return;
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, target);
        if (!peer.waitForConnected(10000))
            return;
        QByteArray answers;
        while (!m_Stop.load() && client->state() == QAbstractSocket::ConnectedState
               && peer.state() == QAbstractSocket::ConnectedState) {
            client->waitForReadyRead(10);
            peer.write(client->readAll());
            peer.waitForBytesWritten(10);
            peer.waitForReadyRead(10);
            const QByteArray bytes = peer.readAll();
            client->write(bytes);
            client->waitForBytesWritten(1000);
            if (!m_Passed.load()) {
                answers += bytes;
                if (!peertest::framesOf(answers).isEmpty()) {
                    m_Passed = true;
                    afterFirstResult();
                    break; // the peer is dead: so is the connection
                }
            }
        }
        client->disconnectFromHost();
        if (client->state() != QAbstractSocket::UnconnectedState)
            client->waitForDisconnected(5000);
    }

    std::unique_ptr<QThread> mp_Thread;
    std::atomic<int> m_Port{0};
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Passed{false};
};

struct Result
{
    QString placement; ///< position index, direction index, self angle
    double area = 0.0;
};

} // namespace

class TestPeerProcesses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    int m_Runs = 0;
    QList<Result> m_Reference;

    /// The search script: the sample jaws, all results kept, about 60 positions with 16
    /// approach directions and three self angles each, the project saved.
    QString script(const QString &project, const QStringList &extra = {}) const
    {
        const QString samples = QDir(sourceDir()).filePath(QStringLiteral("samples/"));
        QStringList lines{
            QStringLiteral("loadmodel(\"%1lower-jaw.ply\",\"lower jaw\")").arg(samples),
            QStringLiteral("loadmodel(\"%1upper-jaw.ply\",\"upper jaw\")").arg(samples),
            QStringLiteral("setindentationsettings(true,-1)")};
        lines << extra;
        lines << QStringLiteral("startindentation([lower jaw,upper jaw],4.4,10,20,60,90,60,120,[0,0,1],1,15,0,0,10,-10,10)")
              << QStringLiteral("saveproject(\"%1\")").arg(project);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    /// Runs the search on a client "qel" with the peers listed; its results.
    QList<Result> search(const QStringList &peers, QelRun *run = nullptr, quint16 listenOn = 0)
    {
        const int number = ++m_Runs;
        const QString project = m_Dir.filePath(QStringLiteral("run%1.qelproject").arg(number));
        const QString scriptFile = m_Dir.filePath(QStringLiteral("run%1.qelscript").arg(number));
        QFile file(scriptFile);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(script(project).toUtf8());
        file.close();
        const QString settings = m_Dir.filePath(QStringLiteral("client%1.ini").arg(number));
        writeSettings(settings, listenOn != 0, listenOn ? listenOn : freePort(), peers);
        const QelRun done = runQel(QDir(binDir()).filePath(QStringLiteral("qel")), {QStringLiteral("--script"), scriptFile},
                                   m_Dir.path(), settings);
        if (run)
            *run = done;
        return results(project);
    }

    static QList<Result> results(const QString &project)
    {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QDir(sourceDir()).filePath(QStringLiteral("scripts/print-indentation-jobs.py")), project,
                      QStringLiteral("--results")});
        QList<Result> found;
        if (!python.waitForFinished(60000) || python.exitCode() != 0)
            return found;
        for (const QString &line : QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            const int last = line.lastIndexOf(QLatin1Char(' '));
            found << Result{line.left(last), line.mid(last + 1).toDouble()};
        }
        return found;
    }

    void compareWithReference(const QList<Result> &found)
    {
        if (found.size() != m_Reference.size()) {
            QStringList theirs, ours;
            for (const Result &r : found)
                theirs << r.placement;
            for (const Result &r : m_Reference)
                ours << r.placement;
            qWarning("results: %s\nreference: %s", qPrintable(theirs.join(", ")), qPrintable(ours.join(", ")));
        }
        QCOMPARE(found.size(), m_Reference.size());
        for (int i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].placement, m_Reference[i].placement);
            const double reference = m_Reference[i].area;
            QVERIFY2(std::abs(found[i].area - reference) <= 1e-9 * std::abs(reference),
                     qPrintable(QStringLiteral("%1: %2 against %3").arg(found[i].placement).arg(found[i].area).arg(reference)));
        }
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(QDir(binDir()).filePath(QStringLiteral("qel"))))
            QSKIP("The qel program is not built here (the sanitizer pass builds libraries and tests only)");
        QelRun run;
        m_Reference = search({}, &run);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(m_Reference.size() > 5, qPrintable(run.lines.join('\n') + run.errors));
    }

    void twoPeersGiveTheResultsOfOneInstance()
    {
        Peer first(m_Dir.path(), QStringLiteral("first"));
        QVERIFY2(first.waitUntilListening(), qPrintable(first.report()));
        Peer second(m_Dir.path(), QStringLiteral("second"));
        QVERIFY2(second.waitUntilListening(), qPrintable(second.report()));
        QelRun run;
        const QList<Result> found = search({first.entry(), second.entry()}, &run);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        compareWithReference(found);
        // Both peers took the job and, together, a share of it (on a loaded machine one of
        // them may still be loading the project when the last position goes).
        int shared = 0;
        const QRegularExpression computed(QStringLiteral("Computed (\\d+) position"));
        for (Peer *peer : {&first, &second}) {
            QVERIFY2(peer->waitForOutput(QStringLiteral("of a remote indentation job from")), qPrintable(peer->report()));
            shared += computed.match(peer->output()).captured(1).toInt();
        }
        QVERIFY2(shared > 0, qPrintable(first.output() + second.output()));
        const QString lines = run.lines.join('\n');
        QVERIFY2(lines.contains(first.entry() + QStringLiteral(" computed")), qPrintable(lines));
        // Honest peers' jobs pass every check of a returned job: none is refused, and the
        // client merged what they computed.
        QVERIFY2(!run.errors.contains(QStringLiteral("are refused")) && !run.errors.contains(QStringLiteral("Could not load GridJob")),
                 qPrintable(run.errors));
        int merged = 0;
        for (Peer *peer : {&first, &second}) {
            const QRegularExpression line(QRegularExpression::escape(peer->entry()) + QStringLiteral(" computed (\\d+) position"));
            merged += line.match(lines).captured(1).toInt();
        }
        QVERIFY2(merged > 0, qPrintable(lines));
    }

    void hostileMessagesLeaveAPeerServing()
    {
        Peer peer(m_Dir.path(), QStringLiteral("hostile"));
        QVERIFY2(peer.waitUntilListening(), qPrintable(peer.report()));
        QFile projectFile(m_Dir.filePath(QStringLiteral("run1.qelproject")));
        QVERIFY(projectFile.open(QIODevice::ReadOnly));
        const QByteArray project = projectFile.readAll();
        const QByteArray magic = frame("GridJob", protocol::magicBytes());
        const QByteArray uuid = frame("UUID", "{00000000-0000-0000-0000-000000000002}");
        const QByteArray names = frame("Moving object name", "upper jaw") + frame("Static object name", "lower jaw");
        const QByteArray grid = frame("Grid", "<grid type=\"1\"><sphere/></grid>");
        const QList<QByteArray> hostile{
            frame("GridJob", QByteArray::fromHex("020000000000feaf")) + uuid,
            magic + uuid + frame("Project File", project) + names + testsupport::le32(4) + "Grid"
                + testsupport::le32(300u << 20) + QByteArray(4096, '<'),
            magic + uuid + frame("Project File", project) + names + grid
                + frame("PointAndRemainingPointCount", "nan|0|0|1|0"),
            magic + uuid + frame("Project File", project).left(5000)};
        for (const QByteArray &bytes : hostile) {
            // Each exchange ends with the peer closing the connection.
            testsupport::RawPeer client(peer.port(), bytes, testsupport::RawPeer::StayConnected);
            client.join();
            QVERIFY(peer.running());
        }
        QelRun run;
        const QList<Result> found = search({peer.entry()}, &run);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        compareWithReference(found);
        QVERIFY2(peer.waitForOutput(QStringLiteral("of a remote indentation job from")), qPrintable(peer.output()));
    }

    void aPeerKilledAfterItsFirstResultChangesNothing()
    {
        Peer doomed(m_Dir.path(), QStringLiteral("doomed"));
        QVERIFY2(doomed.waitUntilListening(), qPrintable(doomed.report()));
        const qint64 pid = doomed.pid();
        Relay relay(doomed.port(), [pid] { ::kill(pid_t(pid), SIGKILL); });
        QelRun run;
        const QList<Result> found = search({relay.entry()}, &run);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        compareWithReference(found);
        if (!relay.resultPassed())
            QSKIP("The peer got no position before the others had computed them all (a loaded machine)");
        QTRY_VERIFY_WITH_TIMEOUT(!doomed.running(), 30000);
    }

    void aFabricatedResultIsDroppedAndAPeerWithAModelIgnoresTheJob()
    {
        // The reference job's XML for every point: its results are at other positions.
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys,tarfile\na=tarfile.open(sys.argv[1],'r:gz')\n"
                                     "n=[m for m in a.getnames() if m.startswith('indentation/') and m!='indentation/data.xml'][0]\n"
                                     "sys.stdout.buffer.write(a.extractfile(n).read())"),
                      m_Dir.filePath(QStringLiteral("run1.qelproject"))});
        QVERIFY(python.waitForFinished(60000));
        const QByteArray fabricated = frame("Result", python.readAllStandardOutput());
        QVERIFY(fabricated.size() > 1000);
        peertest::ScriptedPeer liar([&fabricated](const QString &, int) {
            return peertest::ScriptedPeer::Reply{peertest::ScriptedPeer::Write, fabricated};
        });
        // A peer whose scene holds a model (its script waits for a project that never comes).
        const QString lower = QDir(sourceDir()).filePath(QStringLiteral("samples/lower-jaw.ply"));
        Peer busy(m_Dir.path(), QStringLiteral("holding"),
                  QStringLiteral("loadmodel(\"%1\",\"kept\")\nreceiveproject(%2)\n").arg(lower).arg(freePort()));
        QVERIFY2(busy.waitUntilListening(), qPrintable(busy.report()));
        // The client also lists itself: its own listener turns it away by its identifier.
        const quint16 own = freePort();
        QelRun run;
        const QList<Result> found = search({liar.entry(), busy.entry(), QStringLiteral("127.0.0.1:%1").arg(own)}, &run,
                                           own);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        compareWithReference(found);
        // Dropped at its first answer: it held two positions (one sent ahead) and got no third.
        QCOMPARE(liar.points().size(), 2);
        QVERIFY2(run.errors.contains(QStringLiteral("Could not find local position vector")), qPrintable(run.errors));
        QVERIFY2(busy.waitForOutput(QStringLiteral("Scene is not clean, ignoring remote job!")), qPrintable(busy.output()));
        const QString lines = run.lines.join('\n');
        QVERIFY2(lines.contains(liar.entry() + QStringLiteral(" computed 0 position(s)")), qPrintable(lines));
        // The peer with a model and the client's own listener close the exchange unanswered.
        for (const QString &entry : {busy.entry(), QStringLiteral("127.0.0.1:%1").arg(own)})
            QVERIFY2(lines.contains(entry + QStringLiteral(" closed the exchange without an answer: the peer may be "
                                                           "busy with another job")),
                     qPrintable(lines));
    }
};

QTEST_MAIN(TestPeerProcesses)
#include "tst_peerprocesses.moc"
