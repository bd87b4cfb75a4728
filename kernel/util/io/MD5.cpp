/*
 * Feeds a device, text or memory block through QCryptographicHash and returns the digest as hex
 * text. Device input is read in small blocks, so its size does not affect memory use; QString
 * input is hashed as UTF-8.
 */
#include "kernel/util/io/MD5.h"
#include "kernel/util/Exception.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <cstring>

namespace qel {
namespace util {

namespace {
QString hex(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}
} // namespace

QString MD5::calc(QIODevice *device)
{
    if (!device || !device->isOpen() || !device->isReadable())
        QEL_THROW(QStringLiteral("File is not open for reading"));
    // Random-access devices are rewound, so earlier reads do not change the digest.
    if (!device->isSequential() && !device->seek(0))
        QEL_THROW(QStringLiteral("Cannot rewind the file: %1").arg(device->errorString()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[2048];
    for (;;) {
        const qint64 n = device->read(block, sizeof block);
        if (n < 0)
            QEL_THROW(QStringLiteral("Reading the file failed: %1").arg(device->errorString()));
        if (n == 0)
            break;
        hash.addData(block, static_cast<int>(n));
    }
    return hex(hash.result());
}

QString MD5::calc(const QByteArray &data)
{
    return hex(QCryptographicHash::hash(data, QCryptographicHash::Md5));
}

QString MD5::calc(const QString &text)
{
    return calc(text.toUtf8());
}

QString MD5::calc(const char *text)
{
    // A null pointer counts as empty text and gives the digest of zero bytes.
    return calc(text, text ? static_cast<qint64>(std::strlen(text)) : 0);
}

QString MD5::calc(const void *data, qint64 size)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const char *bytes = static_cast<const char *>(data);
    // addData takes int sizes; feed large buffers in parts.
    while (bytes && size > 0) {
        // At most 1 GiB per call: 2.5 GiB goes in as 1, 1 and 0.5 GiB, with the same digest as one
        // pass.
        const int part = static_cast<int>(qMin<qint64>(size, 1 << 30));
        hash.addData(bytes, part);
        bytes += part;
        size -= part;
    }
    return hex(hash.result());
}

} // namespace util
} // namespace qel
