/*
 * Turns bracketed text into lists of strings and back. Both converters read through readList and
 * write through ScriptLine::list, so they share one text form. For example, [a,"b,c"] loses its
 * brackets, is split into a and "b,c", and gives the two items a and b,c.
 */
#include "kernel/main/parameters/ListCastClasses.h"

#include "kernel/main/script/ScriptLine.h"

namespace qel {
namespace main {

bool QStringListCastClass::readList(const QString &text, QStringList *items)
{
    const QString t = text.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    QStringList raw;
    if (!ParameterStringAnalyzer::findParameters(t.mid(1, t.size() - 2), &raw))
        return false;
    // Items gather here first, so one bad item rejects the whole text and leaves the caller's list
    // untouched.
    QStringList out;
    for (const QString &item : raw) {
        if (item.startsWith(QLatin1Char('"'))) {
            bool ok = false;
            out << ScriptLine::unquote(item, &ok);
            if (!ok)
                return false;
        } else {
            // A stray quote means the item was not written by ScriptLine::list.
            if (item.contains(QLatin1Char('"')))
                return false;
            out << item;
        }
    }
    if (items)
        *items = out;
    return true;
}

QStringList *QStringListCastClass::castValue(const QString &text)
{
    QStringList items;
    if (!readList(text, &items))
        return nullptr;
    // An empty list still gives an object; null is returned only when readList refuses the text.
    return new QStringList(items);
}

QString QStringListCastClass::castValueBack(const QStringList &value)
{
    return ScriptLine::list(value);
}

std::vector<QString> *QStringVectorCastClass::castValue(const QString &text)
{
    QStringList items;
    if (!QStringListCastClass::readList(text, &items))
        return nullptr;
    return new std::vector<QString>(items.begin(), items.end());
}

QString QStringVectorCastClass::castValueBack(const std::vector<QString> &value)
{
    QStringList items;
    for (const QString &item : value)
        items << item;
    return ScriptLine::list(items);
}

} // namespace main
} // namespace qel
