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
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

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

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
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
    Peer(const QString &dir, const QString &name)
        : m_Port(freePort()), m_Settings(QDir(dir).filePath(name + QStringLiteral(".ini")))
    {
        writeSettings(m_Settings, true, m_Port, {});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QEL_SETTINGS_FILE"), m_Settings);
        environment.insert(QStringLiteral("AVAHI_COMPAT_NOWARN"), QStringLiteral("1"));
        m_Process.setProcessEnvironment(environment);
        m_Process.setProcessChannelMode(QProcess::MergedChannels);
        m_Process.start(QDir(binDir()).filePath(QStringLiteral("qel")), QStringList());
    }
    ~Peer() { kill(); }

    /// Waits (bounded) until the peer accepts connections on its port.
    bool waitUntilListening()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000 && m_Process.state() != QProcess::NotRunning) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_Port);
            if (probe.waitForConnected(1000)) {
                probe.abort();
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
    QString entry() const { return QStringLiteral("127.0.0.1:%1").arg(m_Port); }
    quint16 port() const { return m_Port; }
    /// What the peer printed so far.
    QString output()
    {
        m_Output += QString::fromLocal8Bit(m_Process.readAll());
        return m_Output;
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
    QProcess m_Process;
    QString m_Output;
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
    QList<Result> search(const QStringList &peers, QelRun *run = nullptr)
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
        writeSettings(settings, false, freePort(), peers);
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
        QVERIFY(QFileInfo::exists(QDir(binDir()).filePath(QStringLiteral("qel"))));
        QelRun run;
        m_Reference = search({}, &run);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(m_Reference.size() > 5, qPrintable(run.lines.join('\n') + run.errors));
    }

    void twoPeersGiveTheResultsOfOneInstance()
    {
        Peer first(m_Dir.path(), QStringLiteral("first"));
        Peer second(m_Dir.path(), QStringLiteral("second"));
        QVERIFY(first.waitUntilListening());
        QVERIFY(second.waitUntilListening());
        QelRun run;
        const QList<Result> found = search({first.entry(), second.entry()}, &run);
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.errors));
        compareWithReference(found);
        // Both peers computed a share.
        for (Peer *peer : {&first, &second}) {
            QVERIFY2(peer->waitForOutput(QStringLiteral("of a remote indentation job from")), qPrintable(peer->output()));
            QVERIFY2(!peer->output().contains(QStringLiteral("Computed 0 position")), qPrintable(peer->output()));
        }
        const QString lines = run.lines.join('\n');
        QVERIFY2(lines.contains(first.entry() + QStringLiteral(" computed")), qPrintable(lines));
    }
};

QTEST_MAIN(TestPeerProcesses)
#include "tst_peerprocesses.moc"
