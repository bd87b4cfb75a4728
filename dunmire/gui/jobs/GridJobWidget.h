#pragma once

#include "dunmire/DunmireExport.h"
#include "dunmire/jobs/GridJob.h"

#include <QPointer>
#include <QTreeWidget>

#include <memory>

namespace qel {
namespace gui {
namespace indentation {

class TransformLockFollower;

/// The table of one job's results, greatest area first: "#", "Area", "Position",
/// "Rotation-Direction", "Self Rotate" and a "Refine" check box per row. Activating a row
/// puts that result into the scene; the action "refine" opens the refine command's window
/// for the checked rows.
///
/// Each row holds its entry's address (column 0, role 379). The job is not owned; it
/// closes this table's window when its entries go, and rows are used only while the job
/// lives. Filled at creation and by updateEntries only. Application thread;
/// activation works only while the scene's transforms are not locked.
class DUNMIRE_EXPORT GridJobWidget : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int EntryRole = 379;
    enum Column { Number = 0, Area, Position, Direction, SelfRotate, Refine };

    GridJobWidget(qel::indentation::GridJob *job, QWidget *parent = nullptr);
    ~GridJobWidget() override;

    /// Refills the rows from the job's results sorted by area.
    void updateEntries();
    qel::indentation::GridJob *getJob() const { return mp_Job.data(); }
    /// The row's entry, or null.
    static const qel::indentation::GridJob::GridResultEntry *entryOf(const QTreeWidgetItem *item);

public slots:
    void itemActivated(QTreeWidgetItem *item, int column);
    void refine();

private:
    void setActivationConnected(bool connected);

    /// Cleared when the job goes: its entries go with it.
    QPointer<qel::indentation::GridJob> mp_Job;
    std::unique_ptr<TransformLockFollower> mp_LockFollower;
};

} // namespace indentation
} // namespace gui
} // namespace qel

Q_DECLARE_METATYPE(const qel::indentation::GridJob::GridResultEntry *)
