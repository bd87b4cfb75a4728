#pragma once

#include "caldrum/CaldrumExport.h"
#include "caldrum/io/HttpClient.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QString>

namespace vyr {
namespace io {

/// The update check's files, fetched one after the other from one folder of the update
/// server within one deadline for them all: each file gets what is left of it, so a server
/// slow in every file holds the check for one deadline, not one for each file. Once the
/// time is up no further file is asked for.
///
/// Blocking; one thread uses an object at a time.
class CALDRUM_EXPORT UpdateFiles
{
public:
    /// folderUrl: the folder's address without a trailing slash; deadlineMs > 0.
    UpdateFiles(const QString &folderUrl, int deadlineMs);

    /// Fetches the file; true when all of it arrived (then text() holds it).
    bool get(const QString &name);
    /// The last file fetched, as UTF-8.
    QString text() const;
    /// Why the last get failed.
    QString error() const { return m_Error; }
    /// True once the check's deadline has passed.
    bool timeIsUp() const { return m_Clock.hasExpired(m_DeadlineMs); }

private:
    QString m_Folder;
    int m_DeadlineMs;
    QElapsedTimer m_Clock;
    HttpClient m_Client;
    QBuffer m_Buffer;
    QString m_Error;
};

} // namespace io
} // namespace vyr
