/*
 * Turns collision records into bytes and back, with a writer and a reader for each kind of entry.
 * A reader must take the fields in the order, the widths and under the version conditions its
 * writer used. Reading goes through Reader, which keeps the first error, so a run of reads can be
 * checked once at its end. The result is built in a local record that replaces the caller's only
 * if nothing failed, and finish() hands out the message.
 */
#include "kestovar/io/CollisionEntries.h"

#include <QDataStream>
#include <QIODevice>

#include <cmath>

namespace qel {
namespace collision {
namespace entries {

namespace {

constexpr int StreamVersion = 12; // QDataStream::Qt_4_6
// One byte for the colour's kind and five 16-bit fields, 11 bytes in all. readColor() takes
// exactly this many at once, and the count checks use it as the size of a stored colour.
constexpr int ColorBytes = 1 + 5 * 2;
// The smallest group record (version 0: time step, two empty strings, a colour, the
// index and two empty lists).
constexpr qint64 MinimumGroupBytes = 4 + 4 + 4 + ColorBytes + 4 + 4 + 4;

/// Reads values in order and remembers the first failure with the byte it happened at;
/// after a failure every further read fails too, so callers check once per record.
class Reader
{
public:
    // The stream reads from the copy in m_Bytes, which is declared before it and therefore exists
    // when it is built. Without versioned the stream keeps Qt's default version, as the writers of
    // comments and overlay colours do; both sides have to change together.
    Reader(const QByteArray &bytes, bool versioned) : m_Bytes(bytes), m_Stream(m_Bytes)
    {
        if (versioned)
            m_Stream.setVersion(StreamVersion);
    }

    bool ok() const { return m_Error.isEmpty(); }
    QString error() const { return m_Error; }
    qint64 position() const { return m_Stream.device()->pos(); }
    qint64 remaining() const { return qint64(m_Bytes.size()) - position(); }

    // Returns false in every case, so a caller can report and leave in one statement. A second
    // failure does not replace the message, since it would only follow from the first. A negative
    // at stands for the current position; callers pass the position from before a read to name the
    // byte where the bad value starts.
    bool fail(const QString &what, qint64 at = -1)
    {
        if (ok())
            m_Error = QStringLiteral("byte %1: %2").arg(at < 0 ? position() : at).arg(what);
        return false;
    }

    template <typename T> bool read(T &value, const char *what)
    {
        if (!ok())
            return false;
        const qint64 at = position();
        m_Stream >> value;
        if (m_Stream.status() != QDataStream::Ok)
            return fail(QStringLiteral("%1 cut short").arg(QLatin1String(what)), at);
        return true;
    }

    bool readFinite(double &value, const char *what)
    {
        // NaN and infinity are well-formed doubles to the stream, so read() lets them through and
        // they are refused here.
        const qint64 at = position();
        if (!read(value, what))
            return false;
        if (!std::isfinite(value))
            return fail(QStringLiteral("%1 is not a finite number").arg(QLatin1String(what)), at);
        return true;
    }

    /// A count of items of at least itemBytes each that must still fit in the data.
    bool readCount(qint32 &count, qint64 itemBytes, const char *what)
    {
        const qint64 at = position();
        if (!read(count, what))
            return false;
        if (count < 0)
            return fail(QStringLiteral("negative %1 %2").arg(QLatin1String(what)).arg(count), at);
        // The product is taken in 64 bits because it could overflow 32. With 4-byte items, a count
        // of 1000 and 3996 bytes left, 4000 > 3996 fails here, before the caller sizes a vector by
        // the count.
        if (qint64(count) * itemBytes > remaining())
            return fail(QStringLiteral("%1 %2 is more than the entry holds").arg(QLatin1String(what)).arg(count), at);
        return true;
    }

    /// A colour in QColor's stream form, taken only when its spec is one QColor knows
    /// (Qt copies the fields by the spec unchecked).
    bool readColor(QColor &color, const char *what)
    {
        if (!ok())
            return false;
        const qint64 at = position();
        QByteArray bytes(ColorBytes, Qt::Uninitialized);
        if (m_Stream.readRawData(bytes.data(), ColorBytes) != ColorBytes)
            return fail(QStringLiteral("%1 cut short").arg(QLatin1String(what)), at);
        const int spec = qint8(bytes.at(0));
        if (spec < QColor::Invalid || spec > QColor::ExtendedRgb)
            return fail(QStringLiteral("%1 has the unknown colour kind %2").arg(QLatin1String(what)).arg(spec), at);
        // Decoded by a second stream over the 11 bytes just taken. It needs the outer stream's
        // version, because the form in which Qt streams a QColor depends on it.
        QDataStream field(bytes);
        field.setVersion(m_Stream.version());
        field >> color;
        if (field.status() != QDataStream::Ok)
            return fail(QStringLiteral("%1 is damaged").arg(QLatin1String(what)), at);
        return true;
    }

    QDataStream &stream() { return m_Stream; }

private:
    QByteArray m_Bytes;
    QDataStream m_Stream;
    QString m_Error;
};

// error may be null, and it is left untouched on success, so a caller has to go by the return
// value and not by the text.
bool finish(const Reader &reader, QString *error)
{
    if (!reader.ok() && error)
        *error = reader.error();
    return reader.ok();
}

bool readIndex(Reader &r, qint32 &index, qint64 limit, const char *what)
{
    const qint64 at = r.position();
    if (!r.read(index, what))
        return false;
    // With a limit of 8, index 7 passes and 8 fails; with a limit of 0 (a mesh without faces, say)
    // no index passes.
    if (index < 0 || index >= limit)
        return r.fail(QStringLiteral("%1 %2 outside 0 .. %3").arg(QLatin1String(what)).arg(index).arg(limit - 1), at);
    return true;
}

// Mirrors writeGroup() field by field. The results of the first reads can be ignored: after a
// failure the later reads do nothing and readCount() returns false before a vector is sized.
// Fields that the version does not store keep the defaults of GroupRecord.
bool readGroup(Reader &r, qint32 version, qint64 faceCount, qint64 vertexCount, GroupRecord &g)
{
    r.read(g.timeStep, "time step of a group");
    r.read(g.name, "group name");
    r.read(g.comment, "group comment");
    r.readColor(g.color, "group colour");
    qint32 flag = 0;
    // The flag is looked at only when the version stores it and the read succeeded; 1 sets the
    // member, and other values clear it.
    if (version >= 1 && r.read(flag, "normal-inverted flag"))
        g.normalInverted = flag == 1;
    if (version >= 2 && r.read(flag, "right-aligned flag"))
        g.rightAligned = flag == 1;
    const qint64 indexAt = r.position();
    if (r.read(g.index, "group index") && g.index < 0)
        return r.fail(QStringLiteral("negative group index %1").arg(g.index), indexAt);

    qint32 count = 0;
    if (!r.readCount(count, 4, "face count"))
        return false;
    g.faces.resize(size_t(count));
    for (qint32 &face : g.faces)
        if (!readIndex(r, face, faceCount, "face index"))
            return false;
    if (version >= 5) {
        // An item is a 4-byte vertex index and an 8-byte double. Below version 5 the precursors
        // follow the faces directly, so reading this block there would take the precursor count
        // for a distance count.
        if (!r.readCount(count, 4 + 8, "distance count"))
            return false;
        g.distances.resize(size_t(count));
        for (auto &distance : g.distances)
            if (!readIndex(r, distance.first, vertexCount, "vertex index") || !r.readFinite(distance.second, "distance"))
                return false;
    }
    if (!r.readCount(count, 4, "precursor count"))
        return false;
    g.precursors.resize(size_t(count));
    for (qint32 &precursor : g.precursors) {
        const qint64 at = r.position();
        if (r.read(precursor, "precursor index") && precursor < 0)
            return r.fail(QStringLiteral("negative precursor index %1").arg(precursor), at);
    }
    return r.ok();
}

// The version conditions here and in readGroup() must stay the same, or the fields after a
// difference are read from the wrong bytes. Example for version 5 with empty name and comment, two
// faces, one distance and no precursor: 23 bytes up to the colour, 8 for the flags, 8 for index
// and face count, 8 for the faces, 4 + 12 for the distances and 4 for the precursor count, 67 in
// all.
void writeGroup(QDataStream &s, qint32 version, const GroupRecord &g)
{
    s << g.timeStep << g.name << g.comment << g.color;
    if (version >= 1)
        s << qint32(g.normalInverted ? 1 : 0);
    if (version >= 2)
        s << qint32(g.rightAligned ? 1 : 0);
    s << g.index << qint32(g.faces.size());
    for (qint32 face : g.faces)
        s << face;
    if (version >= 5) {
        s << qint32(g.distances.size());
        for (const auto &distance : g.distances)
            s << distance.first << distance.second;
    }
    s << qint32(g.precursors.size());
    for (qint32 precursor : g.precursors)
        s << precursor;
}

} // namespace

QByteArray writeModelEntry(const ModelEntry &entry)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(StreamVersion);
    // Version 0 has no header and begins with the number of steps. Version 5 puts 4 bytes of
    // magic, 4 of version and 1 for visibility before it, so an entry without steps is 13 bytes
    // long.
    if (entry.version > 0) {
        s << ModelMagic << entry.version;
        if (entry.version >= 3)
            s << qint8(entry.visible ? 1 : 0);
    }
    s << qint32(entry.steps.size());
    for (const auto &step : entry.steps) {
        s << qint32(step.size());
        for (const GroupRecord &group : step)
            writeGroup(s, entry.version, group);
    }
    return bytes;
}

bool readModelEntry(const QByteArray &bytes, qint64 faceCount, qint64 vertexCount, ModelEntry *entry, QString *error)
{
    Reader r(bytes, true);
    ModelEntry read;
    quint32 first = 0;
    r.read(first, "first value");
    // The magic cannot be mistaken for a step count of the oldest layout: its top bit is set, so
    // as a qint32 it would be negative.
    if (first == ModelMagic) {
        const qint64 at = r.position();
        if (r.read(read.version, "version") && read.version < 1)
            r.fail(QStringLiteral("version %1 after the magic number").arg(read.version), at);
        qint8 visible = 1;
        if (read.version >= 3 && r.read(visible, "visible flag"))
            read.visible = visible == 1;
    } else {
        // No magic: the oldest layout, whose first value is the number of time steps.
        read.version = 0;
        // The four bytes already taken are the step count itself, so the stream goes back to read
        // them again as such. If even they were missing, the error is already kept and the seek
        // does not clear it.
        r.stream().device()->seek(0);
    }
    qint32 steps = 0;
    // A step takes at least the 4 bytes of its own group count, even when it has no groups.
    if (!r.readCount(steps, 4, "number of time steps"))
        return finish(r, error);
    read.steps.resize(size_t(steps));
    for (auto &step : read.steps) {
        qint32 groups = 0;
        // The minimum is 35 bytes, so a count of 3 needs at least 105 bytes to be left. It holds
        // for later versions too, as they only add fields to a group.
        if (!r.readCount(groups, MinimumGroupBytes, "group count"))
            return finish(r, error);
        step.resize(size_t(groups));
        for (GroupRecord &group : step)
            if (!readGroup(r, read.version, faceCount, vertexCount, group))
                return finish(r, error);
    }
    // On failure the caller's entry stays as it was; it never receives a partly read one.
    if (r.ok())
        *entry = std::move(read);
    return finish(r, error);
}

QByteArray writeCommentEntry(const CommentEntry &entry)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << quint32(entry.size());
    for (const auto &comment : entry)
        s << comment.first << comment.second;
    return bytes;
}

bool readCommentEntry(const QByteArray &bytes, CommentEntry *entry, QString *error)
{
    Reader r(bytes, false);
    quint32 count = 0;
    r.read(count, "number of comments");
    // The count is unsigned, so readCount() does not fit. A comment takes at least 8 bytes, 4 for
    // the time step and 4 for the length of its text; the error names byte 0, where the count
    // stands.
    if (r.ok() && qint64(count) * 8 > r.remaining())
        r.fail(QStringLiteral("number of comments %1 is more than the entry holds").arg(count), 0);
    CommentEntry read;
    for (quint32 i = 0; r.ok() && i < count; ++i) {
        std::pair<quint32, QString> comment;
        r.read(comment.first, "time step of a comment");
        if (r.read(comment.second, "comment"))
            read.push_back(std::move(comment));
    }
    if (r.ok())
        *entry = std::move(read);
    return finish(r, error);
}

QByteArray writeOverlayEntry(const OverlayEntry &entry)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s << qint32(entry.size());
    for (const OverlayBlock &block : entry) {
        s << block.element << qint32(block.colors.size());
        for (const QColor &color : block.colors)
            s << color;
    }
    return bytes;
}

bool readOverlayEntry(const QByteArray &bytes, OverlayEntry *entry, QString *error)
{
    Reader r(bytes, false);
    qint32 count = 0;
    r.readCount(count, 4 + 4, "number of models");
    // A failed count gives an empty vector, so the loop does not run and finish() reports the
    // error.
    OverlayEntry read(size_t(r.ok() ? count : 0));
    for (OverlayBlock &block : read) {
        qint32 colors = 0;
        r.read(block.element, "model name");
        if (!r.readCount(colors, ColorBytes, "number of colours"))
            break;
        block.colors.resize(size_t(colors));
        // The break leaves only the colour loop. The reader has failed by then, so readCount()
        // returns false for the next model and ends the outer loop as well.
        for (QColor &color : block.colors)
            if (!r.readColor(color, "overlay colour"))
                break;
    }
    if (r.ok())
        *entry = std::move(read);
    return finish(r, error);
}

QByteArray writeGeneralEntry(const GeneralEntry &entry)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(StreamVersion);
    // The distance-field flag takes 16 bits here, unlike the 8-bit visible flag of a model entry;
    // the reader uses the same width.
    s << entry.version << entry.alpha << entry.gradientSteps << qint16(entry.showDistanceField ? 1 : 0)
      << entry.collisionDistance << entry.gradient;
    if (entry.version >= 2) {
        s << qint32(entry.entryNames.size());
        for (const auto &name : entry.entryNames)
            s << name.first << name.second;
    }
    return bytes;
}

bool readGeneralEntry(const QByteArray &bytes, GeneralEntry *entry, QString *error, bool *unknownVersion)
{
    // Cleared first, so that it has a defined value on every return. It becomes true only when a
    // version was read in full and is neither 1 nor 2; an entry cut short returns false with the
    // flag false.
    if (unknownVersion)
        *unknownVersion = false;
    Reader r(bytes, true);
    GeneralEntry read;
    if (r.read(read.version, "version") && read.version != 1 && read.version != 2) {
        if (unknownVersion)
            *unknownVersion = true;
        r.fail(QStringLiteral("unknown version %1").arg(read.version), 0);
    }
    r.readFinite(read.alpha, "alpha");
    r.read(read.gradientSteps, "gradient steps");
    qint16 show = 0;
    if (r.read(show, "show-distance flag"))
        read.showDistanceField = show != 0;
    r.readFinite(read.collisionDistance, "collision distance");
    // stream() bypasses the reader's error check, so it is made here by hand. Without it the
    // gradient would still be parsed after an unknown version or a damaged field. Its failure has
    // to be passed to fail() for the same reason.
    if (r.ok()) {
        const qint64 at = r.position();
        r.stream() >> read.gradient;
        if (r.stream().status() != QDataStream::Ok)
            r.fail(QStringLiteral("colour gradient damaged"), at);
    }
    if (r.ok() && read.version >= 2) {
        qint32 count = 0;
        if (r.readCount(count, 4 + 4, "number of model entries")) {
            read.entryNames.resize(size_t(count));
            for (auto &name : read.entryNames)
                if (!r.read(name.first, "model name") || !r.read(name.second, "entry name"))
                    break;
        }
    }
    if (r.ok())
        *entry = std::move(read);
    return finish(r, error);
}

} // namespace entries
} // namespace collision
} // namespace qel
