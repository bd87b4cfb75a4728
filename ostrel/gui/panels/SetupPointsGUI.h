#pragma once

#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QListWidget>

#include <functional>
#include <QListWidgetItem>

#include <map>

class QAction;
class QMenu;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class Scene;
class SelectedPoint;
}
namespace gui {

/// The list of the points picked on scene elements, one row per point with its element's
/// name and position. Selecting rows marks their points selected in the views; the
/// context menu hides or shows the selected rows' points or deletes them. Deleting runs
/// "removeselectedpoint" by script line with each point's index in the scene's list,
/// looked up when the user deletes, so rows need not match the scene's order.
///
/// The list starts empty: it shows points picked from then on, and every point after the
/// next "POINTS_REPLACED" (or updateList). It lives on the application thread; point
/// events and point changes announced on other threads are handed over to it in order.
class OSTREL_EXPORT SetupPointsGUI : public QListWidget
{
    Q_OBJECT
public:
    using ScenePointer = qel::util::VyrPointer<qel::scene::Scene>;
    using PointHandle = qel::util::VyrPointer<qel::scene::SelectedPoint>;

    /// One row: "element: (x, y, z)" with a sphere icon, or the hide icon when hidden.
    class OSTREL_EXPORT PointsItem : public QListWidgetItem, public qel::util::VyrObserver
    {
    public:
        explicit PointsItem(const PointHandle &point);
        ~PointsItem() override;
        qel::scene::SelectedPoint *getPoint() const { return m_Point.get(); }
        /// Shows the point's element name, position and hidden state; from another thread
        /// the refresh is handed to the application thread.
        void updateText();
        /// Null (the point's element died): the row stops following and keeps its text.
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        void showText();
        void stopFollowing();

        PointHandle m_Point;
        ApplicationThreadCalls m_Calls;
    };

    SetupPointsGUI(const ScenePointer &scene, QWidget *parent = nullptr);
    ~SetupPointsGUI() override;

    /// Where the panel's script lines go (by default run as recorded commands).
    void setLineRunner(std::function<void(const QString &)> runner) { m_RunLine = std::move(runner); }
    /// Rebuilds the list from the scene's points (handed to the application thread).
    void updateList();
    /// The newest row of the point, or null. Application thread.
    PointsItem *itemOf(const qel::scene::SelectedPoint *point) const;

protected:
    using QListWidget::selectionChanged;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    void deleteItem(bool checked = false);
    void hideItem(bool hidden);
    void selectionChanged();

private:
    void pointSelected(const qel::main::Event *event);
    void pointDeselected(const qel::main::Event *event);
    void pointsReplaced(const qel::main::Event *event);
    void appendRow(const PointHandle &point);
    void removeRow(const PointHandle &point);
    void clearRows();
    void rebuild();

    ApplicationThreadCalls m_Calls;
    ScenePointer m_Scene;
    std::map<const qel::scene::SelectedPoint *, PointsItem *> m_ItemMap;
    QMenu *mp_ContextMenu;
    QAction *mp_HiddenAction = nullptr;
    std::function<void(const QString &)> m_RunLine;
};

} // namespace gui
} // namespace qel
