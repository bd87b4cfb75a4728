#pragma once

#include "dunmire/DunmireExport.h"

#include <QString>

namespace qel {
namespace gui {
namespace indentation {

/// The texts one result row of a job's table shows.
struct DUNMIRE_EXPORT ResultCells
{
    /// The area in the measure system's area unit, "<value> <unit>".
    QString area;
    /// "(x, y, z)" of the start position in the shown length unit; the whole info text
    /// when it could not be read.
    QString position;
    /// "(x, y, z)" of the approach direction; "Parsing error" when the info text could not
    /// be read.
    QString direction;
    /// The self rotation in degrees; empty when the info text could not be read.
    QString selfRotate;
    bool parsed = false;
};

/// Reads a result's info text "dx dy dz || px py pz || angle" (positions in scene units,
/// the angle in radians) into its row texts. measuring and scaling are the scene's
/// measuring and global scaling factors: positions are shown times measuring / scaling,
/// the area (scene units squared) times measuring squared, in square inches when the
/// measure system is imperial. Numbers are read with either exponent sign ("1e+06",
/// "3e-07"); direction components below 1e-6 in size show as 0. A text that does not hold
/// the three parts, or whose numbers are not finite, is shown as it is. Never throws.
DUNMIRE_EXPORT ResultCells resultCells(double area, const QString &info, double measuring, double scaling);

/// Numbers as the table and the set-up's script line write them: general form, six
/// significant digits, "." whatever the locale, no group separator.
DUNMIRE_EXPORT QString shortNumber(double value);

} // namespace indentation
} // namespace gui
} // namespace qel
