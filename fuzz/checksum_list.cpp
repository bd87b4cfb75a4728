// libFuzzer target: the reader of the update server's checksum list. Every entry has a
// 32-character lower-case digest and a non-empty path of the allowed characters without
// a leading "./"; written back as a list, the entries read back unchanged.

#include "FuzzSupport.h"

#include "vyr/update/ChecksumList.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using vyr::update::ChecksumList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    const ChecksumList list = ChecksumList::parse(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    static const QRegularExpression digest(QStringLiteral("^[a-z0-9]{32}$"));
    static const QRegularExpression path(QStringLiteral("^[/\\\\\\w._-]+$"), QRegularExpression::UseUnicodePropertiesOption);
    QByteArray written;
    for (auto it = list.entries().cbegin(); it != list.entries().cend(); ++it) {
        if (!digest.match(it.value()).hasMatch())
            fuzz::broken(QStringLiteral("digest '%1'").arg(it.value()));
        if (!path.match(it.key()).hasMatch() || it.key().startsWith(QLatin1String("./")))
            fuzz::broken(QStringLiteral("path '%1'").arg(it.key()));
        written += (it.value() + QStringLiteral(" *") + it.key() + QLatin1Char('\n')).toUtf8();
    }
    if (ChecksumList::parse(written).entries() != list.entries())
        fuzz::broken(QStringLiteral("the entries do not read back"));
    return 0;
}
