#pragma once

#include <QString>
#include <QStringRef>

class QXmlStreamAttributes;
class QXmlStreamReader;

namespace qel {
namespace scene {
namespace fittingtools {

/// Readers of the fitting elements' scene-tree attributes. A missing or unreadable
/// attribute reads as 0 (the file format's rule); a number that is not finite is refused
/// with qel::Exception naming the element kind, the attribute and the line, since it would
/// spoil every drawing, export and angle computed from it.
double finiteDouble(const QXmlStreamReader &reader, const QXmlStreamAttributes &attributes, const char *name,
                    const char *kind);
/// As finiteDouble, read in single precision (the fitting line's format).
float finiteFloat(const QXmlStreamReader &reader, const QXmlStreamAttributes &attributes, const char *name,
                  const char *kind);
/// A colour part (decimal integer), clamped to 0..255 so that a damaged entry still
/// gives a valid colour.
int colourPart(const QXmlStreamAttributes &attributes, const char *name);

} // namespace fittingtools
} // namespace scene
} // namespace qel
