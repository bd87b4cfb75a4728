// libFuzzer target: what the crash-report program reads of a crash log, its exception
// section. The section is empty or begins with its heading, never reaches into the next
// section, and is taken from the log's own text.

#include "FuzzSupport.h"

#include "vyr/crash/ReportFolder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    const QByteArray log(reinterpret_cast<const char *>(data), int(size));
    const QString section = vyr::crash::ReportFolder::exceptionSectionOf(log);
    if (section.isEmpty())
        return 0;
    if (!section.startsWith(QLatin1String("Excpetion Infos:")))
        fuzz::broken(QStringLiteral("the section does not begin with its heading"));
    if (section.contains(QLatin1String("\n\nSystem Infos:")))
        fuzz::broken(QStringLiteral("the section reaches into the next one"));
    if (section.size() > log.size())
        fuzz::broken(QStringLiteral("the section is longer than the log"));
    return 0;
}
