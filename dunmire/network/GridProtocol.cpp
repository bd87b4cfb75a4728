/*
 * Turns the values of the grid-job exchange into bytes or text and back. Grids and jobs become
 * whole XML documents through one shared template, while the magic and the points have a writer
 * and a matching reader each. The readers check what they get and report by return value. Nothing
 * here keeps state, so calls need no order.
 */
#include "dunmire/network/GridProtocol.h"

#include "dunmire/grid/Grid.h"
#include "dunmire/jobs/GridJob.h"

#include <QBuffer>
#include <QStringList>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <cmath>

namespace qel {
namespace indentation {
namespace protocol {

namespace {
template <class Element>
QByteArray document(const Element &element)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartDocument();
    element.save(&writer);
    writer.writeEndDocument();
    return bytes;
}
} // namespace

QByteArray gridDocument(const Grid &grid)
{
    return document(grid);
}

QByteArray jobDocument(const GridJob &job)
{
    return document(job);
}

QByteArray magicBytes()
{
    // Uninitialized is fine since the 64-bit value overwrites all 8 bytes.
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian<quint64>(Magic, bytes.data());
    return bytes;
}

bool isMagic(const QByteArray &payload)
{
    // The size test comes first; on a shorter payload the read would run past its end.
    return payload.size() == 8 && qFromLittleEndian<quint64>(payload.constData()) == Magic;
}

QString pointText(const qel::math::Vector<double, 4> &position, quint64 remaining)
{
    // 17 significant digits already identify a double, so 18 lose nothing: 0.1 travels as
    // 0.100000000000000006 and reads back as the same value.
    return QString::asprintf("%.18g|%.18g|%.18g|%.18g|%llu", position[0], position[1], position[2], position[3],
                             static_cast<unsigned long long>(remaining));
}

bool parsePoint(const QString &text, std::size_t gridTotal, Point *point, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Keeping empty parts holds the components in place: "1|2||0.5|7" gives (1, 2, 0, 0.5) with 7
    // remaining.
    const QStringList parts = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 5)
        return fail(QStringLiteral("a point of %1 parts instead of 5").arg(parts.size()));
    Point read;
    for (int i = 0; i < 4; ++i) {
        const double value = parts[i].toDouble(); // no number: 0
        if (!std::isfinite(value))
            return fail(QStringLiteral("component %1 of the point is not a finite number").arg(i + 1));
        read.position[i] = value;
    }
    read.remaining = parts[4].toULongLong(); // no number: 0
    // GridClient subtracts this count from the total, unsigned, and relies on the bound.
    if (read.remaining > gridTotal)
        return fail(QStringLiteral("a remaining count of %1 in a grid of %2 positions").arg(read.remaining).arg(gridTotal));
    // Written on success alone; after a failure the caller's point is unchanged.
    if (point)
        *point = read;
    return true;
}

PeerAddress parsePeerEntry(const QString &entry, quint16 defaultPort)
{
    PeerAddress address{entry, defaultPort};
    const int colon = entry.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const uint port = entry.mid(colon + 1).toUInt(&ok);
        // "host:4000" is split, whereas "host:70000" stays whole as the host, with the default
        // port.
        if (ok && port >= 1 && port <= 65535) {
            address.host = entry.left(colon);
            address.port = quint16(port);
        }
    }
    return address;
}

} // namespace protocol
} // namespace indentation
} // namespace qel
