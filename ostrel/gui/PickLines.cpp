#include "ostrel/gui/PickLines.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/script/ScriptLine.h"
#include "ostrel/scene/SceneElement.h"

#include <QStringList>

#include <mutex>

namespace qel {
namespace gui {
namespace picklines {

using qel::main::ScriptLine;

QString elementLine(const QString &command, const QString &name)
{
    return ScriptLine::join(command, {ScriptLine::list(QStringList{name})});
}

QString faceLine(const QString &command, const QString &name, long long face)
{
    return ScriptLine::join(command, {ScriptLine::quote(name), QString::number(face)});
}

QString pointLine(const QString &command, const QString &name, double x, double y, double z, long long face)
{
    const QString point = QStringLiteral("[%1,%2,%3]").arg(x).arg(y).arg(z);
    return ScriptLine::join(command, {ScriptLine::quote(name), point, QString::number(face)});
}

QString transformLine(const qel::scene::SceneElement &element)
{
    QStringList entries;
    const double *m = element.getTransformMatrix()->data();
    for (int i = 0; i < 16; ++i)
        entries << QString::number(m[i], 'g', 16);
    return ScriptLine::join(QStringLiteral("transform"),
                            {ScriptLine::quote(element.getName()), QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']')});
}

namespace {
std::mutex g_RunnerMutex;
Runner g_Runner;
} // namespace

bool run(const QString &line)
{
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(g_RunnerMutex);
        runner = g_Runner;
    }
    if (runner)
        return runner(line);
    return qel::main::Overseer::getInstance()->executeCommand(line, 0, true);
}

void setRunner(Runner runner)
{
    std::lock_guard<std::mutex> lock(g_RunnerMutex);
    g_Runner = std::move(runner);
}

} // namespace picklines
} // namespace gui
} // namespace qel
