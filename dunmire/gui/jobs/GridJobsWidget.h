#pragma once

#include "dunmire/DunmireExport.h"

#include "dunmire/jobs/GridJob.h"

#include <QListWidget>
#include <QPointer>

#include <memory>
#include <utility>
#include <vector>

class QMenu;

namespace qel {
namespace main {
class Event;
}
namespace indentation {
class GridJob;
}
namespace gui {
namespace indentation {

class EventGuard;
class TransformLockFollower;

/// The project's indentation jobs by name, in the order of the grid-job manager's list (the
/// "Gridjobs" dock). Activating a job shows its results and its grid; its context menu
/// deletes it, reopens its set-up or refines it as a whole.
///
/// Each item holds its job's address under Qt::UserRole; the jobs are the manager's, and
/// an item is used only while its job is still in the manager's list. Lives on the
/// application thread; on "GRIDJOB_DONE" from a command thread the list is read there and
/// the items are made on the application thread afterwards. Activation and "Open" and "refine" work only while the scene's
/// transforms are not locked (a search runs). While another computation (a trajectory, a
/// fit) or a report holds the scene, an activation shows the results window at once and
/// puts the job's grid into the scene once they have ended; "Open" and "Delete" are
/// refused on the console then (see StartIndentation::showIndentationGUI).
class DUNMIRE_EXPORT GridJobsWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit GridJobsWidget(QWidget *parent = nullptr);
    ~GridJobsWidget() override;

    /// The job of the item, or null when it holds none or the job has left the manager.
    static qel::indentation::GridJob *jobOf(const QListWidgetItem *item);
    /// The context menu last shown (deleted when it closes), or null.
    QMenu *lastContextMenu() const;

public slots:
    void itemActivated(QListWidgetItem *item);
    void deleteJob();
    void openJob();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void jobsChanged(const qel::main::Event *event);
    /// The items of the jobs (name and address) in order.
    void refill(const std::vector<std::pair<QString, qel::indentation::GridJob *>> &jobs);
    void setActivationConnected(bool connected);

    std::unique_ptr<EventGuard> mp_Events;
    std::unique_ptr<TransformLockFollower> mp_LockFollower;
    QPointer<QMenu> mp_LastMenu;
};

} // namespace indentation
} // namespace gui
} // namespace qel

Q_DECLARE_METATYPE(qel::indentation::GridJob *)
