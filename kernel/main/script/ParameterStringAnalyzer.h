#pragma once

#include "kernel/KernelExport.h"

#include <QString>
#include <QStringList>

namespace qel {
namespace main {

/// Follows quoted text through an argument text, a character at a time. A quote opens
/// and closes it; inside, a backslash escapes the next character.
class KERNEL_EXPORT QuotedTextTracker
{
public:
    bool isInside() const { return m_Inside; }

    /// Takes the next character; true when it belongs to quoted text, the quotes included.
    bool take(QChar c)
    {
        if (!m_Inside) {
            m_Inside = c == QLatin1Char('"');
            return m_Inside;
        }
        if (m_Escaped)
            m_Escaped = false;
        else if (c == QLatin1Char('\\'))
            m_Escaped = true;
        else if (c == QLatin1Char('"'))
            m_Inside = false;
        return true;
    }

private:
    bool m_Inside = false;
    bool m_Escaped = false;
};

/// Splits an argument text into its items at the commas that stand outside brackets,
/// parentheses and quoted strings. Items keep their brackets and quotes; blanks around an
/// item are dropped. An empty or blank text has no items.
class KERNEL_EXPORT ParameterStringAnalyzer
{
public:
    static QStringList findParameters(const QString &text);
    /// The same; false when a bracket or a quote is left open or closed too often.
    static bool findParameters(const QString &text, QStringList *items);
};

} // namespace main
} // namespace qel
