/*
 * Writes the stored contacts of the collision controller to a CSV file and leaves the scene as it
 * is. execute() reads the parameters, waits for handed-over detection passes, then collects model
 * names and group stores on the application thread, before the rows are written on the command's
 * own thread. Each store is read under its own read lock, one model and step at a time. Write
 * failures are gathered while the rows go out and raised once the file is closed.
 */
#include "menrith/commands/essentials/SaveEssentials.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kernel/util/io/CSVWriter.h"
#include "kernel/util/io/OneLineText.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"

#include <QReadLocker>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qel {
namespace commands {
namespace trajectory {

using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;

namespace {

const QString FileParameter = QStringLiteral("file name");
const QString CorrectParameter = QStringLiteral("correctTimestepCount");
/// The program's CSV exports: every row flushed, rows ending in CR LF.
constexpr int CsvMode =
    qel::io::CSVWriter::FlushEachLine | qel::io::CSVWriter::CrLfLineEnds | qel::io::CSVWriter::Staged;

struct Model
{
    QString name;
    // Not owned. Its groups are read only while its lock is held.
    CollisionGroups *store;
};

// Rounds to four decimals, halves upwards: 2.00006 becomes 20000.6, plus 0.5 is 20001.1, floor
// 20001, so 2.0001. It serves only as the sort key; the written area comes from the unrounded
// value.
double roundedArea(double area)
{
    const double scale = std::pow(10.0, 4);
    return std::floor(area * scale + 0.5) / scale;
}

// Reports on the console and throws, so execute() can use its values after the check without
// testing them again.
[[noreturn]] void parameterFailure()
{
    ::qConsole(QStringLiteral("Parameter failure"));
    QEL_THROW(QStringLiteral("Parameter failure"));
}

} // namespace

const QString SaveEssentials::CommandName = QStringLiteral("saveessentials");
// Initialising this static is what registers the command. CommandName is defined before it because
// statics of one file are initialised in that order, and create() needs the name.
bool SaveEssentials::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SaveEssentials::create);

qel::main::Command *SaveEssentials::create()
{
    return new SaveEssentials();
}

SaveEssentials::SaveEssentials()
    : Command(new qel::main::CommandDescriptor(QStringLiteral("saves essential collision data as a csv for diff uses"),
                                               CommandName))
{
    using qel::main::Parameter;
    // Set 0 takes the file name alone, set 1 the step correction as well; execute() tells them
    // apart by this id.
    qel::main::ParameterSet plain(0, tr("Path"));
    plain.addParameter(new Parameter<QString>(FileParameter, QStringLiteral("name"), QString(), true));
    addParameterSet(plain);
    qel::main::ParameterSet corrected(1, tr("Path"));
    corrected.addParameter(new Parameter<QString>(FileParameter, QStringLiteral("name"), QString(), true));
    corrected.addParameter(new Parameter<int>(CorrectParameter, QStringLiteral("number to add to timestep"), QString(), true));
    addParameterSet(corrected);
    // execute() blocks on the detections and on a call into the application thread, so it has to
    // run on a thread of its own.
    m_CommandExecution = InCommandThread;
}

QString SaveEssentials::areaText(double area, double measuring, const QString &delimiter)
{
    // An area is a square of lengths: the display unit's factor applies twice.
    const qel::util::MeasureSystem *measure = qel::util::MeasureSystem::getInstance();
    // Six significant digits, so large areas turn to exponent form: 1234567 is written as
    // 1.23457e+06.
    QString text = QString::number(measure->measure(measure->measure(area * measuring * measuring)), 'g', 6);
    // Every setting other than "." gives a comma. QString::number ignores the locale, so there is
    // a point to replace.
    if (delimiter != QLatin1String("."))
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

void SaveEssentials::execute()
{
    const qel::main::CommandParameters parameters(*this);
    const qel::main::ParameterSet *set = parameters.parameterSet();
    QString fileName;
    int correct = 0;
    // The correction is read for set 1 only and stays 0 for set 0. Its sign isn't checked, so a
    // negative number shifts the steps down.
    if (!set || set->isEmpty() || !parameters.read(FileParameter, fileName)
        || (parameters.setId() == 1 && !parameters.read(CorrectParameter, correct)))
        parameterFailure();

    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    // The passes handed over before belong to what is written.
    controller->waitForDetections();
    double measuring = 1.0;
    std::vector<Model> models;
    // The map and the scene change on the application thread: read there.
    qel::util::WorkerDelegate::invokeSync([&] {
        measuring = qel::scene::GlobalScene::get()->getMeasuring();
        // Entries lacking a model or a store are left out here, so the loops below use the store
        // pointers without a test.
        for (const auto &entry : *controller->getCollisionGroups())
            if (entry.first && entry.second)
                models.push_back({qel::io::oneLine(entry.first->getName()), entry.second});
    });
    // Leaving before the writer is constructed is what keeps an empty result from producing a
    // file.
    if (models.empty())
        return;
    // Must come before the sort, which may put another model in front. This one count bounds the
    // loop for all models.
    const size_t steps = [&] {
        QReadLocker lock(models.front().store->getLock());
        return models.front().store->getCollisionTimes();
    }();
    std::stable_sort(models.begin(), models.end(), [](const Model &a, const Model &b) { return a.name < b.name; });

    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    const QString delimiter = settings ? settings->value(QStringLiteral("settings/setdecimaldelimiter"), QStringLiteral("."))
                                             .toString()
                                       : QStringLiteral(".");
    qel::io::CSVWriter writer(CsvMode, fileName);
    bool ok = writer.writeLine({QStringLiteral("Timestep"), QStringLiteral("Model"), QStringLiteral("Triangles"),
                                QStringLiteral("Area")});
    for (size_t t = 0; t < steps; ++t)
        for (const Model &model : models) {
            QReadLocker lock(model.store->getLock());
            const CollisionGroups::GroupList *groups = model.store->getCollisionGroupTimeT(t);
            if (!groups)
                continue;
            // Sorts a copy of the pointers, so the store's own list keeps its order under the read
            // lock.
            std::vector<const CollisionGroup *> ordered(groups->begin(), groups->end());
            std::stable_sort(ordered.begin(), ordered.end(), [](const CollisionGroup *a, const CollisionGroup *b) {
                return roundedArea(a->getArea()) < roundedArea(b->getArea());
            });
            // The signed 64-bit sum lets step 0 with a correction of -1 come out as "-1".
            // writeLine() stands left of "&& ok" so that it still runs after an earlier row has
            // failed.
            for (const CollisionGroup *group : ordered)
                ok = writer.writeLine({QString::number(qint64(t) + correct), model.name,
                                       QString::number(group->getNumberOfFaces()),
                                       areaText(group->getArea(), measuring, delimiter)})
                     && ok;
        }
    // Closed whether or not a row failed, and its own result counts too: an error that shows only
    // on closing still ends the command failed.
    const bool closed = writer.close();
    if (!ok || !closed) {
        const QString text = QStringLiteral("Couldn't write the essentials to '%1': %2").arg(fileName, writer.errorString());
        QEL_LOG(qel::log::Error, "Trajectory", "%s", qPrintable(text));
        QEL_THROW(text);
    }
}

} // namespace trajectory
} // namespace commands
} // namespace qel
