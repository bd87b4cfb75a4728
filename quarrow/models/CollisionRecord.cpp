/*
 * Turns the current collision results into a record with detail records that report scripts can
 * read. install() gives the report forms a provider that calls make(), and make() has build() run
 * through the worker delegate and waits for what it returns. build() tries the controller's delete
 * lock first and then one model's step lock at a time, copies names, areas and face counts into
 * detail records, and attaches them to the main record. Since a lock is tried and not waited for,
 * a record may come out partly or wholly empty.
 */
#include "quarrow/models/CollisionRecord.h"

#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/SceneElement.h"
#include "quarrow/models/QelDiagramModel.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/form/TableRecord.h"

#include <QDate>
#include <QReadWriteLock>

namespace qel {
namespace diagram {
namespace model {

using report::TableRecord;
using report::TableRecords;

namespace {

// Areas to six significant digits, as the report's value tables write them: a sum of
// faces' areas carries float noise (0.49999999999999983) that a script would print.
double sixDigits(double value)
{
    // The value goes through text and back: 0.49999999999999983 prints as 0.5 and is read as 0.5,
    // and 1234567.8 becomes 1234570.
    return QString::number(value, 'g', 6).toDouble();
}

// Without a controller, or with the delete lock taken, the record still comes back, with 0 models,
// 0 time steps and no details.
TableRecord *build()
{
    const QStringList detailFields{QStringLiteral("model"), QStringLiteral("group"), QStringLiteral("timestep"),
                                   QStringLiteral("area"),  QStringLiteral("unit"),  QStringLiteral("faces")};
    const QString unit = qel::util::MeasureSystem::getInstance()->getMeasureQuadricExtension();
    auto *details = new TableRecords();
    int models = 0;
    size_t steps = 0;
    QStringList busy;
    if (qel::collision::Handler::exists()) {
        qel::collision::Handler *controller = qel::collision::Handler::getInstance();
        // No collision step may go while it is read (as the collision window reads it), and
        // no pass may be appending one; the application thread never waits for either: a
        // result being changed is left out, and the log says so.
        QReadWriteLock *deleteLock = controller->getGuiDeleteLock();
        if (!deleteLock->tryLockForRead()) {
            busy << QStringLiteral("all models");
        } else {
            bool capped = false;
            for (const auto &entry : *controller->getCollisionGroups()) {
                if (!entry.first || !entry.second)
                    continue;
                // Counted before the step lock is tried, so a busy model still adds to "models"
                // but not to "timesteps".
                ++models;
                QReadWriteLock *stepLock = entry.second->getLock();
                if (!stepLock->tryLockForRead()) {
                    busy << entry.first->getName();
                    continue;
                }
                const size_t times = entry.second->getCollisionTimes();
                // The longest run counts: models with 3 and 7 steps give 7, while their details
                // come from their own last steps, 2 and 6 counted from 0.
                steps = std::max(steps, times);
                // With no steps, times - 1 would wrap around to a huge unsigned index, hence the
                // check.
                const auto *groups = times > 0 ? entry.second->getCollisionGroupTimeT(times - 1) : nullptr;
                if (groups) {
                    for (const qel::collision::CollisionGroup *group : *groups) {
                        if (int(details->size()) >= CollisionRecord::MaxDetailRecords) {
                            // Leaves this model's groups only: its step lock is still released
                            // below, and later models still count towards the totals.
                            capped = true;
                            break;
                        }
                        details->append(new TableRecord(
                            detailFields, {entry.first->getName(), group->getName(), qulonglong(times - 1),
                                           sixDigits(QelDiagramModel::shownArea(group->getArea())), unit,
                                           group->getNumberOfFaces()}));
                    }
                }
                stepLock->unlock();
            }
            deleteLock->unlock();
            if (capped)
                QEL_LOG(qel::log::Warning, "report", "The report's records hold the first %d collision groups only",
                        CollisionRecord::MaxDetailRecords);
        }
    }
    if (!busy.isEmpty())
        QEL_LOG(qel::log::Warning, "report",
                "The collision results of %s are being changed: the report's records leave them out",
                qPrintable(busy.join(QStringLiteral(", "))));
    auto *record = new TableRecord({QStringLiteral("models"), QStringLiteral("timesteps"), QStringLiteral("date")},
                                   {models, qulonglong(steps), QDate::currentDate().toString(Qt::ISODate)});
    record->setDetailRecords(details);
    return record;
}

} // namespace

TableRecord *CollisionRecord::make()
{
    TableRecord *record = nullptr;
    // The local is captured by reference, which works because invokeSync comes back only after
    // build() has set it.
    qel::util::WorkerDelegate::invokeSync([&record] { record = build(); });
    return record;
}

void CollisionRecord::install(bool on)
{
    report::Form::setRecordProvider(on ? report::Form::RecordProvider([]() -> report::DataRecord * { return make(); })
                                       : report::Form::RecordProvider());
}

} // namespace model
} // namespace diagram
} // namespace qel
