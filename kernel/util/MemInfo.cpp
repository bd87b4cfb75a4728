/*
 * Reports the machine's total and available physical memory. Each getter reads /proc/meminfo
 * afresh, passes the text to its parser and falls back to sysconf page counts when the parser
 * yields 0. The parsers use only the text they are given.
 */
#include "kernel/util/MemInfo.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace qel {
namespace util {

namespace {

// The value of a "Name:   1234 kB" line, in bytes; -1 when the line is missing or odd.
qint64 field(const QByteArray &meminfo, const char *name)
{
    // With the colon included, a longer name that merely begins with name does not match.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // simplified() collapses the padding, so "   1234 kB" splits into "1234" and "kB" and
        // returns 1263616. value() gives an empty array for an absent part.
        const QList<QByteArray> parts = line.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok || value < 0)
            return -1;
        const QByteArray unit = parts.value(1).toLower();
        if (unit.isEmpty())
            return value;
        if (unit == "kb")
            return value * 1024;
        return -1;
    }
    return -1;
}

QByteArray readMeminfo()
{
    // /proc files report size 0: read them as a sequential device.
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// sysconf's page count for pagesName, in bytes; 0 when the system does not tell.
quint64 pagesInBytes(int pagesName)
{
    const long pages = sysconf(pagesName);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Both results are checked while still signed: sysconf's -1 cast to quint64 would become a
    // huge count.
    return pages > 0 && pageSize > 0 ? static_cast<quint64>(pages) * static_cast<quint64>(pageSize) : 0;
}

} // namespace

quint64 MemInfo::parseAvailableMemory(const QByteArray &meminfo)
{
    const qint64 available = field(meminfo, "MemAvailable");
    if (available >= 0)
        return static_cast<quint64>(available);
    // Lines that are absent add nothing: MemFree 100 kB and Cached 50 kB without Buffers give
    // 153600.
    qint64 sum = 0;
    bool any = false;
    for (const char *name : {"MemFree", "Buffers", "Cached"}) {
        const qint64 v = field(meminfo, name);
        if (v >= 0) {
            sum += v;
            any = true;
        }
    }
    return any ? static_cast<quint64>(sum) : 0;
}

quint64 MemInfo::parseTotalMemory(const QByteArray &meminfo)
{
    const qint64 total = field(meminfo, "MemTotal");
    return total >= 0 ? static_cast<quint64>(total) : 0;
}

quint64 MemInfo::getAvailableMemory()
{
    const quint64 parsed = parseAvailableMemory(readMeminfo());
    // An unreadable file ends up here as 0 too, since empty text matches no name.
    if (parsed > 0)
        return parsed;
    return pagesInBytes(_SC_AVPHYS_PAGES);
}

quint64 MemInfo::getTotalMemory()
{
    const quint64 parsed = parseTotalMemory(readMeminfo());
    if (parsed > 0)
        return parsed;
    return pagesInBytes(_SC_PHYS_PAGES);
}

} // namespace util
} // namespace qel
