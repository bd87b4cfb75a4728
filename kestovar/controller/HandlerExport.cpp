// The controller's CSV export of time steps: one row per collision group and step.

#include "kestovar/controller/Handler.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/CSVWriter.h"
#include "kernel/util/io/OneLineText.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/Scene.h"

#include <QReadLocker>
#include <QSettings>

namespace qel {
namespace collision {

using qel::scene::SceneElement;

namespace {

/// The mode every CSV export of the program opens its writer with: flushed CR LF rows,
/// staged beside the target.
constexpr int ExportMode = qel::io::CSVWriter::FlushEachLine | qel::io::CSVWriter::CrLfLineEnds
                           | qel::io::CSVWriter::Staged;

// What the rows of one export share. The writer and the columns are held by reference, so both
// must outlive the context; exportTimesteps declares them before it in the same scope.
struct RowContext
{
    qel::io::CSVWriter &writer;
    QString delimiter;
    double lengthFactor;
    const std::vector<Handler::AdditionalTableColumn> &columns;
    // Stays false once a line has failed: each result is combined with the earlier ones, so a
    // later success cannot hide a lost row.
    bool ok = true;
};

// With a length factor of 2, an area of 3 becomes 2 * 3 * 2 = 12 before the two measure calls.
QString areaText(double area, const RowContext &context)
{
    // Areas are squares of lengths: the scene's measuring factor and the display unit's apply
    // twice, in the order the diagrams and reports take them, so both print the same digits.
    const qel::util::MeasureSystem *measure = qel::util::MeasureSystem::getInstance();
    const double shown =
        measure->measure(measure->measure(context.lengthFactor * area * context.lengthFactor));
    // Six significant digits, with an exponent for large values: 1234567 gives "1.23457e+06", or
    // "1,23457e+06" once the point is replaced. The number is formatted without group separators,
    // so the only point to replace is the decimal one.
    QString text = QString::number(shown, 'g', 6);
    if (context.delimiter != QLatin1String("."))
        text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

// The cells must keep the order of the header that exportTimesteps writes: six fixed ones, then
// one per additional column. A column without a function still adds an empty cell, which keeps the
// later ones under their titles.
void writeTimestep(const CollisionGroups::GroupList &groups, size_t t, const SceneElement *model,
                   CollisionGroups *store, RowContext &context)
{
    QStringList row;
    for (CollisionGroup *group : groups) {
        row << QString::number(t) << qel::io::oneLine(model->getName()) << qel::io::oneLine(group->getName())
            << QString::number(group->getNumberOfFaces()) << areaText(group->getArea(), context) << group->getCollisionComment();
        // A column registered without a function has nothing to say about the group.
        for (const Handler::AdditionalTableColumn &column : context.columns)
            row << (column.function ? column.function(model, store, group) : QString());
        // The write stands before the && so that it is still attempted after an earlier row has
        // failed.
        context.ok = context.writer.writeLine(row) && context.ok;
        row.clear();
    }
}

// Writes the steps from "from" up to but not including "to"; equal bounds write nothing, and a
// step without a group list is skipped.
void writeModel(const SceneElement *model, CollisionGroups *store, size_t from, size_t to, RowContext &context)
{
    // Held until the model's last row, since the group lists are read in place. The caller already
    // holds m_DataMutex, so the order is that mutex first, then the store's lock.
    QReadLocker lock(store->getLock());
    if (store->getCollisionTimes() == 0)
        return;
    for (size_t t = from; t < to; ++t)
        if (const CollisionGroups::GroupList *groups = store->getCollisionGroupTimeT(t))
            writeTimestep(*groups, t, model, store, context);
}

} // namespace

// A "which" of -1 exports all steps, -2 the current one, and zero or more the step of that index.
// Other negative values leave the range empty, so only the header is written.
bool Handler::exportTimesteps(int which, bool rfcCompliant, const QString &fileName, const QString &elementName,
                              QString *error)
{
    QString reason;
    if (!error)
        error = &reason;
    // The passes handed over before the export belong to what it writes.
    waitForDetections();
    const std::vector<AdditionalTableColumn> columns = getAdditionalTableColumns();
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const double measuring = scene->getMeasuring();
    size_t from = 0, to = 0;
    if (which == -1) {
        QMutexLocker lock(&m_DataMutex);
        // The first store's step count sets the range for all models: 5 steps give 0 to 5,
        // exclusive. An empty map leaves 0 to 0.
        if (!m_CollisionGroups.empty() && m_CollisionGroups.begin()->second)
            to = m_CollisionGroups.begin()->second->getCollisionTimes();
    } else if (which == -2) {
        from = m_CurrentTimeT;
        to = from + 1;
    } else if (which >= 0) {
        from = size_t(which);
        to = from + 1;
    }

    qel::io::CSVWriter writer(ExportMode, fileName);
    if (!rfcCompliant)
        writer.enableNonRFCCompliandExcelMode(true);
    QStringList header{QStringLiteral("Timestep"), QStringLiteral("Model"), QStringLiteral("Name"),
                       QStringLiteral("Triangles"), QStringLiteral("Area"), QStringLiteral("Comment")};
    for (const AdditionalTableColumn &column : columns)
        header << column.title;
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    RowContext context{writer,
                       settings ? settings->value(QStringLiteral("settings/setdecimaldelimiter"), QStringLiteral("."))
                                      .toString()
                                : QStringLiteral("."),
                       measuring, columns};
    context.ok = writer.writeLine(header);

    SceneElement::Handle named;
    if (!elementName.isEmpty()) {
        named = scene->getSceneElement(elementName);
        if (!named) {
            *error = QStringLiteral("there is no element '%1'").arg(elementName);
            QEL_LOG(log::Warning, "Collision", "Element '%s' does not exists.", qPrintable(elementName));
            return false; // the staged file is dropped: an old file stays as it was
        }
    }
    // Held until the function returns: stores are added, removed and deleted under this mutex, so
    // none can vanish while its rows are written.
    QMutexLocker lock(&m_DataMutex);
    clearMaps();
    initMaps();
    // The end iterator stands for "no element set", so an export without a name and a named
    // element without a set share the first branch. There a name limits the rows to that element's
    // own store.
    auto part = named ? m_SecondMap.find(named) : m_SecondMap.end();
    if (part == m_SecondMap.end() || !part->second) {
        for (const auto &entry : m_CollisionGroups)
            if (entry.second && (!named || entry.first == named.get()))
                writeModel(entry.first, entry.second, from, to, context);
    } else {
        // A named element with a set exports the set's members: for a set of A and B, the rows of
        // both, one model after the other.
        for (const ElementHandle &member : *part->second) {
            auto found = m_CollisionGroups.find(member.get());
            if (found == m_CollisionGroups.end() || !found->second) {
                QEL_LOG(log::Error, "Collision", "Could not find scenelemenent: %s in group map!?",
                        qPrintable(member->getName()));
                // A member without a store is left out, and this alone does not make the export
                // fail.
                continue;
            }
            writeModel(found->first, found->second, from, to, context);
        }
    }
    // Closed even after a failed row; success needs both the lines and the close to have worked.
    const bool closed = writer.close();
    if (context.ok && closed)
        return true;
    *error = writer.errorString();
    return false;
}

} // namespace collision
} // namespace qel
