/*
 * Encodes an image into a StagedFile and commits it only after the image writer reports success.
 * Each failing step returns false with its reason.
 */
#include "kernel/util/io/StagedImage.h"

#include "kernel/util/io/StagedFile.h"
#include "kernel/util/io/WholeWrite.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

namespace qel {
namespace io {

bool writeImageFile(const QImage &image, const QString &path, const QByteArray &format, QString *error)
{
    QString reason;
    // Lets the code below store a reason without checking for null each time.
    if (!error)
        error = &reason;
    StagedFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Without a format the suffix decides: Plot.PNG gives "png".
    QImageWriter writer(&file, format.isEmpty() ? QFileInfo(path).suffix().toLower().toLatin1() : format);
    if (!writer.write(image)) {
        // The file's own failure is the cause where there is one; else the format's.
        *error = isUnknownError(file.errorString()) ? writer.errorString() : file.errorString();
        // The reason is read before this call, because closing a QIODevice clears its error
        // string.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace io
} // namespace qel
