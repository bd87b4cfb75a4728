/*
 * Writes and reads a list of savepoints as one binary entry on a QIODevice. Both directions pass
 * through prepare, so format and byte order agree, and the records themselves are left to
 * Savepoint. read checks the header, then delivers savepoints one at a time, so those handed to
 * the sink before a Truncated result stay with the receiver.
 */
#include "marrable/SavepointEntry.h"

#include "marrable/Savepoint.h"

#include <QDataStream>
#include <QIODevice>

namespace qel {
namespace history {

const QString SavepointEntry::EntryName = QStringLiteral("history/savepoints.bin");
const qint32 SavepointEntry::Magic = static_cast<qint32>(0xABCD00FFu);
const qint32 SavepointEntry::Version = 1;

namespace {
void prepare(QDataStream &stream)
{
    stream.setVersion(QDataStream::Qt_4_6);
    stream.setByteOrder(QDataStream::BigEndian);
}
} // namespace

bool SavepointEntry::write(QIODevice *device, const std::deque<Savepoint *> &savepoints)
{
    QDataStream stream(device);
    prepare(stream);
    // The count is written signed and read back as quint32; both take the same four bytes.
    stream << Magic << Version << static_cast<qint32>(savepoints.size());
    for (const Savepoint *savepoint : savepoints)
        savepoint->save(stream);
    return stream.status() == QDataStream::Ok;
}

SavepointEntry::ReadResult SavepointEntry::read(QIODevice *device,
                                                const std::function<void(Savepoint *)> &sink,
                                                const std::function<void(int)> &progress,
                                                const std::function<void()> &accepted)
{
    QDataStream stream(device);
    prepare(stream);

    // QDataStream yields 0 when an integer cannot be read, so an empty device ends as InvalidMagic
    // and one that stops after the magic as InvalidVersion, not as Truncated.
    qint32 magic = 0;
    stream >> magic;
    if (magic != Magic)
        return ReadResult::InvalidMagic;
    qint32 version = 0;
    stream >> version;
    if (version != Version)
        return ReadResult::InvalidVersion;
    if (accepted)
        accepted();

    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return ReadResult::Truncated;

    for (quint32 i = 0; i < count; ++i) {
        // A record with a foreign version leaves the stream right after that version; the
        // next record is read from there. A damaged count cannot run us past the data.
        if (stream.atEnd() || stream.status() != QDataStream::Ok)
            return ReadResult::Truncated;
        // Null with an Ok status means a foreign record version: nothing reaches the sink, yet the
        // record still counts towards the total.
        if (Savepoint *savepoint = Savepoint::load(stream))
            sink(savepoint);
        else if (stream.status() != QDataStream::Ok)
            return ReadResult::Truncated;
        // Four records report 0, 25, 50 and 75, so a caller must not wait for 100.
        if (progress)
            progress(static_cast<int>(static_cast<float>(i) / static_cast<float>(count) * 100.0f));
    }
    return ReadResult::Ok;
}

} // namespace history
} // namespace qel
