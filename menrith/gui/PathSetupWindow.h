#pragma once

#include "kernel/main/events/EventHandler.h"
#include "kernel/util/VyrPointer.h"
#include "menrith/MenrithExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class Scene;
class SceneElement;
}
namespace gui {
class QBorderLayout;
namespace trajectory {

/// What the two path set-up windows share: the list of a path's children in their order
/// (reordered by drag and drop), lambda, Start, the synchronisation with the collision time
/// steps and the slider over the computed time steps. A kind says which elements are the
/// list's items, which element holds them and which result and events the window follows.
///
/// The window reaches the scene through script lines (focus, reorder, the context menu's
/// commands; the controller builds the run's line), so what the user does can be replayed.
/// Events arrive on any thread; the window follows them on the application thread, in the
/// order they were fired, without making the firing thread wait (ApplicationThreadCalls).
class MENRITH_EXPORT PathSetupWindow : public QWidget
{
    Q_OBJECT
public:
    using ScenePointer = qel::util::VyrPointer<qel::scene::Scene>;
    using Handle = qel::util::VyrPointer<qel::scene::SceneElement>;

    class ListWidget;

    /// One row: its text is the name of its element and follows renames of it.
    class MENRITH_EXPORT ListItem : public QListWidgetItem
    {
    public:
        explicit ListItem(const Handle &element);
        ~ListItem() override;

    private:
        qel::gui::ApplicationThreadCalls m_Calls;
    };

    /// The list; a drop that ends accepted tells the window the order changed.
    class MENRITH_EXPORT ListWidget : public QListWidget
    {
    public:
        explicit ListWidget(PathSetupWindow *window);

    protected:
        void dropEvent(QDropEvent *event) override;

    private:
        PathSetupWindow *mp_Window;
    };

    ~PathSetupWindow() override;

    QPushButton *getStartButton() const { return mp_Start; }
    QSlider *getSlider() const { return mp_Slider; }
    QSpinBox *getPositionBox() const { return mp_PositionBox; }
    ListWidget *getList() const { return mp_List; }
    QLineEdit *getLambdaField() const { return mp_Lambda; }
    QCheckBox *getSyncBox() const { return mp_Sync; }
    /// The element of a row, or null.
    qel::scene::SceneElement *elementOf(QListWidgetItem *item) const;
    /// The row of an element, or null.
    ListItem *itemOf(const qel::scene::SceneElement *element) const;

public slots:
    void itemChanged(QListWidgetItem *current, QListWidgetItem *previous);
    void startPressed();
    void showContextMenu(const QPoint &position);
    void reordered();
    void positionChanged(int position);
    void lambdaChanged(const QString &text);
    void syncWithCollision(int state);

protected:
    /// The result a window shows and edits (application thread).
    struct ResultAccess
    {
        std::function<quint64()> steps;
        std::function<quint64()> position;
        std::function<double()> lambda;
        std::function<void(double)> setLambda;
        std::function<void(quint64)> setPosition;
    };
    /// The access to a result of the controller: steps counts its time steps.
    template <class Result>
    static ResultAccess accessTo(Result *(*result)(), quint64 (*steps)(const Result &))
    {
        return {[result, steps] { return steps(*result()); }, [result] { return quint64(result()->getPosition()); },
                [result] { return result()->getLambda(); }, [result](double lambda) { result()->setLambda(lambda); },
                [result](quint64 position) { result()->setPosition(position); }};
    }

    /// The element kinds, events and result of one window.
    struct Kind
    {
        QString itemType;     ///< type name of the rows' elements
        QString pathType;     ///< type name of the element holding them
        qel::events::EventId pointsChanged;
        qel::events::EventId positionChanged;
        QStringList contextCommands; ///< script names whose context-menu entries the rows offer
        ResultAccess result;
    };

    PathSetupWindow(const ScenePointer &scene, Kind kind, QWidget *parent = nullptr);

    /// Fills the window from the scene as it is and registers the events. Called by the
    /// derived window's constructor once it is built (the reactions are its virtuals).
    void start();

    /// Why Start may not go on to read lambda; empty when it may.
    virtual QString startRefusal() const { return QString(); }
    /// Starts the run with lambda (greater than 0); why it was not started, or empty.
    virtual QString startRun(double lambda) = 0;
    /// Tells the user why Start did nothing: a red console line, and the log.
    void refuseStart(const QString &reason);
    /// A row was made for an element that has one already.
    virtual void reportDuplicate() = 0;

    /// Other elements than rows, added or removed (application thread).
    virtual void otherElementAdded(const Handle &element) { Q_UNUSED(element) }
    virtual void otherElementRemoved(const Handle &element) { Q_UNUSED(element) }
    /// The refresh after the result, the synchronisation or the run state changed.
    virtual void refresh();
    /// Disabled and set to 0: the slider and the position box.
    void resetPosition();

    QString lambdaText() const;
    const Kind &kind() const { return m_Kind; }

    ScenePointer m_Scene;
    QPushButton *mp_Start;
    QSlider *mp_Slider;
    QSpinBox *mp_PositionBox;
    ListWidget *mp_List;
    QLineEdit *mp_Lambda;
    QCheckBox *mp_Sync;
    qel::gui::QBorderLayout *mp_Layout;
    qel::gui::ApplicationThreadCalls m_Calls;

private:
    using Reaction = void (PathSetupWindow::*)(const Handle &);
    /// Hands an element event to the application thread: row for the rows' kind, other else.
    void handOver(const qel::main::Event *event, Reaction row, Reaction other);
    void addPoint(const Handle &element);
    void removePoint(const Handle &element);
    void rebuildList(const Handle &path);
    void followFocus(const Handle &element);
    void showPosition(quint64 position);
    /// Refreshes once no run is marked as going any more (checked again every RunEndPollMs).
    void refreshWhenRunEnded();
    static constexpr int RunEndPollMs = 50;
    void fillFromScene();

    void elementAddedEvent(const qel::main::Event *event);
    void elementRemovedEvent(const qel::main::Event *event);
    void elementFocusedEvent(const qel::main::Event *event);
    void childsReorderedEvent(const qel::main::Event *event);

    Kind m_Kind;
    std::map<QListWidgetItem *, Handle> m_ElementOfItem;
    std::map<const qel::scene::SceneElement *, ListItem *> m_ItemOfElement;
};

} // namespace trajectory
} // namespace gui
} // namespace qel
