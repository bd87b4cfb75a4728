#pragma once

#include "caldrum/CaldrumExport.h"
#include "caldrum/io/HttpClient.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QString>

#include <atomic>

namespace vyr {
namespace io {

/// The update check's files, fetched one after the other from one folder of the update
/// server within one deadline for them all: each file gets what is left of it, so a server
/// slow in every file holds the check for one deadline, not one for each file.
///
/// The time is up, for good, when a file is asked for with nothing left or when the client
/// stopped a file at the rest of the time; either way the reason is the whole check's
/// ("The update check took longer than 60 seconds: it was stopped") and no further file is
/// asked for. So timeIsUp and the reason always agree, whichever clock noticed first.
///
/// A server that made no progress for the stall time-out (no connection, no handshake, no
/// byte of an answer) is not asked for a further file either (stalled): the check fails
/// after the stall time-out, not after the rest of its deadline.
///
/// Blocking; one thread uses an object at a time.
class CALDRUM_EXPORT UpdateFiles
{
public:
    /// folderUrl: the folder's address without a trailing slash; deadlineMs > 0. abort: a
    /// flag another thread raises to stop the check at once (null: none); not owned, it
    /// must outlive this object.
    /// stallTimeoutMs > 0: how long a step may go without progress.
    UpdateFiles(const QString &folderUrl, int deadlineMs, const std::atomic<bool> *abort = nullptr,
                int stallTimeoutMs = HttpClient::DefaultStallTimeoutMs);

    /// Fetches the file, at most maxBytes of it; true when all of it arrived (then text()
    /// holds it).
    bool get(const QString &name, qint64 maxBytes = HttpClient::MaxFileSize);
    /// The last file fetched, as UTF-8.
    QString text() const;
    /// Why the last get failed.
    QString error() const { return m_Error; }
    /// True once the check's deadline has passed (see the class comment).
    bool timeIsUp() const { return m_TimeIsUp; }
    /// True once a get failed because the abort flag was raised.
    bool stopped() const { return m_Stopped; }
    /// True once a file made no progress for the stall time-out (see the class comment).
    bool stalled() const { return m_Stalled; }

private:
    QString m_Folder;
    int m_DeadlineMs;
    const std::atomic<bool> *mp_Abort;
    QElapsedTimer m_Clock;
    HttpClient m_Client;
    QBuffer m_Buffer;
    QString m_Error;
    bool m_TimeIsUp = false;
    bool m_Stopped = false;
    bool m_Stalled = false;
};

} // namespace io
} // namespace vyr
