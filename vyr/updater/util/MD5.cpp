/*
 * Computes a device's MD5 digest by feeding its content block by block to OpenSSL and writing the
 * result as hexadecimal text.
 */
#include "vyr/updater/util/MD5.h"

#include "vyr/updater/util/Exception.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>

namespace vyr {
namespace util {

namespace {
constexpr qint64 blockSize = 64 * 1024;
}

QString MD5::calc(QIODevice &device)
{
    if (!device.isOpen() || !device.isReadable())
        throw Exception(QStringLiteral("File is not open for reading"), "vyr\\md5", 463, "vyr::util::MD5::calc");
    device.seek(0);

    // The deleter frees the context on every way out, including the throw below.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw Exception(QStringLiteral("MD5 is not available"), "vyr\\md5", 463, "vyr::util::MD5::calc");
    QByteArray block(int(blockSize), Qt::Uninitialized);
    // With full reads, 150000 bytes arrive as 65536, 65536 and 18928; the next read gives 0 and
    // ends the loop.
    for (;;) {
        const qint64 got = device.read(block.data(), blockSize);
        if (got <= 0)
            break;
        EVP_DigestUpdate(context.get(), block.constData(), size_t(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // The 16 digest bytes become 32 digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace util
} // namespace vyr
