#pragma once

#include "kernel/util/VyrObserver.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QListWidget>

#include <functional>
#include <QListWidgetItem>

#include <map>

class QMenu;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class LinesSceneElement;
class Scene;
struct SceneChange;
}
namespace gui {

/// The list of the scene's line elements, one row per line with its name and length in
/// the line's colour. A row is renamed in place (edit key), recoloured or deleted from its
/// context menu, and opens the line's property panel on a double click. Renaming,
/// recolouring and deleting run the scene commands "renamesceneelement", "setlinecolor"
/// and "removesceneelement" by script line, so they are recorded and undoable.
///
/// The list follows the scene's structure and each line's changes. It lives on the
/// application thread; changes announced on other threads are handed over to it in
/// order, without waiting for it.
class OSTREL_EXPORT SetupLinesGUI : public QListWidget
{
    Q_OBJECT
public:
    using ScenePointer = qel::util::VyrPointer<qel::scene::Scene>;
    using LineHandle = qel::util::VyrPointer<qel::scene::LinesSceneElement>;

    /// One row: the line's name, length and unit, in the line's colour.
    class OSTREL_EXPORT LinesItem : public QListWidgetItem
    {
    public:
        explicit LinesItem(const LineHandle &line);
        ~LinesItem() override;
        qel::scene::LinesSceneElement *getLine() const { return m_Line.get(); }
        /// Shows the line's current name and length (application thread).
        void updateText();
        void updateColor();

    private:
        LineHandle m_Line;
        ApplicationThreadCalls m_Calls;
    };

    SetupLinesGUI(const ScenePointer &scene, QWidget *parent = nullptr);
    using QListWidget::edit;
    ~SetupLinesGUI() override;

    /// Where the panel's script lines go (by default run as recorded commands).
    void setLineRunner(std::function<void(const QString &)> runner) { m_RunLine = std::move(runner); }
    /// Follows one structure change (the scene's record), or rebuilds the whole list
    /// (null). Application thread.
    void updateList(const qel::scene::SceneChange *change);
    /// The row of the line, or null.
    LinesItem *itemOf(const qel::scene::LinesSceneElement *line) const;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

protected slots:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private slots:
    void deleteItem(bool checked = false);
    void changeColor(bool checked = false);
    void showCustomGuiFor(QListWidgetItem *item);

private:
    /// Hands structure changes of the scene to the list and waits for them.
    class SceneObserver : public qel::util::VyrObserver
    {
    public:
        SceneObserver(SetupLinesGUI *panel, const ApplicationThreadCalls &calls) : mp_Panel(panel), m_Calls(calls) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        SetupLinesGUI *mp_Panel;
        ApplicationThreadCalls m_Calls;
    };

    void settingsChanged(const qel::main::Event *event);
    void appendRow(qel::scene::LinesSceneElement *line);
    LinesItem *currentLinesItem() const;

    ApplicationThreadCalls m_Calls;
    ScenePointer m_Scene;
    SceneObserver *mp_SceneObserver;
    QMenu *mp_ContextMenu;
    std::map<const qel::scene::LinesSceneElement *, LinesItem *> m_ItemMap;
    std::function<void(const QString &)> m_RunLine;
};

} // namespace gui
} // namespace qel
