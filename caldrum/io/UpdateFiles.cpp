#include "caldrum/io/UpdateFiles.h"

#include <QUrl>

namespace vyr {
namespace io {

UpdateFiles::UpdateFiles(const QString &folderUrl, int deadlineMs, const std::atomic<bool> *abort, int stallTimeoutMs)
    : m_Folder(folderUrl), m_DeadlineMs(deadlineMs), mp_Abort(abort)
{
    m_Clock.start();
    m_Client.setAbortFlag(abort);
    m_Client.setStallTimeout(stallTimeoutMs);
}

bool UpdateFiles::get(const QString &name, qint64 maxBytes)
{
    m_Buffer.close();
    m_Buffer.setData(QByteArray());
    m_Buffer.open(QIODevice::ReadWrite);
    // A server that did not answer is not waited for again: m_Error still says why.
    if (m_Stalled)
        return false;
    if (mp_Abort && mp_Abort->load())
        m_Stopped = true;
    const qint64 left = m_DeadlineMs - m_Clock.elapsed();
    if (left <= 0)
        m_TimeIsUp = true;
    if (!m_Stopped && !m_TimeIsUp) {
        m_Client.setDeadline(static_cast<int>(left));
        if (m_Client.getFile(&m_Buffer, QUrl(m_Folder + QLatin1Char('/') + name), maxBytes))
            return true;
        // The client's deadline is the rest of the check's: when it stopped the file, the
        // check's time is up, whatever this object's clock reads a moment later.
        m_TimeIsUp = m_Client.getTransportFailure() == HttpTransport::PastDeadline;
        m_Stopped = m_Client.getTransportFailure() == HttpTransport::Aborted || (mp_Abort && mp_Abort->load());
        // Nothing for the stall time-out, or not even the least rate over its first window.
        m_Stalled = !m_Stopped && !m_TimeIsUp
                    && (m_Client.getTransportFailure() == HttpTransport::TimedOut
                        || m_Client.getTransportFailure() == HttpTransport::TooSlow);
    }
    if (m_Stopped)
        m_Error = QStringLiteral("The update check was stopped");
    else if (m_TimeIsUp)
        // Not the client's text, which names the rest of the time this file had.
        m_Error = QStringLiteral("The update check took longer than %1 seconds: it was stopped")
                      .arg(m_DeadlineMs / 1000.0);
    else
        m_Error = m_Client.getError();
    return false;
}

QString UpdateFiles::text() const
{
    return QString::fromUtf8(m_Buffer.data());
}

} // namespace io
} // namespace vyr
