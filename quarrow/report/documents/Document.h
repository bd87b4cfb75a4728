#pragma once

#include "quarrow/QuarrowExport.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace qel {
namespace diagram {
namespace report {

/// A named document of the project: a type and a payload kept compressed (qCompress,
/// level 9); a form document's payload is the form's report XML.
///
/// Binary form (QDataStream version 12, big-endian): magic 0x26202012, version 1, the
/// name as QString, the type as int32, the payload as QByteArray. Reading checks the stream
/// after every field and every length against the bytes there and the caps below, and
/// inflating never trusts the payload's length header: a document file cannot make the
/// program allocate more than the caps.
class QUARROW_EXPORT Document
{
public:
    enum Type { FORM = 0 };

    static constexpr qint32 Magic = 0x26202012;
    static constexpr qint32 Version = 1;
    /// Longest name read (bytes of UTF-16).
    static constexpr qint64 MaxNameBytes = 64 * 1024;
    /// Largest compressed payload read, and largest payload inflated.
    static constexpr qint64 MaxPayloadBytes = qint64(256) * 1024 * 1024;

    Document(const QString &name, int type);
    Document(const Document &other);
    Document &operator=(const Document &other);
    virtual ~Document();

    /// Keeps the bytes compressed.
    void setData(const QByteArray &data);
    /// The uncompressed payload; empty when there is none or it cannot be inflated within
    /// MaxPayloadBytes (logged).
    QByteArray getData() const;
    int getType() const { return m_Type; }
    const QString &getName() const { return m_Name; }
    /// The payload as kept (compressed).
    const QByteArray &getCompressedData() const { return m_Payload; }

    /// Writes the binary form at the device's position.
    bool save(QIODevice *device) const;
    /// A new document owned by the caller, or null (logged) for input that is not one.
    static Document *load(QIODevice *device);

    /// Inflates the qCompress form in steps, never beyond cap bytes; ok false when the
    /// data is broken or larger.
    static QByteArray inflate(const QByteArray &compressed, qint64 cap, bool *ok);

private:
    Document();

    QByteArray m_Payload;
    QString m_Name;
    int m_Type = FORM;
};

} // namespace report
} // namespace diagram
} // namespace qel
