/*
 * Stores a named document with a compressed payload and moves it to and from a device in a fixed
 * binary layout. Loading reads the fields in the order saving writes them and gives up at the
 * first one that fails. The payload stays compressed through both; it is inflated, under a size
 * cap, when its data is asked for.
 */
#include "quarrow/report/documents/Document.h"

#include "kernel/util/Logger.h"

#include <QDataStream>
#include <QIODevice>

#include <zlib.h>

#include <cstring>

namespace qel {
namespace diagram {
namespace report {

namespace {

// QDataStream writes this length for a null QString or QByteArray, with no bytes after it.
constexpr quint32 NullLength = 0xFFFFFFFFu;
constexpr qint64 Chunk = 1 << 20;

/// Reads exactly count bytes in chunks, so a length the input only claims allocates no
/// more than what is really there (plus one chunk).
bool readExactly(QIODevice *device, qint64 count, QByteArray *out)
{
    out->clear();
    while (out->size() < count) {
        const QByteArray part = device->read(qMin(Chunk, count - out->size()));
        // Nothing more to read before count is reached: a claimed 3 MiB with 1 MiB present fails
        // on the second round, with only that 1 MiB held.
        if (part.isEmpty())
            return false;
        out->append(part);
    }
    return true;
}

/// A QString or QByteArray length field and its bytes; a null value keeps *isNull true.
bool readBlock(QDataStream &stream, qint64 cap, QByteArray *bytes, bool *isNull)
{
    quint32 length = 0;
    stream >> length;
    if (stream.status() != QDataStream::Ok)
        return false;
    *isNull = length == NullLength;
    bytes->clear();
    if (*isNull)
        return true;
    QIODevice *device = stream.device();
    // A sequential device cannot tell its size, so -1 switches off the comparison with the
    // remaining bytes; the cap still applies, and a short input then fails in readExactly.
    const qint64 remaining = device->isSequential() ? -1 : device->size() - device->pos();
    if (qint64(length) > cap || (remaining >= 0 && qint64(length) > remaining))
        return false;
    if (!readExactly(device, length, bytes))
        return false;
    // An empty value that was not null stays not null, so it is written back the same.
    if (bytes->isNull())
        *bytes = QByteArray("", 0);
    return true;
}

} // namespace

Document::Document() = default;

Document::Document(const QString &name, int type) : m_Name(name), m_Type(type)
{
}

Document::Document(const Document &other) = default;
Document &Document::operator=(const Document &other) = default;
Document::~Document() = default;

void Document::setData(const QByteArray &data)
{
    // qCompress puts four bytes of uncompressed length before the zlib stream, which is why
    // inflate starts at offset 4.
    m_Payload = qCompress(data, 9);
}

QByteArray Document::getData() const
{
    if (m_Payload.isEmpty())
        return QByteArray();
    bool ok = false;
    // Inflated anew at each call and not kept, so a caller that needs the data repeatedly should
    // hold on to the result.
    QByteArray data = inflate(m_Payload, MaxPayloadBytes, &ok);
    if (!ok) {
        QEL_LOG(qel::log::Warning, "report", "The content of document %s cannot be read", qPrintable(m_Name));
        return QByteArray();
    }
    return data;
}

QByteArray Document::inflate(const QByteArray &compressed, qint64 cap, bool *ok)
{
    *ok = false;
    // Four bytes of announced length (not trusted), then a zlib stream.
    if (compressed.size() < 4)
        return QByteArray();
    z_stream stream;
    // Zeroed allocator fields make zlib use its default allocation functions, and inflateInit
    // reads them.
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit(&stream) != Z_OK)
        return QByteArray();
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData() + 4));
    stream.avail_in = uInt(compressed.size() - 4);
    QByteArray out;
    int result = Z_OK;
    char buffer[64 * 1024];
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof(buffer);
        // The leading :: selects zlib's function; without it the name would resolve to this
        // member.
        result = ::inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        const qint64 produced = qint64(sizeof(buffer) - stream.avail_out);
        // Tested before appending, so the output never grows past the cap; beyond it, at most one
        // 64 KiB buffer has been inflated.
        if (out.size() + produced > cap) {
            result = Z_MEM_ERROR;
            break;
        }
        out.append(buffer, int(produced));
        // No output and no input left means the stream stops before its end marker; another round
        // could not make progress.
        if (result == Z_OK && produced == 0 && stream.avail_in == 0) {
            result = Z_DATA_ERROR;
            break;
        }
    }
    // Every way out of the loop passes here, so zlib's state is released on failure too.
    inflateEnd(&stream);
    // Only a stream that reached its end marker counts; partly inflated output is discarded.
    if (result != Z_STREAM_END)
        return QByteArray();
    *ok = true;
    return out;
}

bool Document::save(QIODevice *device) const
{
    QDataStream stream(device);
    // Pins the encoding, so the bytes do not depend on the Qt version in use; load must set the
    // same number.
    stream.setVersion(12);
    stream << Magic << Version << m_Name << qint32(m_Type) << m_Payload;
    return stream.status() == QDataStream::Ok;
}

Document *Document::load(QIODevice *device)
{
    if (!device)
        return nullptr;
    QDataStream stream(device);
    stream.setVersion(12);
    qint32 magic = 0;
    stream >> magic;
    if (stream.status() != QDataStream::Ok || magic != Magic) {
        QEL_LOG(qel::log::Warning, "report", "Input is not a document - invalid magic");
        return nullptr;
    }
    qint32 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != Version) {
        QEL_LOG(qel::log::Warning, "report", "Input has invalid version or not a document");
        return nullptr;
    }
    QByteArray nameBytes;
    bool nullName = false;
    // The name is UTF-16 with two bytes per unit, so an odd byte count cannot be a name.
    if (!readBlock(stream, MaxNameBytes, &nameBytes, &nullName) || nameBytes.size() % 2 != 0) {
        QEL_LOG(qel::log::Warning, "report", "Input is a broken document - its name cannot be read");
        return nullptr;
    }
    // Null and empty names stay apart, so a document is written back byte for byte.
    QString name = nullName ? QString() : QString(QLatin1String(""));
    if (!nameBytes.isEmpty()) {
        name = QString(nameBytes.size() / 2, Qt::Uninitialized);
        const auto *bytes = reinterpret_cast<const uchar *>(nameBytes.constData());
        // Units are stored high byte first: the bytes 0x00 0x41 give 0x0041, the letter A.
        for (int i = 0; i < name.size(); ++i)
            name[i] = QChar(ushort(bytes[2 * i] << 8 | bytes[2 * i + 1]));
    }
    qint32 type = 0;
    stream >> type;
    if (stream.status() != QDataStream::Ok) {
        QEL_LOG(qel::log::Warning, "report", "Input is a broken document - its type cannot be read");
        return nullptr;
    }
    QByteArray payload;
    bool nullPayload = false;
    if (!readBlock(stream, MaxPayloadBytes, &payload, &nullPayload)) {
        QEL_LOG(qel::log::Warning, "report", "Input is a broken document - its content cannot be read");
        return nullptr;
    }
    // Created only after every field has been read, so the early returns above have nothing to
    // free.
    auto *document = new Document();
    document->m_Name = name;
    document->m_Type = type;
    // Taken over without inflating it: a payload with a broken zlib stream still loads, and the
    // failure shows in getData.
    document->m_Payload = payload;
    return document;
}

} // namespace report
} // namespace diagram
} // namespace qel
