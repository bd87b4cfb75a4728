#pragma once

#include "quarrow/QuarrowExport.h"

#include <QColor>
#include <QString>

#include <cstdint>

class QIODevice;
class QXmlStreamReader;

namespace qel {
namespace diagram {
namespace report {

/// The caps and text forms shared by every reader and writer of the report XML and of the
/// document entries. Report XML comes from projects, ".reportx" files and peers, so every
/// size a file could choose is capped here.
namespace xml {

/// Largest report XML text read or validated.
constexpr qint64 MaxXmlBytes = qint64(256) * 1024 * 1024;
/// Largest decoded picture (ARGB bytes) an image element accepts.
constexpr qint64 MaxImageBytes = qint64(1) << 28;
/// Deepest nesting of groups inside a page or the defaults.
constexpr int MaxGroupDepth = 64;
/// Entity expansion allowed to the stream readers (characters).
constexpr int EntityExpansionLimit = 4096;
/// Page sizes are kept between these (millimetres).
constexpr float MinPageSize = 1.0f;
constexpr float MaxPageSize = 10000.0f;

/// A number in general notation with at most six significant digits ("%g").
QUARROW_EXPORT QString number(double value);
/// A line colour: "#rrggbb", or "#aarrggbb" when it is not opaque (both are colour texts
/// the readers of line colours accept, so the alpha survives a save).
QUARROW_EXPORT QString lineColorText(const QColor &color);
/// Reads a finite float; nan and inf count as not numbers (ok false, result 0).
QUARROW_EXPORT float toFloat(const QString &text, bool *ok = nullptr);

/// The colour rule of the element attributes: a colour name or "#" form sets the colour,
/// and a text that also reads as an unsigned decimal number is taken as 32-bit ARGB.
/// False (colour unchanged) when the text is neither.
QUARROW_EXPORT bool readColor(const QString &text, QColor *color);
/// Whether the colour is written at all: valid, not transparent, alpha above 0.
QUARROW_EXPORT bool isWrittenColor(const QColor &color);
/// Alpha 255: "#rrggbb"; otherwise the ARGB value as an unsigned decimal number.
QUARROW_EXPORT QString colorText(const QColor &color);

/// Sets the reader's limits: entity expansion capped.
QUARROW_EXPORT void prepareReader(QXmlStreamReader &reader);
/// True when the reader stands on a DTD that declares entities (refused everywhere; a
/// plain document type declaration without declarations is allowed).
QUARROW_EXPORT bool declaresEntities(const QXmlStreamReader &reader);
/// The bytes still to read from the device, -1 when unknown (sequential).
QUARROW_EXPORT qint64 remainingBytes(const QIODevice *device);

/// What a reader of the XML knows about where the text came from, kept per thread while
/// a form is read: the folder of the report file (empty for projects, strings and peers)
/// and the current group depth.
class QUARROW_EXPORT ReadContext
{
public:
    /// Opens a context for one read; contexts nest (the inner one counts).
    explicit ReadContext(const QString &folder = QString());
    ~ReadContext();
    ReadContext(const ReadContext &) = delete;
    ReadContext &operator=(const ReadContext &) = delete;

    /// The folder of the report file being read on this thread; empty when none.
    static QString currentFolder();
    /// Enters one group level; false when that would pass MaxGroupDepth.
    static bool enterGroup();
    static void leaveGroup();

private:
    ReadContext *mp_Outer;
    QString m_Folder;
    int m_GroupDepth = 0;
};

} // namespace xml
} // namespace report
} // namespace diagram
} // namespace qel
