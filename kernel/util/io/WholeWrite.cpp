#include "kernel/util/io/WholeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDevice>
#include <QSaveFile>
#include <QIODevice>
#include <QObject>

namespace qel {
namespace io {

bool writeAll(QIODevice &device, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = device.write(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writeAll(QIODevice &device, const QByteArray &data)
{
    return writeAll(device, data.constData(), data.size());
}

bool isUnknownError(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("Unknown error");
}

QString growthFailure(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    const qint64 size = file.size();
    const char probe = 0;
    if (file.write(&probe, 1) == 1) {
        file.resize(size);
        return QString();
    }
    const QString reason = file.errorString();
    return isUnknownError(reason) ? QString() : reason;
}

QString writeFailure(QIODevice &device)
{
    QString reason = device.errorString();
    auto *file = qobject_cast<QFileDevice *>(&device);
    if (isUnknownError(reason) && file) {
        // A flush that wrote part of the buffer leaves the rest there; writing it again
        // meets the condition that stopped the first attempt, now with its reason.
        if (file->isOpen() && file->isWritable())
            file->flush();
        reason = file->errorString();
        // A short write that left nothing behind: the file itself is asked. (A save file's
        // name is its target's, which is not the file written.)
        if (isUnknownError(reason) && !qobject_cast<QSaveFile *>(file) && !file->fileName().isEmpty())
            reason = growthFailure(file->fileName());
    }
    if (isUnknownError(reason))
        return QObject::tr("not all of the data could be written");
    return reason;
}

QString temporaryFileFailure(QFileDevice &file)
{
    // A temporary file has no name before it is opened: it is made in the temporary folder.
    const QString folder = file.fileName().isEmpty() ? QDir::tempPath() : QFileInfo(file.fileName()).absolutePath();
    const QString reason = file.isOpen() ? writeFailure(file) : file.errorString();
    return QObject::tr("into the temporary folder '%1': %2")
        .arg(QDir::toNativeSeparators(folder), isUnknownError(reason) ? QObject::tr("no file could be made there") : reason);
}

} // namespace io
} // namespace qel
