#pragma once

#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <QByteArray>

#include <functional>
#include <thread>

namespace qel {
namespace history {

/// Savepoint blocks that hold a module's project entries: the module's project save runs on
/// an archive in memory, its project load on such a block. Both run in a thread of their
/// own, so that the caller's (possibly a command thread's) event handling stays out of the
/// wait for the module's project command.

/// The archive save wrote; empty when it could not be made or save returned false.
inline QByteArray writeArchiveBlock(const std::function<bool(qel::io::VyrTarFile *)> &save)
{
    QByteArray block;
    QBuffer buffer(&block);
    qel::io::VyrTarFile archive(&buffer);
    if (!archive.open(QIODevice::ReadWrite))
        return QByteArray();
    bool saved = false;
    std::thread worker([&] { saved = save(&archive); });
    worker.join();
    archive.close();
    return saved ? block : QByteArray();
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
