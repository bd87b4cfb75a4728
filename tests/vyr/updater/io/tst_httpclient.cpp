// The updater's HTTPS client against the tests' TLS update server: the request bytes,
// refusals in English and German, announced lengths, trust, host names and SNI.

#include "vyr/updater/io/HttpClient.h"

#include "UpdateTestServer.h"
#include "tolvern/gui/Resources.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

using testsupport::UpdateTestServer;
using vyr::io::HttpClient;

// Downloads from two local TLS servers through HttpClient and checks the request sent, the bytes
// received, the progress and the error text. initTestCase() writes the files and certificates and
// starts both servers before any other test runs. Each test then makes its own client, chooses the
// certificate it trusts and calls fetch(), which returns the outcome together with whatever
// content arrived. The path in the address selects how the server misbehaves.
class TestUpdaterHttpClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Both servers are declared after m_Dir and so are destroyed before it: the directory with
    // their files, logs and certificates goes last.
    UpdateTestServer m_Tls;
    UpdateTestServer m_WrongName;
    QString m_Cert;
    QString m_WrongCert;
    // 10 characters 500 times, so 5000 bytes, the size the length checks below work from.
    const QByteArray m_Body = QByteArray("0123456789").repeated(500);

    // The host can be changed without changing the server, so the same port is reachable by
    // address or as localhost.
    QUrl url(const UpdateTestServer &server, const QString &path, const QString &host = "127.0.0.1") const
    {
        return QUrl(QString("https://%1:%2%3").arg(host).arg(server.port()).arg(path));
    }

    // content is filled even when the download fails, so callers can check how much got through
    // before the refusal. Without a progress list the steps are ignored.
    bool fetch(HttpClient &client, const QUrl &target, QByteArray *content,
               QList<QPair<quint64, quint64>> *progress = nullptr)
    {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        const bool ok = client.get(buffer, target, [progress](quint64 done, quint64 total) {
            if (progress)
                progress->append({done, total});
        });
        *content = buffer.data();
        return ok;
    }

private slots:
    void initTestCase()
    {
        // Names a file that is not created here, so the certificate given to setExtraCaFile is
        // what decides trust. It is set before the first client exists.
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_Dir.filePath("no-system-anchors.pem")));
        const QString root = m_Dir.filePath("root");
        QVERIFY(QDir().mkpath(root));
        // The four files have the same content; what differs is the fault tied to each path below,
        // and file.bin has none.
        for (const char *name : {"file.bin", "short.bin", "long.bin", "nolength.bin"}) {
            QFile file(root + '/' + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(m_Body);
        }
        QFile drip(root + "/drip.bin");
        QVERIFY(drip.open(QIODevice::WriteOnly));
        drip.write(QByteArray(testsupport::DripBytes, 'd'));
        drip.close();
        const QString certs = m_Dir.filePath("certs");
        const QString wrong = m_Dir.filePath("wrong");
        QVERIFY(QDir().mkpath(certs) && QDir().mkpath(wrong));
        QVERIFY(UpdateTestServer::makeCertificate(certs, "IP:127.0.0.1,DNS:localhost"));
        QVERIFY(UpdateTestServer::makeCertificate(wrong, "DNS:wrong.example"));
        m_Cert = certs + "/cert.pem";
        m_WrongCert = wrong + "/cert.pem";
        // Each "--fault" is followed by a path and the behaviour for it. /missing, /forbidden,
        // /teapot and /nothttp have no file behind them.
        const QStringList faults = {"--fault", "/missing=404", "--fault", "/forbidden=403", "--fault", "/teapot=418",
                                    "--fault", "/short.bin=short", "--fault", "/long.bin=long", "--fault",
                                    "/nolength.bin=nolength", "--fault", "/nothttp=nothttp", "--fault",
                                    "/drip.bin=drip", "--drip", "0.05"};
        QVERIFY(m_Tls.start(root, m_Dir.filePath("tls.log"), faults, certs));
        // Same files, no faults, other certificate: a refusal by this server can only come from
        // the TLS side.
        QVERIFY(m_WrongName.start(root, m_Dir.filePath("wrong.log"), {}, wrong));
    }

    void requestBytesAndBody()
    {
        HttpClient client;
        client.setExtraCaFile(m_Cert);
        // A header with an empty value is left out of the request.
        client.addHeaders({{"User-Agent", "QEL/1.0"}, {"A-First", "1"}, {"Empty", ""}});
        // A second call adds to the headers of the first and replaces those of the same name, so
        // A-First is sent once, with 2.
        client.addHeaders({{"A-First", "2"}});
        QByteArray content;
        QList<QPair<quint64, quint64>> progress;
        QVERIFY2(fetch(client, url(m_Tls, "/file.bin?q=1", "localhost"), &content, &progress), qPrintable(client.getError()));
        QCOMPARE(content, m_Body);
        QVERIFY(!progress.isEmpty());
        // The last step must report completion: 5000 of 5000 bytes.
        QCOMPARE(progress.last(), (QPair<quint64, quint64>(quint64(m_Body.size()), quint64(m_Body.size()))));
        const QJsonObject request = m_Tls.requests().last();
        // Compared as one exact text, so header order counts too: A-First comes before User-Agent
        // although it was added after it. The request line carries the path without the query.
        QCOMPARE(request.value("request").toString(),
                 QString("GET /file.bin HTTP/1.0\r\nHost: localhost\r\nAccept: */*\r\nPragma: no-cache\r\n"
                         "Cache-Control: no-cache\r\nA-First: 2\r\nUser-Agent: QEL/1.0\r\nConnection: close\r\n\r\n"));
        // Checked with localhost because SNI carries host names, not IP addresses.
        QCOMPARE(request.value("sni").toString(), QString("localhost"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("404") << "/missing" << "File not found" << "Datei nicht gefunden";
        QTest::newRow("403") << "/forbidden" << "Access denied" << "Zugriff verweigert";
        QTest::newRow("418") << "/teapot" << "Response Code from update server was 418"
                             << QString::fromUtf8("Rückgabewert vom Aktualisierungsserver ist: 418");
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, english);
        QFETCH(QString, german);
        HttpClient client;
        client.setExtraCaFile(m_Cert);
        QByteArray content;
        QVERIFY(!fetch(client, url(m_Tls, path), &content));
        QCOMPARE(client.getError(), english);
        // The body of an error answer must not reach the caller's device.
        QCOMPARE(content, QByteArray());

        // The translation is read from a ":/" path in Qt's resource system, so the resources must
        // be set up before load().
        tolvern::initResources();
        QTranslator translator;
        QVERIFY(translator.load(":/lang/tolvern_de.qm"));
        QCoreApplication::installTranslator(&translator);
        // A fresh client has no earlier error, so the German text can only come from this request.
        HttpClient germanClient;
        germanClient.setExtraCaFile(m_Cert);
        QVERIFY(!fetch(germanClient, url(m_Tls, path), &content));
        // The error is read after the translator is gone and must still be German: the text is
        // translated when the request fails, not when getError() is called.
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(germanClient.getError(), german);
    }

    void announcedLengths()
    {
        HttpClient client;
        client.setExtraCaFile(m_Cert);
        QByteArray content;
        QVERIFY(!fetch(client, url(m_Tls, "/short.bin"), &content)); // cut short: never a success
        QVERIFY(!client.getError().isEmpty());

        // More than announced: never a success, and nothing past the announced length
        // reached the caller.
        QList<QPair<quint64, quint64>> progress;
        QVERIFY(!fetch(client, url(m_Tls, "/long.bin"), &content, &progress));
        // The server announces two bytes less than it sends, 4998 for a body of 5000.
        QCOMPARE(client.getError(), QString("The server's answer is longer than the %1 bytes it announced").arg(m_Body.size() - 2));
        QVERIFY(content.size() <= m_Body.size() - 2);
        for (const auto &step : progress)
            QVERIFY(step.first <= step.second);

        // Cleared so that last() below cannot return a step of the previous download.
        progress.clear();
        QVERIFY(fetch(client, url(m_Tls, "/nolength.bin"), &content, &progress));
        QCOMPARE(content, m_Body);
        // Without an announced length the total stays Unknown up to the last step, though the body
        // is complete.
        QCOMPARE(progress.last().second, HttpClient::Unknown);
    }

    void dripBelowTheLeastRate_data() { testsupport::addDripRows(); }
    void dripBelowTheLeastRate()
    {
        QFETCH(qint64, rate);
        QFETCH(int, deadlineMs);
        // Empty means that the download must succeed; otherwise it is a part of the error text
        // expected when the client gives up.
        QFETCH(QString, stop);
        HttpClient client;
        client.setExtraCaFile(m_Cert);
        client.setStallTimeoutMs(2000);
        client.setMinimumRate(rate, testsupport::DripWindowMs);
        // A row with 0 or less leaves the client's deadline as it was, so the other limits are
        // tested alone.
        if (deadlineMs > 0)
            client.setDeadlineMs(deadlineMs);
        QByteArray content;
        QCOMPARE(fetch(client, url(m_Tls, "/drip.bin"), &content), stop.isEmpty());
        if (stop.isEmpty()) {
            // A slow download within the limits must deliver every byte.
            QCOMPARE(content, QByteArray(testsupport::DripBytes, 'd'));
            return;
        }
        QVERIFY2(client.getError().contains(stop), qPrintable(client.getError()));
        // The client has to stop before the end, not report the slowness after receiving
        // everything.
        QVERIFY(content.size() < testsupport::DripBytes);
    }

    void trust_data()
    {
        QTest::addColumn<int>("server"); // 0 the right name, 1 the wrong one
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<bool>("ok");
        QTest::newRow("trusted anchor") << 0 << "right" << true;
        QTest::newRow("no anchor: self-signed refused") << 0 << "" << false;
        // An anchor is set but belongs to the other server, so having some extra certificate is
        // not enough.
        QTest::newRow("other anchor refused") << 0 << "wrong" << false;
        // The anchor is this server's own certificate, so trust in it is given and the name alone
        // must cause the refusal: it is made out to wrong.example, the connection goes to
        // 127.0.0.1.
        QTest::newRow("wrong host refused") << 1 << "wrong" << false;
    }
    void trust()
    {
        QFETCH(int, server);
        QFETCH(QString, anchor);
        QFETCH(bool, ok);
        HttpClient client;
        if (anchor == "right")
            client.setExtraCaFile(m_Cert);
        else if (anchor == "wrong")
            client.setExtraCaFile(m_WrongCert);
        QByteArray content;
        QCOMPARE(fetch(client, url(server == 0 ? m_Tls : m_WrongName, "/file.bin"), &content), ok);
        if (!ok) {
            QVERIFY(!client.getError().isEmpty());
            // Refusal must come before any content is passed on.
            QCOMPARE(content, QByteArray());
        }
    }

    void notHttpKeepsTheLastError()
    {
        HttpClient client;
        client.setExtraCaFile(m_Cert);
        QByteArray content;
        // Gives the client a known error, which the next request is then expected to leave in
        // place.
        QVERIFY(!fetch(client, url(m_Tls, "/missing"), &content));
        // Has to be announced before the request. QTest also fails the test if the warning does
        // not appear, so this line checks the message as well.
        QTest::ignoreMessage(QtWarningMsg, "Invalid response from 127.0.0.1");
        QVERIFY(!fetch(client, url(m_Tls, "/nothttp"), &content));
        QCOMPARE(client.getError(), QString("File not found"));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterHttpClient)
#include "tst_httpclient.moc"
