#pragma once

// The tests' update server: tests/support/update_server.py run by Debian's python3 on
// 127.0.0.1 (plain or TLS), with self-signed certificates made by the openssl program.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace testsupport {

class UpdateTestServer
{
public:
    UpdateTestServer() = default;
    UpdateTestServer(const UpdateTestServer &) = delete;
    UpdateTestServer &operator=(const UpdateTestServer &) = delete;
    ~UpdateTestServer() { stop(); }

    static QString python()
    {
        return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                     : QStringLiteral("python3");
    }

    /// A self-signed certificate (cert.pem, key.pem in folder) for the subject
    /// alternative names, e.g. "IP:127.0.0.1,DNS:localhost".
    static bool makeCertificate(const QString &folder, const QString &altNames)
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"),
                       QStringLiteral("-out"), folder + QStringLiteral("/cert.pem"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=update test"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + altNames});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            qWarning("openssl failed: %s", openssl.readAll().constData());
            return false;
        }
        return true;
    }

    /// Starts the server over the folder; TLS when certFolder is given. Extra arguments
    /// such as "--fault", "/x=404" go to the script.
    bool start(const QString &root, const QString &logFile, const QStringList &extra = {},
               const QString &certFolder = QString())
    {
        m_Log = logFile;
        QStringList arguments = {qEnvironmentVariable("QEL_SOURCE_DIR") + QStringLiteral("/tests/support/update_server.py"),
                                 QStringLiteral("--root"), root, QStringLiteral("--log"), logFile};
        if (!certFolder.isEmpty())
            arguments << QStringLiteral("--cert") << certFolder + QStringLiteral("/cert.pem") << QStringLiteral("--key")
                      << certFolder + QStringLiteral("/key.pem");
        arguments += extra;
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start(python(), arguments);
        if (!m_Process.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.contains('\n')) {
            if (!m_Process.waitForReadyRead(15000))
                return false;
            line += m_Process.readAllStandardOutput();
        }
        if (!line.startsWith("PORT "))
            return false;
        m_Port = static_cast<quint16>(line.mid(5).trimmed().toUShort());
        return m_Port != 0;
    }

    void stop()
    {
        if (m_Process.state() != QProcess::NotRunning) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }

    quint16 port() const { return m_Port; }

    /// The requests so far, oldest first: "path", "request" (raw bytes), "sni".
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile file(m_Log);
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                list.append(QJsonDocument::fromJson(line).object());
        }
        return list;
    }

    QStringList requestedPaths() const
    {
        QStringList paths;
        for (const QJsonObject &request : requests())
            paths.append(request.value(QStringLiteral("path")).toString());
        return paths;
    }

private:
    QProcess m_Process;
    QString m_Log;
    quint16 m_Port = 0;
};

/// The rows of a client's test against the "drip" fault served with "--drip 0.05": a byte
/// every 50 ms (about 10 bytes in each half-second window), DripBytes in all, each well
/// within the stall time-out (about 3 s in all); the least rate over half-second windows,
/// the deadline of the whole file (0: the client's default), and the reason of a stop
/// (empty: the answer is taken).
constexpr int DripBytes = 60;
constexpr int DripWindowMs = 500;
inline void addDripRows()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<QString>("stop");
    QTest::newRow("least rate 100 bytes a second: stopped")
        << qint64(100) << 0 << QStringLiteral("below the least rate of 100 bytes a second: the transfer was stopped");
    QTest::newRow("least rate 2 bytes a second: taken whole") << qint64(2) << 0 << QString();
    QTest::newRow("above the least rate, past a deadline of 1 s: stopped")
        << qint64(2) << 1000 << QStringLiteral("The transfer took longer than 1 seconds: it was stopped");
}

} // namespace testsupport
