#include "caldrum/io/UpdateFiles.h"

#include <QUrl>

namespace vyr {
namespace io {

UpdateFiles::UpdateFiles(const QString &folderUrl, int deadlineMs)
    : m_Folder(folderUrl), m_DeadlineMs(deadlineMs)
{
    m_Clock.start();
}

bool UpdateFiles::get(const QString &name)
{
    const QString pastDeadline =
        QStringLiteral("The update check took longer than %1 seconds: it was stopped").arg(m_DeadlineMs / 1000.0);
    m_Buffer.close();
    m_Buffer.setData(QByteArray());
    m_Buffer.open(QIODevice::ReadWrite);
    const qint64 left = m_DeadlineMs - m_Clock.elapsed();
    if (left <= 0) {
        m_Error = pastDeadline;
        return false;
    }
    m_Client.setDeadline(static_cast<int>(left));
    if (m_Client.getFile(&m_Buffer, QUrl(m_Folder + QLatin1Char('/') + name)))
        return true;
    // The client's own text would name the rest of the time this file had.
    m_Error = timeIsUp() ? pastDeadline : m_Client.getError();
    return false;
}

QString UpdateFiles::text() const
{
    return QString::fromUtf8(m_Buffer.data());
}

} // namespace io
} // namespace vyr
