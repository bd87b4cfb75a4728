#pragma once

#include "marrable/MarrableExport.h"

#include <QString>

#include <deque>
#include <functional>

class QIODevice;

namespace qel {
namespace history {

class Savepoint;

/// The savepoints' entry in a project: a big-endian QDataStream (Qt 4.6 format) holding
/// a magic, a version, the number of savepoints and one record per savepoint.
class MARRABLE_EXPORT SavepointEntry
{
public:
    static const QString EntryName;       ///< "history/savepoints.bin"
    static const qint32 Magic;            ///< 0xABCD00FF
    static const qint32 Version;          ///< 1

    enum class ReadResult { Ok, InvalidMagic, InvalidVersion, Truncated };

    /// Writes the whole entry, savepoints in list order.
    /// False when the device did not take every byte (its errorString() may say why).
    static bool write(QIODevice *device, const std::deque<Savepoint *> &savepoints);

    /// Reads the entry and hands every savepoint that loads to sink (which takes it over).
    /// progress (may be empty) receives, after each record, its index over the count in
    /// percent. accepted (may be empty) runs once the magic and the version were found
    /// right, before any record is read. Reading ends at the end of the data even when
    /// the count promises more.
    static ReadResult read(QIODevice *device, const std::function<void(Savepoint *)> &sink,
                           const std::function<void(int)> &progress = {},
                           const std::function<void()> &accepted = {});
};

} // namespace history
} // namespace qel
