#pragma once

#include "kestovar/CollisionMaps.h"
#include "kestovar/KestovarExport.h"
#include "kestovar/controller/Handler.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <boost/function.hpp>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMdiSubWindow;
class QMenu;
class QPoint;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTextEdit;
class QWidget;

namespace qel {
namespace main {
class Event;
}
namespace gui {
class QColorFrame;
namespace collision {

/// The collision viewer ("Collision groups"): for one time step at a time the collision
/// groups of the models in a table, the contact areas, a slider through the steps, a
/// comment per step and per group, the precursors of a group, the overlay's display
/// settings, and the editing operations of the table's context menu.
///
/// Owner: the collision controller, which makes it on first use (Handler::getCollisionGui)
/// and keeps it for its lifetime. The window is made by the first show() and belongs to
/// the main window's workspace; closing it only hides it. Widgets are touched on the
/// application thread only: the calls the controller makes and the events that come from
/// command threads are handed there in order (ApplicationThreadCalls). The maps are the
/// controller's (not owned). The viewer reads them only while the controller's GUI delete
/// lock and each model's lock are free at once (HeldResults; a user's action refused so is
/// done shortly after), and edits them under the GUI delete lock, taken with the
/// application thread's events moving.
class KESTOVAR_EXPORT CollisionGui : public QObject
{
    Q_OBJECT
public:
    using AdditionalTableColumn = qel::collision::Handler::AdditionalTableColumn;
    using BindingFunction = qel::collision::Handler::BindingFunction;

    CollisionGui(qel::collision::CollisionGroupsMap *results, qel::collision::CommentMap *comments,
                 BindingFunction binding);
    ~CollisionGui() override;

    /// Builds and shows the window on the first call, shows it again later.
    void show();
    bool isInitialized() const { return !mp_Window.isNull(); }
    /// Whether a refused reading is still to be tried again (application thread).
    bool hasPendingRetries() const { return m_PendingRetries > 0; }
    QWidget *getWindow() const;

    // Calls of the controller; any thread (handed to the application thread).
    void numberOfElementsChanged();
    void timeCountChanged();
    void reinitialize();
    /// The groups of the steps changed in place (faces taken out of them, groups deleted):
    /// the shown step's rows and areas are read again.
    void groupsChanged();

    /// Moves the slider to t when it is a time step.
    void showTimestep(quint64 t);
    void showCollisionGroup(const qel::collision::CollisionGroup *group);
    bool showCollisionGroup(const qel::collision::CollisionGroup *group, int t);

    /// Only before the first show (the table's columns are fixed then); logged and dropped later.
    void registerAdditionalTableColumn(AdditionalTableColumn column);
    std::vector<AdditionalTableColumn> getAdditionalTableColumns() const;

    quint64 getActualTime() const { return m_ActualTime; }
    int getLastTimeIndex() const { return m_LastTimeT; }

    // Widgets for tests and the main window (null before the first show).
    QTableWidget *getTable() const { return mp_Table; }
    QSlider *getTimeSlider() const { return mp_TimeSlider; }
    QComboBox *getModelList() const { return mp_ModelList; }
    QLabel *getTotalAreaLabel() const { return mp_TotalArea; }
    QLabel *getSelectedAreaLabel() const { return mp_SelectedArea; }
    QMenu *getContextMenu() const { return mp_Menu; }
    QTextEdit *getTimeComment() const { return mp_TimeComment; }
    QTextEdit *getGroupComment() const { return mp_GroupComment; }
    QListWidget *getPredecessors() const { return mp_Predecessors; }
    /// The context menu's actions in menu order.
    const std::vector<QAction *> &getActions() const { return m_Actions; }

public slots:
    void fillTable();
    void setValue(int value);
    void setGradientValue(int value);
    void setGradientAlphaValue(int value);
    void currentIndexChanged(int index);
    void itemChanged(QTableWidgetItem *item);
    void cellDoubleClicked(int row, int column);
    void cellClicked(int row, int column);
    void currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void merge();
    void deleteGroups();
    void exportData();
    void exportDataAll();
    void exportDataExcel();
    void exportDataAllExcel();
    void deleteTimestep();
    void deleteAllTimesteps();
    void addFaces();
    void deleteFaces();
    void selectFaces();
    void createNewGroup();
    void customContextMenuRequested(const QPoint &position);
    void textChanged();
    void groupTextChanged();
    void itemDoubleClicked(QListWidgetItem *item);
    void selectionChanged();
    void btnclicked(bool checked);
    void startColorSelected(QColor color, void *userData);
    void endColorSelected(QColor color, void *userData);
    void useDistanceField(bool enabled);

private:
    // Events (any thread)
    void renamed(qel::main::Event *event);
    void scalingChanged(qel::main::Event *event);
    void timeTChanged(qel::main::Event *event);
    void timeStepsDeleted(qel::main::Event *event);
    void allTimeStepsDeleted(qel::main::Event *event);
    void lockCollisionTools(qel::main::Event *event);
    void doEventRegistering();

    // Application thread
    void buildWindow();
    /// The model list from the results' names; refused their lock, filled again later.
    void fillComboBox();
    /// The call, shortly after, on the application thread while the window exists: a
    /// reading refused because another thread holds the results is tried again.
    void retryLater(std::function<void()> call);
    static constexpr int RetryMilliseconds = 20;
    void readConfirmationFlag();
    /// m_LastTimeT from the results when they are free at once (HeldResults); false,
    /// nothing read, otherwise.
    bool refreshLastIndex();
    void setTimeT(quint64 t);
    void setValueInternal(quint64 t);
    void timeCountChangedNow();
    void timeStepsDeletedNow();
    void numberOfElementsChangedNow();
    void reinitializeNow();
    /// Reads the shown step again: its rows, areas and comment; no group stays selected.
    void showStepAgain();
    /// Back to step 0, then to step shown when it still exists.
    void resetGUI(quint64 shown = 0);
    void resetComment(quint64 t);
    void loadDisplaySettings();
    void setTimeControlsEnabled(bool enabled);
    void setArea();
    void updateArea(QLabel *label, double area);
    /// The area of the selected rows' groups; none while another thread holds the results.
    std::optional<double> getAreaOfSelected();
    /// The selected area's label from it, or shortly after.
    void showSelectedArea();
    void clearHighlights(quint64 t);
    void displayGroupEntry(qel::collision::CollisionGroup *group, const qel::scene::SceneElement *model,
                           qel::collision::CollisionGroups *groups);
    /// The caller holds the results (HeldResults).
    void showGroupDetails(qel::collision::CollisionGroup *group);
    /// The row's group's precursors and comment, the areas and the highlights (a click on
    /// the row, a precursor's double-click), or shortly after for the row that then shows
    /// the group.
    void showClickedRow(int row);
    void selectRow(int row);
    /// The typed group comments not yet stored, stored when the results are free.
    void storeGroupComments();
    void selectFacesOfSelectedRows(bool useSphere);
    void fireTimeChanged(quint64 t);

    /// The models the model list's current entry shows, each with its store; none while
    /// another thread holds the results (never waited for): the caller tries again later.
    std::optional<std::vector<std::pair<const qel::scene::SceneElement *, qel::collision::CollisionGroups *>>>
    shownModels(bool log);
    /// The group of the row while it is still a group of the current step, else null. The
    /// caller holds the results: storesHeld when by a HeldResults (the stores' locks are not
    /// taken again), else by an edit's hold.
    qel::collision::CollisionGroup *rowGroup(int row, bool storesHeld = false) const;
    /// The group the row's cells were made for, by address only (it may be gone).
    const qel::collision::CollisionGroup *rowItemGroup(int row) const;
    /// The row whose cells were made for the group, -1 when none.
    int rowShowing(const qel::collision::CollisionGroup *group) const;
    /// Calls call with the row that shows the group once the table is filled; dropped when
    /// no row shows it then (the window no longer shows the group).
    void callForRowOf(const qel::collision::CollisionGroup *group, std::function<void(int)> call);
    /// A user's action on the row refused because another thread holds the results: done
    /// shortly after for the row that then shows the same group (callForRowOf).
    void retryForRow(int row, std::function<void(int)> call);
    std::vector<int> selectedRows() const;
    /// The store of the first model named by the row's column-0 text, null when none.
    qel::collision::CollisionGroups *findCollisionGroupsFor(int row) const;
    const qel::scene::SceneElement *modelNamed(const QString &name) const;
    bool confirm(const QString &title, const QString &text);
    void exportTimesteps(int t, bool rfcCompliant);
    void recursivleyRename(quint64 t, const QString &oldName, const QString &newName,
                           qel::collision::CollisionGroup *group, qel::collision::CollisionGroups *groups);
    void recursivleySetColor(quint64 t, const QColor &oldColor, const QColor &newColor,
                             qel::collision::CollisionGroup *group, qel::collision::CollisionGroups *groups);
    void recursivleyInvert(quint64 t, qel::collision::CollisionGroups *groups, qel::collision::CollisionGroup *group,
                           bool value);
    void recursivleyAlignRight(quint64 t, qel::collision::CollisionGroups *groups,
                               qel::collision::CollisionGroup *group, bool value);
    void createActions();

    qel::collision::CollisionGroupsMap *mp_Results;
    qel::collision::CommentMap *mp_Comments;
    BindingFunction m_Binding;
    qel::collision::GroupBindingMap m_BindingMap;
    quint64 m_ActualTime = 0;
    int m_LastTimeT = -1;
    bool m_SidePanel = false;
    bool m_Confirm = true;
    std::vector<AdditionalTableColumn> m_Columns;
    /// The table waits for the results (fillTable refused): its rows are not the step's.
    bool m_TablePending = false;
    /// Typed group comments by the group's address, not yet stored (see storeGroupComments).
    std::map<const qel::collision::CollisionGroup *, QString> m_PendingComments;
    bool m_CommentsRetry = false;
    /// Readings handed to retryLater and not yet tried again.
    int m_PendingRetries = 0;
    qel::gui::ApplicationThreadCalls m_Calls;

    QPointer<QMdiSubWindow> mp_Window;
    QComboBox *mp_ModelList = nullptr;
    QPushButton *mp_More = nullptr;
    QWidget *mp_SidePanel = nullptr;
    QTextEdit *mp_GroupComment = nullptr;
    QListWidget *mp_Predecessors = nullptr;
    QTableWidget *mp_Table = nullptr;
    QMenu *mp_Menu = nullptr;
    std::vector<QAction *> m_Actions;
    QLabel *mp_TotalArea = nullptr;
    QLabel *mp_SelectedArea = nullptr;
    QTextEdit *mp_TimeComment = nullptr;
    QSlider *mp_TimeSlider = nullptr;
    QSpinBox *mp_TimeSpin = nullptr;
    QSlider *mp_GradientSlider = nullptr;
    QSpinBox *mp_GradientSpin = nullptr;
    QSlider *mp_AlphaSlider = nullptr;
    qel::gui::QColorFrame *mp_StartColor = nullptr;
    qel::gui::QColorFrame *mp_EndColor = nullptr;
    QCheckBox *mp_Distance = nullptr;
};

} // namespace collision
} // namespace gui
} // namespace qel
