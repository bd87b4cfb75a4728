// The updater's two heavy steps beside plain references, in the same run:
//  1. checkLocalFiles over N files (default 2,000 × 250 KB = 500 MB), every file listed with
//     its true digest, so every byte is hashed; beside `md5sum` over the same files.
//  2. a download of M MB (default 200) over loopback TLS from an in-process OpenSSL server,
//     through the updater's HttpClient into a file; beside a plain SSL_read loop writing the
//     same bytes to a file. Peak resident memory growth is printed for the client.
// Usage: update_bench [files] [download MB]. Best of 3 runs each; the files stay in the
// page cache, so both sides hash from memory.

#include "ProcStatus.h"

#include "tolvern/run/FileCheck.h"
#include "vyr/updater/io/HttpClient.h"
#include "vyr/updater/log/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Runs the work the given number of times and returns the shortest wall time in seconds. The
// minimum is taken because other load on the machine can only lengthen a run. With runs at 0 the
// work is never called and 1e30 comes back.
double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = qMin(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// Builds a folder tree and a matching digest list, then times the updater's check and md5sum over
// the same paths. The files are written just before the first timed run, so neither side starts
// from a cold disk.
void checkBench(const QString &root, int files)
{
    const QString dir = root + "/install";
    QByteArray list;
    QStringList paths;
    // The size is 256,000 bytes, so 2,000 files come to 2,000 * 256,000 / 1e6 = 512 in the printed
    // megabytes.
    QByteArray block(250 * 1024, Qt::Uninitialized);
    for (int i = 0; i < files; ++i) {
        // The file number shifts the pattern, so neighbouring files differ: byte 0 is 0 in file 0
        // and 131 in file 1. The start value repeats after 256 files.
        for (int j = 0; j < block.size(); ++j)
            block[j] = char((i * 131 + j * 7) & 0xff);
        // Files are spread over 40 folders; number 41 becomes d1/f41.bin.
        const QString relative = QString("d%1/f%2.bin").arg(i % 40).arg(i);
        QDir().mkpath(dir + QString("/d%1").arg(i % 40));
        QFile file(dir + '/' + relative);
        file.open(QIODevice::WriteOnly);
        file.write(block);
        // Each line has the form md5sum prints in binary mode: the hex digest, a space, an
        // asterisk and the path relative to the install folder.
        list += QCryptographicHash::hash(block, QCryptographicHash::Md5).toHex() + " *" + relative.toUtf8() + "\n";
        paths.append(dir + '/' + relative);
    }
    const double megabytes = double(files) * block.size() / 1e6;
    const QString content = QString::fromUtf8(list);
    QStringList fetch;
    const double ours = bestOf(3, [&] {
        // The map is made anew for each run, so no run starts with the digests gathered by the one
        // before.
        QMap<QString, QString> sums;
        fetch = tolvern::FileCheck::checkLocalFiles(dir, QString(), content, sums);
    });
    const double reference = bestOf(3, [&] {
        QProcess md5sum;
        // The digests go straight to the null device, so the time holds no reading of output
        // through a pipe. Starting the process does count.
        md5sum.setStandardOutputFile(QProcess::nullDevice());
        md5sum.start("md5sum", paths);
        md5sum.waitForFinished(-1);
    });
    // The number to fetch shows whether the check accepted the files. The speed means what it
    // should only if that number is 0, since each listed digest was computed from the bytes
    // written.
    std::printf("checkLocalFiles: %d files, %.0f MB: %.3f s (%.0f MB/s), to fetch: %d\n", files, megabytes, ours,
                megabytes / ours, int(fetch.size()));
    std::printf("md5sum:          %.3f s (%.0f MB/s); ratio ours/md5sum %.2f\n", reference, megabytes / reference,
                ours / reference);
}

// A server that answers one connection after another on its own thread. The order is start, then
// the clients, then finish. Call finish only after start has returned true, because it joins the
// thread that start creates last.
struct TlsServer
{
    SSL_CTX *context = nullptr;
    int listener = -1;
    quint16 port = 0;
    qint64 size = 0;
    std::thread thread;
    bool stop = false;

    bool start(const QString &cert, const QString &key, qint64 bytes)
    {
        size = bytes;
        context = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(context, QFile::encodeName(cert).constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_use_PrivateKey_file(context, QFile::encodeName(key).constData(), SSL_FILETYPE_PEM) != 1)
            return false;
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, so the kernel picks a free one; getsockname below
        // reads it back for the clients.
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
            return false;
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        // The thread starts last, once the context, size and listener that serve reads are set.
        // The socket is already listening, so a client may connect as soon as start returns.
        thread = std::thread([this] { serve(); });
        return true;
    }

    void serve()
    {
        std::vector<char> block(64 * 1024, 'x');
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            // The connection made by finish only wakes accept; stop is already set by then, so the
            // loop ends without a handshake.
            if (connection < 0 || stop)
                return;
            SSL *ssl = SSL_new(context);
            SSL_set_fd(ssl, connection);
            if (SSL_accept(ssl) == 1) {
                char request[4096];
                // One read takes the request and its content is ignored, so whatever path is asked
                // for gets the same body.
                SSL_read(ssl, request, sizeof request);
                const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n";
                SSL_write(ssl, head.constData(), head.size());
                for (qint64 left = size; left > 0;) {
                    // The last block is cut to what is left. For 200,000,000 bytes that makes
                    // 3,051 full blocks of 65,536 and a final one of 49,664.
                    const int n = int(qMin<qint64>(left, qint64(block.size())));
                    if (SSL_write(ssl, block.data(), n) <= 0)
                        break;
                    // On a blocking socket SSL_write by default returns success only once all n
                    // bytes are written, so the whole n can be subtracted.
                    left -= n;
                }
                SSL_shutdown(ssl);
            }
            // SSL_set_fd does not hand over ownership of the descriptor, so it needs its own close
            // after the SSL object is freed.
            SSL_free(ssl);
            ::close(connection);
        }
    }

    // Sets stop first and then connects once, because the thread may be blocked in accept. The
    // listener and context are released only after the join, since serve uses both.
    void finish()
    {
        stop = true;
        const int poke = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        ::connect(poke, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::close(poke);
        thread.join();
        ::close(listener);
        SSL_CTX_free(context);
    }
};

/// The reference client: connect, verify, one request, SSL_read into a file.
qint64 plainSslRead(quint16 port, const QString &cert, const QString &target)
{
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    // The certificate is self-signed, so it is loaded as its own trust anchor.
    SSL_CTX_load_verify_locations(context, QFile::encodeName(cert).constData(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "127.0.0.1");
    qint64 total = 0;
    if (SSL_connect(ssl) == 1) {
        const QByteArray request = "GET /big HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        SSL_write(ssl, request.constData(), request.size());
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // 16 KB is the largest plaintext a TLS record carries, so one read can take a full record.
        std::vector<char> buffer(16 * 1024);
        int n;
        // The loop ends on a clean close as well as on an error. The returned total, printed by
        // the caller, tells whether the whole body came; it stays 0 if the handshake fails.
        while ((n = SSL_read(ssl, buffer.data(), int(buffer.size()))) > 0) {
            out.write(buffer.data(), n);
            total += n;
        }
    }
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(context);
    return total;
}

// Makes a certificate, starts the server and times both clients against it, each writing to the
// same file. A failure of openssl or of the server skips this part but keeps the figures already
// printed.
void downloadBench(const QString &root, int megabytes)
{
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                              "-keyout", root + "/key.pem", "-out", root + "/cert.pem", "-days", "1", "-subj",
                              "/CN=bench", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        std::printf("openssl failed; download part skipped\n");
        return;
    }
    // Widening before the multiplication keeps sizes above 2,147 MB from overflowing an int.
    const qint64 size = qint64(megabytes) * 1000 * 1000;
    TlsServer server;
    if (!server.start(root + "/cert.pem", root + "/key.pem", size)) {
        std::printf("server failed; download part skipped\n");
        return;
    }
    const QString file = root + "/download.bin";
    qint64 received = 0;
    // The peak is reset once, so the growth covers all three client runs. The server lives in this
    // process, so its buffers count too.
    bench::resetPeak();
    const long long before = bench::statusBytes("VmHWM");
    const double ours = bestOf(3, [&] {
        // A new client for each run puts connection and handshake into every time, as in the plain
        // loop.
        vyr::io::HttpClient client;
        client.setExtraCaFile(root + "/cert.pem");
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!client.get(out, QUrl(QString("https://127.0.0.1:%1/big").arg(server.port))))
            std::printf("client failed: %s\n", qPrintable(client.getError()));
        received = out.size();
    });
    // Read before the reference runs, so their memory does not enter the client's figure.
    const long long growth = bench::statusBytes("VmHWM") - before;
    qint64 plain = 0;
    const double reference = bestOf(3, [&] { plain = plainSslRead(server.port, root + "/cert.pem", file); });
    server.finish();
    std::printf("HttpClient::get: %.0f MB in %.3f s (%.0f MB/s), peak memory growth %.1f MB\n", received / 1e6, ours,
                received / 1e6 / ours, growth / 1e6);
    // Here the ratio is of throughput, so above 1 means the updater is faster; the md5sum ratio is
    // of times and reads the other way. With 0.5 s against 0.4 s it prints 0.80.
    std::printf("plain SSL_read:  %.0f MB in %.3f s (%.0f MB/s); throughput ours/plain %.2f\n", plain / 1e6, reference,
                plain / 1e6 / reference, reference / ours);
}
} // namespace

int main(int argc, char **argv)
{
    // QProcess and Qt's event handling need the application object, so it comes before both parts.
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 200;
    vyr::log::setForwarder(nullptr);
    // The check logs every file; the figures go to standard output.
    if (!std::freopen("/dev/null", "w", stderr))
        return 1;
    // The folder and all test files go when main returns. The defaults need about 712 MB of free
    // space there.
    QTemporaryDir root;
    checkBench(root.path(), files);
    downloadBench(root.path(), megabytes);
    return 0;
}
