#pragma once

#include "quarrow/QuarrowExport.h"

#include <QString>

#include <array>
#include <typeinfo>
#include <vector>

class QScrollArea;

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
} // namespace diagram
namespace gui {
namespace diagram {

/// What the diagram windows offer the user: the data types of the collision results with
/// their model options, the diagram kinds with their texts, and the axis units that go
/// with a data type. Texts are the untranslated ones; choiceText translates them.
struct DataTypeChoice
{
    const char *text;
    int option;
};

struct KindChoice
{
    const char *text;
    const std::type_info *type;
};

/// "Area" 1, "Faces" 2, "Perimeter" 4, "Perimeter to Area Quotient" 8, "Hierarchy" 16,
/// "Stereoplot" 32.
QUARROW_EXPORT const std::vector<DataTypeChoice> &dataTypeChoices();
/// The seven kinds: "Linediagram", "Bardiagram", "Stackedbardiagram", "Circlediagram",
/// "Areadiagram", "Hierarchydiagram", "Stereoplotdiagram".
QUARROW_EXPORT const std::vector<KindChoice> &kindChoices();
QUARROW_EXPORT QString choiceText(const char *text);
/// The option of a (translated) data-type text; -1 for any other text.
QUARROW_EXPORT int optionOfDataType(const QString &text);
/// The kind of a (translated) kind text, ignoring case; null for any other text.
QUARROW_EXPORT const std::type_info *kindOfText(const QString &text);

/// The decoration bits in the order of the windows' check boxes: background, XY axis,
/// legend, headline.
QUARROW_EXPORT const std::array<int, 4> &decorationBits();

/// A new scroll area (no parent) with one group box per option set of the diagram that has
/// parameters, each holding the set's panel (the panels stay the sets').
QUARROW_EXPORT QScrollArea *makeOptionPanels(qel::diagram::diagrams::Diagram *diagram);

/// Gives the diagram's XY-axis unit parameters the units of the model option as the
/// defaults their panel shows: area → area unit and "steps", faces → "triangles" and
/// "steps", perimeter → length unit and "steps", anything else "Y" and "X".
QUARROW_EXPORT void setAxisUnitDefaults(qel::diagram::diagrams::Diagram *diagram, int option);

} // namespace diagram
} // namespace gui
} // namespace qel
