#pragma once

// The grid-job exchange between an instance that runs a job (the client) and a peer that
// computes positions of it (the server): message names, the magic, the point text, peer
// entries and the limits both sides put on what they receive.

#include "dunmire/DunmireExport.h"

#include "kernel/math/Vector.h"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace qel {
namespace indentation {

class Grid;
class GridJob;

namespace protocol {

/// The first message's payload: magic and version, 8 bytes little-endian.
constexpr quint64 Magic = Q_UINT64_C(0xAFFE000000000001);

inline const QString GridJobCommand = QStringLiteral("GridJob");
inline const QString UuidCommand = QStringLiteral("UUID");
inline const QString ProjectFileCommand = QStringLiteral("Project File");
inline const QString MovingNameCommand = QStringLiteral("Moving object name");
inline const QString StaticNameCommand = QStringLiteral("Static object name");
inline const QString GridCommand = QStringLiteral("Grid");
inline const QString PointCommand = QStringLiteral("PointAndRemainingPointCount");
inline const QString ResultCommand = QStringLiteral("Result");
inline const QString ByeCommand = QStringLiteral("Bye");

/// Largest magic, identifier or element name a server reads into memory.
constexpr quint32 MaxShortPayload = 65536;
/// Largest point text a server reads (five numbers of at most 25 characters and bars).
constexpr quint32 MaxPointPayload = 1024;
/// Largest "Result" (one position's job XML) a client reads into memory; a position
/// yields at most directions x self angles entries, each a few KiB.
constexpr quint32 MaxResultPayload = 64u * 1048576u;
/// Longest silence a server accepts from a client before the grid has arrived, in ms.
constexpr int HandshakeTimeoutMs = 30000;
/// Longest wait of a server for the client's next point (or "Bye"), in ms: a client waits
/// for the queue while other workers hold the last positions.
constexpr int PointWaitMs = 300000;
/// Shortest time a client waits for a position's result, in ms.
constexpr int MinimumResultWaitMs = 60000;

/// The payload of "Grid": an XML document of the grid.
DUNMIRE_EXPORT QByteArray gridDocument(const Grid &grid);
/// The payload of "Result": an XML document of the job.
DUNMIRE_EXPORT QByteArray jobDocument(const GridJob &job);

/// The magic as sent.
DUNMIRE_EXPORT QByteArray magicBytes();
/// True when the payload is exactly the 8 bytes of the magic.
DUNMIRE_EXPORT bool isMagic(const QByteArray &payload);

/// "x|y|z|h|remaining": the position's four components with 18 significant digits (as
/// %.18g, so they read back bit for bit), then the count still waiting in the queue.
DUNMIRE_EXPORT QString pointText(const qel::math::Vector<double, 4> &position, quint64 remaining);

/// One received point.
struct DUNMIRE_EXPORT Point
{
    qel::math::Vector<double, 4> position;
    quint64 remaining = 0;
};

/// Reads a point text: exactly five parts split at "|" (empty parts kept, reading as 0;
/// other text that is no number also reads as 0), the four components finite, the
/// remaining count at most gridTotal. False with the reason otherwise. Never logs.
DUNMIRE_EXPORT bool parsePoint(const QString &text, std::size_t gridTotal, Point *point, QString *error = nullptr);

/// A peer entry's host and port: the whole entry and defaultPort, unless its last colon
/// stands after the first character and the text after it is a port number (1 to 65535).
/// An IPv6 address therefore needs a port behind it.
struct DUNMIRE_EXPORT PeerAddress
{
    QString host;
    quint16 port = 0;
};
DUNMIRE_EXPORT PeerAddress parsePeerEntry(const QString &entry, quint16 defaultPort);

} // namespace protocol
} // namespace indentation
} // namespace qel
