#pragma once

#include <QString>
#include <QStringList>

namespace qel {
namespace main {

/// Splits an argument text into its items at the commas that stand outside brackets,
/// parentheses and quoted strings. Items keep their brackets and quotes; blanks around an
/// item are dropped. An empty or blank text has no items.
class ParameterStringAnalyzer
{
public:
    static QStringList findParameters(const QString &text);
    /// The same; false when a bracket or a quote is left open or closed too often.
    static bool findParameters(const QString &text, QStringList *items);
};

} // namespace main
} // namespace qel
