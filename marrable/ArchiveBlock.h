#pragma once

#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

namespace qel {
namespace history {

/// Savepoint blocks that hold a module's project entries: the module's project save runs on
/// an archive in memory, its project load on such a block. Both run in a thread of their
/// own, so that the caller's (possibly a command thread's) event handling stays out of the
/// wait for the module's project command.

/// The archive save wrote. A block that cannot be made whole (save returned false, an entry
/// failed, memory ran out) throws qel::Exception naming part and the reason, so the
/// savepoint being created fails visibly instead of being kept without that part.
inline QByteArray writeArchiveBlock(const QString &part, const std::function<bool(qel::io::VyrTarFile *)> &save)
{
    QByteArray block;
    QBuffer buffer(&block);
    qel::io::VyrTarFile archive(&buffer);
    if (!archive.open(QIODevice::ReadWrite))
        QEL_THROW(QStringLiteral("%1 could not be kept in the savepoint: %2").arg(part, archive.errorString()));
    bool saved = false;
    std::thread worker([&] { saved = save(&archive); });
    worker.join();
    if (!saved)
        archive.abandon(QStringLiteral("its module could not write it (see the log)"));
    if (!archive.close())
        QEL_THROW(QStringLiteral("%1 could not be kept in the savepoint: %2").arg(part, archive.errorString()));
    return block;
}

/// Hands the archive of block to load; false when it cannot be opened or load failed.
inline bool readArchiveBlock(QByteArray block, const std::function<bool(qel::io::VyrTarFile *)> &load)
{
    QBuffer buffer(&block);
    qel::io::VyrTarFile archive(&buffer);
    if (!archive.open(QIODevice::ReadOnly))
        return false;
    bool loaded = false;
    std::thread worker([&] { loaded = load(&archive); });
    worker.join();
    archive.close();
    return loaded;
}

} // namespace history
} // namespace qel
