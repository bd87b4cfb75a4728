#pragma once

#include "dunmire/DunmireExport.h"

#include <QString>
#include <QStringRef>

class QXmlStreamReader;

namespace qel {
namespace indentation {
namespace xml {

/// A number of the indentation documents: text that is no number reads as 0 (the
/// format's rule); false for a number that is not finite, which is refused.
DUNMIRE_EXPORT bool readFinite(const QStringRef &text, double *value);
DUNMIRE_EXPORT bool readFinite(const QString &text, double *value);
/// An index: an unsigned decimal; "-1", text that is no such number and values beyond
/// 64 bits read as unknown (all bits set).
DUNMIRE_EXPORT quint64 readIndex(const QString &text);
/// A double as the indentation documents write it: 18 significant digits, so that it reads
/// back bit for bit; negative zero keeps its sign (which Qt's formatting drops).
DUNMIRE_EXPORT QString number(double value);
/// "line L, column C" of the reader's position, for messages.
DUNMIRE_EXPORT QString where(const QXmlStreamReader *reader);
/// The text of the element the reader stands on (child elements skipped); the reader is
/// left on its end tag.
DUNMIRE_EXPORT QString elementText(QXmlStreamReader *reader);
/// True when the reader stands on a document type that declares entities: the indentation
/// documents never do, and expanding them could make a small entry very large.
DUNMIRE_EXPORT bool declaresEntities(const QXmlStreamReader *reader);
/// Fills error (when given) and returns false, for one-line refusals.
bool fail(QString *error, const QString &text);

} // namespace xml
} // namespace indentation
} // namespace qel
