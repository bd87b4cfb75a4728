#pragma once

#include "quarrow/QuarrowExport.h"

#include <QByteArray>
#include <QString>

namespace qel {
namespace diagram {
namespace report {
namespace xml {

/// The text of a ".reportx" file's bytes: UTF-8, unless a byte-order mark names another
/// Unicode encoding (the mark itself is not part of the text). Never fails: bytes that are
/// no valid text become replacement characters, which the schema check then refuses.
QUARROW_EXPORT QString decodeReportText(const QByteArray &bytes);

/// Reads a ".reportx" file whole, decoded as decodeReportText does. False for a missing or
/// unreadable file and for one larger than the report XML's cap (MaxXmlBytes), which is
/// refused before it is read.
QUARROW_EXPORT bool readReportFile(const QString &path, QString *text);

} // namespace xml
} // namespace report
} // namespace diagram
} // namespace qel
