/*
 * Turns Asio's asynchronous operations into blocking steps that end on completion, an abort, the
 * deadline or a time-out. connect looks the host up, tries its endpoints in turn and shakes hands
 * for TLS; writeAll and readSome then use the stream it left, until close drops it. Each step
 * starts an operation whose handler fills the step's local variables, then runs the I/O in short
 * slices until that handler has run. A step that gives up cancels the operation and runs its
 * handler before returning, as the handler would otherwise write into a dead stack frame.
 */
#include "vyr/io/HttpTransport.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>

namespace vyr {
namespace io {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using boost::system::error_code;
using tcp = asio::ip::tcp;

struct HttpTransport::Private
{
    Options options;
    asio::io_context io;
    tcp::resolver resolver{io};
    std::unique_ptr<ssl::context> context;
    std::unique_ptr<ssl::stream<tcp::socket>> tlsStream;
    std::unique_ptr<tcp::socket> socket;
    bool tls = false;

    tcp::socket &lowest() { return tls ? tlsStream->next_layer() : *socket; }

    // Closing the socket makes a pending connect, handshake, read or write finish with an error.
    // The stream objects stay, since their handlers have yet to run; close() resets them
    // afterwards.
    void cancelAll()
    {
        resolver.cancel();
        error_code ignored;
        if (tls && tlsStream)
            tlsStream->next_layer().close(ignored);
        else if (socket)
            socket->close(ignored);
    }

    using Clock = std::chrono::steady_clock;

    // The least-rate window of the answer being read: opened by the first read after the
    // connection, it must bring its share of the least rate by its end.
    bool rateWindowOpen = false;
    Clock::time_point rateWindowEnd;
    qint64 rateWindowBytes = 0;
    // The transfer's deadline, set by connect when the options ask for one.
    bool deadlineSet = false;
    Clock::time_point deadline;

    // Why a step stopped, for the stops every step shares.
    QString stopText(HttpTransport::Failure stop) const
    {
        if (stop == PastDeadline)
            return QStringLiteral("The transfer took longer than %1 seconds: it was stopped")
                .arg(options.transferDeadlineMs / 1000.0);
        return QStringLiteral("The transfer was stopped");
    }

    // Runs the I/O until the operation's handler set done (None), the abort flag is
    // raised (Aborted), the transfer's deadline passes (PastDeadline) or the limit is
    // reached (TimedOut); the operation is left pending on the last three.
    HttpTransport::Failure runFor(const bool &done, Clock::time_point limit)
    {
        // done is tested first, so an operation that completed in the last slice counts as done
        // even when the abort flag or a limit came up meanwhile.
        while (!done) {
            if (options.abort && options.abort->load())
                return Aborted;
            const auto now = Clock::now();
            if (deadlineSet && now >= deadline)
                return PastDeadline;
            // Lowers only this call's copy of the limit. With a stall limit 30 s away and the
            // deadline 5 s away, the loop wakes at 5 s, and the deadline check, standing before
            // the limit check, reports PastDeadline rather than TimedOut.
            if (deadlineSet && deadline < limit)
                limit = deadline;
            if (now >= limit)
                return TimedOut;
            // Nothing wakes the loop when the abort flag is raised, so it waits 100 ms at the
            // most: a limit 250 ms away gives slices of about 100, 100 and 50 ms.
            const auto slice = std::min<Clock::duration>(limit - now, std::chrono::milliseconds(100));
            // A context that ran out of work stays stopped, and run_for would return at once
            // without this.
            io.restart();
            io.run_for(slice);
        }
        return None;
    }

    // Cancels the pending operation and runs its handler.
    void cancelPending(const bool &done)
    {
        cancelAll();
        io.restart();
        while (!done && io.run_one() > 0) {
        }
    }

    // Runs the I/O until the operation's handler set done, for at most the stall time-out;
    // TimedOut or Aborted otherwise (the operation is cancelled and its handler run).
    HttpTransport::Failure runUntil(const bool &done)
    {
        const Failure stop = runFor(done, Clock::now() + std::chrono::milliseconds(options.stallTimeoutMs));
        if (stop != None)
            cancelPending(done);
        return stop;
    }

    bool rateChecked() const { return options.minimumBytesPerSecond > 0 && options.rateWindowMs > 0; }
    // 1000 bytes a second over a window of 30000 ms ask for 1000 * 30000 / 1000 = 30000 bytes.
    // Multiplying before dividing keeps part seconds: 1500 ms ask for 1500 bytes.
    qint64 rateWindowShare() const { return options.minimumBytesPerSecond * options.rateWindowMs / 1000; }

    // At the end of a window: true (and the next window opened) when it brought its share.
    bool closeRateWindow()
    {
        // On a miss the count is left as it is, since readSome quotes it in the error text.
        if (rateWindowBytes < rateWindowShare())
            return false;
        // The next window runs from now, not from the old end, and surplus bytes are not carried
        // over: a burst in one window does not pay for a quiet one after it.
        rateWindowEnd = Clock::now() + std::chrono::milliseconds(options.rateWindowMs);
        rateWindowBytes = 0;
        return true;
    }
};

namespace {

QString messageOf(const error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

} // namespace

HttpTransport::HttpTransport() : HttpTransport(Options())
{
}

HttpTransport::HttpTransport(const Options &options) : d(new Private)
{
    // The abort flag is copied as a pointer only, so it must outlive the steps run with it.
    d->options = options;
}

HttpTransport::~HttpTransport()
{
    close();
}

void HttpTransport::close()
{
    if (!d)
        return;
    d->cancelAll();
    d->tlsStream.reset();
    d->socket.reset();
}

bool HttpTransport::connect(const QByteArray &host, quint16 port, bool tls)
{
    // The old connection is closed before tls changes, since cancelAll picks the stream to close
    // by that flag.
    close();
    d->tls = tls;
    // The window opens at the first read, so connecting and sending the request do not count
    // against the server's rate. The deadline below runs from here, over all the steps.
    d->rateWindowOpen = false;
    d->deadlineSet = d->options.transferDeadlineMs > 0;
    if (d->deadlineSet)
        d->deadline = Private::Clock::now() + std::chrono::milliseconds(d->options.transferDeadlineMs);
    auto failWith = [this](Failure failure, const QString &text) {
        m_Failure = failure;
        m_ErrorText = text;
        return false;
    };

    if (tls) {
        error_code error;
        d->context.reset(new ssl::context(ssl::context::tls_client));
        d->context->set_options(ssl::context::default_workarounds | ssl::context::no_compression |
                                ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                ssl::context::no_tlsv1_1);
        SSL_CTX_set_min_proto_version(d->context->native_handle(), TLS1_2_VERSION);
        d->context->set_default_verify_paths(error);
        if (!error && !d->options.extraCaFile.isEmpty())
            d->context->load_verify_file(d->options.extraCaFile.toLocal8Bit().toStdString(), error);
        if (error)
            return failWith(Setup, messageOf(error));
        d->context->set_verify_mode(ssl::verify_peer);
    }

    // Names below ".invalid" never resolve (RFC 6761): no name server is asked, so a
    // build that names no update server fails its check at once, also without a network.
    const QByteArray lowerHost = host.toLower();
    // Compared in lower case, as host names ignore case; the last form has the root's trailing
    // dot. The dot in front keeps a name such as "notinvalid" out.
    if (lowerHost == "invalid" || lowerHost.endsWith(".invalid") || lowerHost.endsWith(".invalid."))
        return failWith(Resolve, messageOf(asio::error::host_not_found));

    // Resolve.
    tcp::resolver::results_type endpoints;
    {
        bool done = false;
        error_code error;
        d->resolver.async_resolve(host.toStdString(), std::to_string(port),
                                  [&](const error_code &e, tcp::resolver::results_type results) {
                                      error = e;
                                      endpoints = std::move(results);
                                      done = true;
                                  });
        const Failure stop = d->runUntil(done);
        if (stop == Aborted || stop == PastDeadline)
            return failWith(stop, d->stopText(stop));
        if (stop != None)
            return failWith(stop, QStringLiteral("Looking up %1 took too long").arg(QString::fromLatin1(host)));
        if (error)
            return failWith(Resolve, messageOf(error));
    }

    // Parsed only to learn whether the host is an IP address: the certificate is then matched by
    // address, and no SNI is sent, as that carries names only.
    error_code address;
    (void)asio::ip::make_address(host.toStdString(), address);
    const bool isAddress = !address;

    error_code last = asio::error::host_not_found;
    Failure lastFailure = Connect;
    bool aborted = false;
    // Notes why a step on this endpoint failed; true when it did (go to the next one).
    // An abort or the deadline ends the whole connect.
    auto stepFailed = [&](Failure stop, const error_code &error, Failure kind) {
        // An abort or the deadline concerns the whole transfer, a time-out only this endpoint: the
        // next address then gets its turn with a fresh stall time-out.
        if (stop == Aborted || stop == PastDeadline)
            aborted = true;
        else if (stop == TimedOut)
            last = asio::error::timed_out;
        else if (error)
            last = error;
        else
            return false;
        lastFailure = stop != None ? stop : kind;
        return true;
    };
    for (const auto &entry : endpoints) {
        if (tls) {
            d->tlsStream.reset(new ssl::stream<tcp::socket>(d->io, *d->context));
            SSL *handle = d->tlsStream->native_handle();
            X509_VERIFY_PARAM *parameters = SSL_get0_param(handle);
            if (isAddress) {
                X509_VERIFY_PARAM_set1_ip_asc(parameters, host.constData());
            } else {
                SSL_set_tlsext_host_name(handle, host.constData());
                X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
                X509_VERIFY_PARAM_set1_host(parameters, host.constData(), 0);
            }
        } else {
            d->socket.reset(new tcp::socket(d->io));
        }
        bool done = false;
        error_code error;
        d->lowest().async_connect(entry.endpoint(), [&](const error_code &e) {
            error = e;
            done = true;
        });
        if (stepFailed(d->runUntil(done), error, Connect)) {
            if (aborted)
                return failWith(lastFailure, d->stopText(lastFailure));
            continue;
        }
        if (!tls)
            return true;
        // Still true from the connect, done would make runUntil return at once with the handshake
        // pending.
        done = false;
        d->tlsStream->async_handshake(ssl::stream_base::client, [&](const error_code &e) {
            error = e;
            done = true;
        });
        if (!stepFailed(d->runUntil(done), error, Handshake))
            return true;
        if (aborted)
            return failWith(lastFailure, d->stopText(lastFailure));
    }
    // Drops the last attempt's stream, so that later writes and reads find no connection. The
    // failure told is that of the last endpoint tried, or host_not_found when the lookup gave
    // none.
    close();
    return failWith(lastFailure, messageOf(last));
}

bool HttpTransport::writeAll(const QByteArray &data)
{
    if (!d->socket && !d->tlsStream) {
        m_Failure = Write;
        m_ErrorText = QStringLiteral("Not connected");
        return false;
    }
    bool done = false;
    error_code error;
    auto handler = [&](const error_code &e, std::size_t) {
        error = e;
        done = true;
    };
    // Asio does not copy the bytes: data must stay unchanged until the handler has run, which
    // runUntil sees to even when it gives up.
    if (d->tls)
        asio::async_write(*d->tlsStream, asio::buffer(data.constData(), static_cast<std::size_t>(data.size())), handler);
    else
        asio::async_write(*d->socket, asio::buffer(data.constData(), static_cast<std::size_t>(data.size())), handler);
    const Failure stop = d->runUntil(done);
    if (stop != None) {
        m_Failure = stop;
        m_ErrorText = (stop == Aborted || stop == PastDeadline)
                          ? d->stopText(stop)
                          : QStringLiteral("The server took no data for %1 seconds").arg(d->options.stallTimeoutMs / 1000.0);
        return false;
    }
    if (error) {
        m_Failure = Write;
        m_ErrorText = messageOf(error);
        return false;
    }
    return true;
}

qint64 HttpTransport::readSome(char *buffer, qint64 capacity)
{
    if (!d->socket && !d->tlsStream) {
        m_Failure = Read;
        m_ErrorText = QStringLiteral("Not connected");
        return -1;
    }
    bool done = false;
    error_code error;
    std::size_t received = 0;
    auto handler = [&](const error_code &e, std::size_t n) {
        error = e;
        received = n;
        done = true;
    };
    const auto target = asio::buffer(buffer, static_cast<std::size_t>(capacity));
    if (d->tls)
        d->tlsStream->async_read_some(target, handler);
    else
        d->socket->async_read_some(target, handler);
    using Clock = Private::Clock;
    const bool rateChecked = d->rateChecked();
    if (rateChecked && !d->rateWindowOpen) {
        d->rateWindowOpen = true;
        d->rateWindowEnd = Clock::now() + std::chrono::milliseconds(d->options.rateWindowMs);
        d->rateWindowBytes = 0;
    }
    const auto stallLimit = Clock::now() + std::chrono::milliseconds(d->options.stallTimeoutMs);
    Failure stop = None;
    for (;;) {
        // With a window ending in 10 s and the stall limit 30 s away, the wait goes to 10 s. If
        // the window brought its share, a new one opens and the same read waits on towards the
        // unchanged stall limit; if not, it ends as TooSlow.
        const bool windowFirst = rateChecked && d->rateWindowEnd < stallLimit;
        stop = d->runFor(done, windowFirst ? d->rateWindowEnd : stallLimit);
        if (stop == TimedOut && windowFirst) {
            if (d->closeRateWindow())
                continue;
            stop = TooSlow;
        }
        break;
    }
    // Catches a window that ended while data kept coming, when the wait above never ran out. The
    // bytes just read are added first, so they still count for the window being closed.
    if (stop == None && rateChecked) {
        d->rateWindowBytes += static_cast<qint64>(received);
        if (Clock::now() >= d->rateWindowEnd && !d->closeRateWindow())
            stop = TooSlow;
    }
    if (stop != None) {
        // Closes the connection even when the read itself is done but its window missed the share;
        // those bytes are not handed on.
        d->cancelPending(done);
        m_Failure = stop;
        if (stop == Aborted || stop == PastDeadline)
            m_ErrorText = d->stopText(stop);
        else if (stop == TooSlow)
            m_ErrorText = QStringLiteral("The server sent %1 bytes in %2 seconds, below the least rate of %3 bytes a "
                                         "second: the transfer was stopped")
                              .arg(d->rateWindowBytes)
                              .arg(d->options.rateWindowMs / 1000.0)
                              .arg(d->options.minimumBytesPerSecond);
        else
            m_ErrorText = QStringLiteral("The server sent no data for %1 seconds").arg(d->options.stallTimeoutMs / 1000.0);
        return -1;
    }
    // Bytes that arrived are handed on first; only a read without any looks at the error.
    if (received > 0)
        return static_cast<qint64>(received);
    if (error == asio::error::eof)
        return 0;
    m_Failure = error == ssl::error::stream_truncated ? Truncated : Read;
    m_ErrorText = messageOf(error);
    return -1;
}

} // namespace io
} // namespace vyr
