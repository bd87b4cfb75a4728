// The update check's client against the tests' update server: the request bytes, what
// is written for which answer, time-outs, and verified TLS.

#include "caldrum/io/HttpClient.h"

#include "CapturedLog.h"
#include "UpdateTestServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::UpdateTestServer;
using vyr::io::HttpClient;

// The three servers live for the whole run and share one document root. Their request logs grow
// from test to test, so a test looks at the newest entry or at what was added since it began. Each
// test makes its own client. The trusted certificate is an environment variable of the whole
// process, so a test whose handshake depends on it calls trust() before fetching.
class TestHttpClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    UpdateTestServer m_Plain;
    UpdateTestServer m_Tls;
    UpdateTestServer m_WrongName;
    QString m_TrustedCert;
    QString m_WrongNameCert;

    QString root() const { return m_Dir.filePath(QStringLiteral("root")); }

    QUrl plainUrl(const QString &path) const
    {
        // The path is filled in last, so a percent sign in it is not taken for a placeholder. It
        // may carry a query and a fragment, which QUrl splits off.
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_Plain.port()).arg(path));
    }

    // Fetches into a buffer that holds "old" before; the client's result and the bytes.
    bool fetch(HttpClient &client, const QUrl &url, QByteArray *content)
    {
        QBuffer buffer;
        // setData() has to come before open(), because QBuffer refuses new data while it is open.
        // ReadWrite does not truncate, so "old" is still there when the client gets the device,
        // and finding it afterwards shows that a failed fetch left the output alone.
        buffer.setData("old");
        buffer.open(QIODevice::ReadWrite);
        // getFile() returns only when the request has ended, so the error text and the server's
        // log can be examined directly after this call.
        const bool ok = client.getFile(&buffer, url);
        *content = buffer.data();
        return ok;
    }

    // Trust exactly this certificate file (OpenSSL's default file).
    void trust(const QString &certificate) { qputenv("SSL_CERT_FILE", QFile::encodeName(certificate)); }

private slots:
    // Qt Test runs this once before the tests and runs none of them if a check in here fails.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(root()));
        QFile file(root() + QStringLiteral("/build.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Five bytes. The byte counts in the error texts of answers_data() depend on this length,
        // so changing the content means changing those rows too.
        file.write("1810\n");
        // Closing flushes the buffered bytes to disk; the copies made next would otherwise be
        // empty.
        file.close();
        // Each faulty path gets its own file with the same content, so the rows differ only in how
        // the server delivers it.
        for (const char *name : {"short.txt", "nolength.txt", "stall.txt", "build.txt.overlong", "twolengths.txt"})
            QVERIFY(QFile::copy(root() + QStringLiteral("/build.txt"), root() + QLatin1Char('/') + name));
        QFile drip(root() + QStringLiteral("/drip.txt"));
        QVERIFY(drip.open(QIODevice::WriteOnly));
        // The drip test compares against the same count of 'd', so file and expectation have to
        // change together.
        drip.write(QByteArray(testsupport::DripBytes, 'd'));
        drip.close();

        // Each fault is a pair of arguments, the second being path=kind. /missing, /forbidden,
        // /nothttp and /big have no file in the root; their answers come from the fault alone. The
        // --stall value has to outlast the 1000 ms stall timeout set in answers(), or the stalling
        // row would receive data before the client gives up.
        const QStringList faults = {QStringLiteral("--fault"), QStringLiteral("/missing=404"), QStringLiteral("--fault"),
                                    QStringLiteral("/forbidden=403"), QStringLiteral("--fault"),
                                    QStringLiteral("/short.txt=short"), QStringLiteral("--fault"),
                                    QStringLiteral("/nothttp=nothttp"), QStringLiteral("--fault"),
                                    QStringLiteral("/big=oversized"), QStringLiteral("--fault"),
                                    QStringLiteral("/nolength.txt=nolength"), QStringLiteral("--fault"),
                                    QStringLiteral("/stall.txt=stall"), QStringLiteral("--fault"),
                                    QStringLiteral("/build.txt.overlong=overlong"), QStringLiteral("--fault"),
                                    QStringLiteral("/twolengths.txt=twolengths"), QStringLiteral("--fault"),
                                    QStringLiteral("/drip.txt=drip"), QStringLiteral("--drip"), QStringLiteral("0.05"),
                                    QStringLiteral("--stall"), QStringLiteral("5")};
        QVERIFY(m_Plain.start(root(), m_Dir.filePath(QStringLiteral("plain.log")), faults));

        // Two folders, because both certificates are stored under the name cert.pem and would
        // overwrite each other in one.
        const QString trusted = m_Dir.filePath(QStringLiteral("trusted"));
        const QString wrong = m_Dir.filePath(QStringLiteral("wrong"));
        QVERIFY(QDir().mkpath(trusted) && QDir().mkpath(wrong));
        // Both entries are needed: a host given as an address is matched against IP entries, a
        // host name against DNS entries. trustedTls() uses one of each.
        QVERIFY(UpdateTestServer::makeCertificate(trusted, QStringLiteral("IP:127.0.0.1,DNS:localhost")));
        QVERIFY(UpdateTestServer::makeCertificate(wrong, QStringLiteral("DNS:wrong.example")));
        m_TrustedCert = trusted + QStringLiteral("/cert.pem");
        m_WrongNameCert = wrong + QStringLiteral("/cert.pem");
        QVERIFY(m_Tls.start(root(), m_Dir.filePath(QStringLiteral("tls.log")),
                            {QStringLiteral("--fault"), QStringLiteral("/cut.txt=cut"), QStringLiteral("--fault"),
                             QStringLiteral("/cutshort.txt=cut")},
                            trusted));
        // No faults here, because a client that checks names never gets as far as sending this
        // server a request.
        QVERIFY(m_WrongName.start(root(), m_Dir.filePath(QStringLiteral("wrong.log")), {}, wrong));
    }

    void requestBytesAsWritten()
    {
        HttpClient client;
        QByteArray content;
        QVERIFY(fetch(client, plainUrl(QStringLiteral("/build.txt?x=1#frag")), &content));
        QCOMPARE(content, QByteArray("1810\n"));
        QCOMPARE(client.getError(), QString());
        // The log also holds the requests of earlier tests; the last one is the fetch just
        // finished.
        const QString request = m_Plain.requests().last().value(QStringLiteral("request")).toString();
        // The port is never sent in "Host: "; the query and fragment are not sent.
        QCOMPARE(request, QStringLiteral("GET /build.txt HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                                         "Pragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: QEL/1.0\r\n"
                                         "Connection: close\r\n\r\n"));
    }

    // Every row with ok = false expects "old" as content: the client may write to the output only
    // once the whole answer has proved good.
    void answers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("content");

        QTest::newRow("404") << QStringLiteral("/missing") << false << QStringLiteral("Response Code from update server was 404") << QByteArray("old");
        QTest::newRow("403") << QStringLiteral("/forbidden") << false << QStringLiteral("Response Code from update server was 403") << QByteArray("old");
        // All five bytes of the file arrive, but 15 were announced. The client therefore cannot
        // pass on bytes as they come in; it must know the total first.
        QTest::newRow("short body") << QStringLiteral("/short.txt") << false << QStringLiteral("The server's answer ended after 5 of 15 bytes")
                                    << QByteArray("old");
        QTest::newRow("longer than announced") << QStringLiteral("/build.txt.overlong") << false
                                               << QStringLiteral("The server's answer is longer than the 7 bytes it announced")
                                               << QByteArray("old");
        // Neither length may silently win: with 7 a reader would stop early, with 1015 it would
        // wait for bytes that never come.
        QTest::newRow("two different lengths") << QStringLiteral("/twolengths.txt") << false
                                               << QStringLiteral("The server's answer announces two different lengths (7 and 1015 bytes)")
                                               << QByteArray("old");
        QTest::newRow("larger than 1 MiB") << QStringLiteral("/big") << false << QStringLiteral("The server's answer is larger than 1048576 bytes")
                                           << QByteArray("old");
        // Without a length, the closing of the connection is the only sign of the end, so this
        // counts as complete. The empty string equals the null string getError() may return, since
        // QString's comparison treats them alike.
        QTest::newRow("no length: until the server closes") << QStringLiteral("/nolength.txt") << true << QStringLiteral("") << QByteArray("1810\n");
        // The "1" in the text is the 1000 ms that answers() sets, so the two must be changed
        // together.
        QTest::newRow("stalls") << QStringLiteral("/stall.txt") << false << QStringLiteral("The server sent no data for 1 seconds") << QByteArray("old");
    }

    void answers()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QByteArray, content);
        HttpClient client;
        // Applies to all rows, but only the stalling one has to wait it out; it keeps that row to
        // about a second.
        client.setStallTimeout(1000);
        QByteArray got;
        QCOMPARE(fetch(client, plainUrl(path), &got), ok);
        QCOMPARE(client.getError(), error);
        // A failed request writes nothing: the buffer holds what it held.
        QCOMPARE(got, content);
    }

    void dripBelowTheLeastRate_data() { testsupport::addDripRows(); }

    // A stall timeout alone cannot end a transfer that keeps trickling, since each byte starts the
    // wait anew. The least rate and the deadline are what stop it. A row with an empty stop text
    // expects the slow transfer to finish.
    void dripBelowTheLeastRate()
    {
        QFETCH(qint64, rate);
        QFETCH(int, deadlineMs);
        QFETCH(QString, stop);
        HttpClient client;
        client.setStallTimeout(2000);
        client.setMinimumRate(rate, testsupport::DripWindowMs);
        if (deadlineMs > 0)
            client.setDeadline(deadlineMs);
        QByteArray got;
        QCOMPARE(fetch(client, plainUrl(QStringLiteral("/drip.txt")), &got), stop.isEmpty());
        if (stop.isEmpty()) {
            QCOMPARE(got, QByteArray(testsupport::DripBytes, 'd'));
            return;
        }
        QVERIFY2(client.getError().contains(stop), qPrintable(client.getError()));
        QCOMPARE(got, QByteArray("old"));
    }

    // The reason is the answer's own, not an earlier request's.
    void notHttpIsLoggedAndIsTheReason()
    {
        // One client for both requests on purpose: the first leaves the 404 text behind, which the
        // second has to replace.
        HttpClient client;
        QByteArray got;
        QVERIFY(!fetch(client, plainUrl(QStringLiteral("/missing")), &got));
        // Capturing starts after the first request, so its messages cannot satisfy the check
        // below.
        testsupport::CapturedLog log;
        QVERIFY(!fetch(client, plainUrl(QStringLiteral("/nothttp")), &got));
        QVERIFY(log.sink->contains(QStringLiteral("Invalid response from 127.0.0.1"), 2000));
        QCOMPARE(client.getError(), QStringLiteral("Invalid response from 127.0.0.1"));
    }

    void closedPort()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // listen() without a port lets the system choose a free one. It has to be read before
        // close(), after which serverPort() returns 0. Nothing listens there afterwards, so
        // connecting is refused.
        const quint16 port = probe.serverPort();
        probe.close();
        HttpClient client;
        QByteArray got;
        QVERIFY(!fetch(client, QUrl(QStringLiteral("http://127.0.0.1:%1/build.txt").arg(port)), &got));
        QCOMPARE(client.getError(), QStringLiteral("Connection refused"));
        QCOMPARE(got, QByteArray("old"));
    }

    // The lookup fails before any handshake, so no certificate needs to be trusted although the
    // URL is https.
    void unknownHostGivesTheResolversReason()
    {
        // ".invalid" never resolves, so the answer does not depend on the network here.
        HttpClient client;
        QByteArray got;
        QVERIFY(!fetch(client, QUrl(QStringLiteral("https://updates.mavroscope.invalid/tolvern/x")), &got));
        QCOMPARE(client.getError(), QStringLiteral("Host not found (authoritative)"));
        QCOMPARE(got, QByteArray("old"));
    }

    void trustedTls()
    {
        trust(m_TrustedCert);
        HttpClient client;
        QByteArray got;
        QVERIFY2(fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/build.txt").arg(m_Tls.port())), &got),
                 qPrintable(client.getError()));
        QCOMPARE(got, QByteArray("1810\n"));
        QVERIFY(fetch(client, QUrl(QStringLiteral("https://localhost:%1/build.txt").arg(m_Tls.port())), &got));
        // The server name is checked on the localhost request because TLS allows only host names
        // in that extension, not addresses.
        QCOMPARE(m_Tls.requests().last().value(QStringLiteral("sni")).toString(), QStringLiteral("localhost"));
    }

    void tlsCutWithoutClosing()
    {
        trust(m_TrustedCert);
        // The server is already running by now, so it has to look for the file when the request
        // arrives.
        QFile::copy(root() + QStringLiteral("/build.txt"), root() + QStringLiteral("/cut.txt"));
        // A whole announced body counts, even without TLS's closing message.
        HttpClient client;
        QByteArray got;
        QVERIFY2(fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/cut.txt").arg(m_Tls.port())), &got),
                 qPrintable(client.getError()));
        QCOMPARE(got, QByteArray("1810\n"));
    }

    void untrustedCertificateRefused()
    {
        trust(m_WrongNameCert); // trusts another certificate, not the server's
        HttpClient client;
        QByteArray got;
        const int before = m_Tls.requests().size();
        QVERIFY(!fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/build.txt").arg(m_Tls.port())), &got));
        QVERIFY2(client.getError().contains(QStringLiteral("certificate verify failed")), qPrintable(client.getError()));
        QCOMPARE(got, QByteArray("old"));
        // An unchanged count shows that the client broke off during the handshake, before it sent
        // a request.
        QCOMPARE(m_Tls.requests().size(), before);
    }

    void wrongHostRefused()
    {
        // Trusting this very certificate rules out the failure of untrustedCertificateRefused(),
        // so the name is the only thing left to refuse.
        trust(m_WrongNameCert); // trusted, but for another name
        HttpClient client;
        QByteArray got;
        QVERIFY(!fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/build.txt").arg(m_WrongName.port())), &got));
        QVERIFY2(client.getError().contains(QStringLiteral("certificate verify failed")), qPrintable(client.getError()));
        QVERIFY(m_WrongName.requests().isEmpty());
    }

    void httpsIsNeverSentInTheClear()
    {
        // An https URL against a plain server: the handshake fails, no request is sent.
        trust(m_TrustedCert);
        // The server may log the handshake bytes as a request, so the entries added from here on
        // are searched for "GET " rather than counted.
        const int before = m_Plain.requests().size();
        HttpClient client;
        // A plain server may never answer a handshake; this bounds the wait.
        client.setStallTimeout(2000);
        QByteArray got;
        QVERIFY(!fetch(client, QUrl(QStringLiteral("https://127.0.0.1:%1/build.txt").arg(m_Plain.port())), &got));
        for (const QJsonObject &request : m_Plain.requests().mid(before))
            QVERIFY(!request.value(QStringLiteral("request")).toString().contains(QStringLiteral("GET ")));
    }

    void outputThatCannotBeReset()
    {
        // Calls getFile() directly, since fetch() always supplies a working buffer.
        HttpClient client;
        testsupport::CapturedLog log;
        QVERIFY(!client.getFile(nullptr, plainUrl(QStringLiteral("/build.txt"))));
        QVERIFY(log.sink->contains(QStringLiteral("Couldn't reset output"), 2000));
    }
};

// The class with Q_OBJECT is declared in this .cpp, so moc's output has to be included after it,
// or the meta-object code would be missing at link time.
QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
