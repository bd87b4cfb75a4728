#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/report/form/Form.h"

#include <QIcon>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QHBoxLayout;
class QLabel;
class QStatusBar;
class QTabWidget;
class QTextDocument;
class QToolBar;

namespace qel {
namespace main {
class Event;
}
namespace gui {
class ScenePanel;
}
namespace diagram {
namespace diagrams {
class Diagram;
}
namespace report {
class FormValidator;
class LoadVisitor;
class SaveVisitor;
namespace graphics {
class GraphicsScene;
}
namespace gui {

class CodeEdit;
class EditableSceneView;

/// The window in which the user edits one report form, twice kept in step: "Design" (the
/// editable page view over a page scene in mode 3) and "Code" (the form's XML in the code
/// editor). Text typed in "Code" is validated 500 ms after the last key and, when valid,
/// becomes the form; design changes become the text when "Code" is shown. Opens a stored
/// document ("project://" + name), a ".reportx" file or the template; saves into the
/// document store or a ".reportx" file (UTF-8).
///
/// A ".reportx" file is read only up to the report XML's size cap, decoded as UTF-8 (or
/// as its byte-order mark says) and checked by the validator before anything of the open
/// form is given up; a refused file leaves the form and the text as they were and shows
/// the validator's message.
///
/// Thread: the GUI thread. Closes without asking on "PROJECT_NEW"; Exit, New project and
/// Load project ask about its unsaved changes first (qel::main::UnsavedEditors).
class QUARROW_EXPORT ReportEditor : public QWidget
{
    Q_OBJECT
public:
    /// Seams for dialogs: the document name asked when saving an unnamed form (empty:
    /// cancelled), and a file chosen in the framework's file dialog (empty: none).
    using NameAsker = std::function<QString()>;
    using FileChooser = std::function<QString(const QString &title, bool save, const QStringList &filters)>;
    /// The diagram the user configured for "Diagram (CTRL+D)" (null: cancelled), in place
    /// of the diagram settings dialog (tests); the caller takes the diagram over.
    using DiagramChooser = std::function<qel::diagram::diagrams::Diagram *()>;
    static void setNameAsker(NameAsker asker);
    static void setFileChooser(FileChooser chooser);
    static void setDiagramChooser(DiagramChooser chooser);

    /// The text of a new form (194 characters).
    static const QString Template;
    /// The grab's width in pixels and its resolution (600 dpi: 210 mm wide).
    static constexpr int GrabWidth = 4960;
    static constexpr int GrabDotsPerMetre = 23622;

    explicit ReportEditor(const QString &name = QString(), QWidget *parent = nullptr);
    ~ReportEditor() override;

    /// Loads a report file; false (the open form kept, the message shown) when it cannot
    /// be read or is not a valid report.
    bool loadFromFile(const QString &path);
    void loadFromXmlString(const QString &xml);
    void disableFileOperations(bool hide);
    QAction *createToolbarAction(const QString &group, const QString &text);
    QAction *createToolbarAction(const QString &group, const QIcon &icon, const QString &text);
    void addToolbarAction(const QString &group, QAction *action);

    // For tests and the windows that hold the editor.
    const QString &getName() const { return m_Name; }
    Form::Handle getForm() const { return m_Form; }
    CodeEdit *getCodeEdit() const { return mp_CodeEdit; }
    EditableSceneView *getDesignView() const { return mp_DesignView; }
    QTabWidget *getTabs() const { return mp_Tabs; }
    QToolBar *getToolbar(const QString &group) const { return m_Toolbars.value(group); }
    QStringList getToolbarNames() const { return m_ToolbarOrder; }
    QLabel *getPositionLabel() const { return mp_PositionLabel; }
    QLabel *getMessageLabel() const { return mp_MessageLabel; }
    QAction *getGrabAction() const { return mp_GrabAction; }
    graphics::GraphicsScene *getGraphicsScene() const { return mp_GraphicsScene; }
    QPoint getElementRange(const Element *element) const { return m_ElementRanges.value(element); }
    QPoint getPageRange(const Page *page) const { return m_PageRanges.value(page); }
    /// The height of a grab of a panel of that size (GrabWidth wide); below 2 when refused
    /// (a panel without width, or a picture beyond an image's largest side).
    static int grabHeight(int panelWidth, int panelHeight);
    /// The 3-D view a grab renders; empty when none is active.
    void setScenePanel(qel::gui::ScenePanel *panel);

public slots:
    void textChanged();
    void cursorChanged();
    void validateSyntax();
    void loadFile();
    /// False when nothing was stored (refused, cancelled or failed); the changed mark stays.
    bool saveFile();
    bool saveToProject();
    void reset();
    void tabChanged(int tabNo);
    void addText();
    void addImage();
    void addGrabbedImage();
    void addLine();
    void addTriangle();
    void addRectangle();
    void addCircle();
    void addDiagram();
    void addPage();
    void elementSelected();
    void deselected();
    void groupElements(QList<const qel::diagram::report::Element *> elements);
    void ungroupElement(const qel::diagram::report::Element *element);
    void pageLoaded(qel::diagram::report::Page *page);
    void elementLoaded(qel::diagram::report::Element *element);
    void pageSaved(const qel::diagram::report::Page *page);
    void elementSaved(const qel::diagram::report::Element *element);
    /// "PROJECT_NEW" (any thread): the window that holds the editor closes whole, on the
    /// application thread, without asking: Exit, New project and Load project asked before.
    void closeEditor(const qel::main::Event *event);
    void removePage(const qel::diagram::report::Page *page);
    void editPage(const qel::diagram::report::Page *page);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    /// Asks about unsaved changes ("Document has been changed, save changes?"): true when
    /// there are none, they were saved, or the user gave them up; false when cancelled.
    bool settleChanges();
    void init();
    void createActions();
    void updateWindowTitle();
    /// Writes the form into the code. False when the form cannot be written now: the code
    /// keeps the text last written (while a diagram waits to be drawn, the shown code is
    /// written again once it is).
    bool eventChanged(const qel::main::Event *event);
    QPoint getCursorLocation() const;
    QPoint getTextPositions(SaveVisitor *visitor);
    QPoint getTextPositions(const LoadVisitor *visitor) const;
    void highlightBlock(const QPoint range);
    void scenePanelChanged(const qel::main::Event *event);
    /// Sets the text without running textChanged.
    void setText(const QString &text);
    /// Applies Code-tab text not yet applied to the form (typed since the last check), or
    /// writes a form changed in the design into the code. False, with the reason shown and
    /// the text kept as typed, when the text does not validate.
    bool applyCode();
    /// Before a save that goes through the form: asks whether to go on when the code holds
    /// comments the form does not keep (inside the form element, past the caps). True to
    /// save; false when the user keeps them (nothing changed).
    bool confirmCommentsDropped();
    bool writeFile(const QString &text);
    QString chooseFile(const QString &title, bool save, const QStringList &filters);
    static QStringList imageFilters();

    QMap<QString, QToolBar *> m_Toolbars;
    QStringList m_ToolbarOrder;
    QHBoxLayout *mp_ToolbarRow = nullptr;
    EditableSceneView *mp_DesignView = nullptr;
    Form::Handle m_Form;
    FormValidator *mp_Validator = nullptr;
    LoadVisitor *mp_LoadVisitor = nullptr;
    SaveVisitor *mp_SaveVisitor = nullptr;
    QAction *mp_SaveAction = nullptr;
    QAction *mp_GrabAction = nullptr;
    CodeEdit *mp_CodeEdit = nullptr;
    QString m_Name;
    QTextDocument *mp_CodeDocument = nullptr;
    /// The code the form was last loaded from or written into.
    QString m_AppliedText;
    QTimer m_ValidationTimer;
    /// While the shown code waits for a diagram to be drawn: writes the form into it again.
    QTimer m_CodeRefillTimer;
    QStatusBar *mp_StatusBar = nullptr;
    QLabel *mp_PositionLabel = nullptr;
    QLabel *mp_MessageLabel = nullptr;
    QMap<const Page *, QPoint> m_PageRanges;
    QMap<const Element *, QPoint> m_ElementRanges;
    graphics::GraphicsScene *mp_GraphicsScene = nullptr;
    QPointer<qel::gui::ScenePanel> mp_ScenePanel;
    QTabWidget *mp_Tabs = nullptr;
    /// The text being read while the load visitor reports (shared, not copied per report).
    QString m_LoadingText;
    /// Byte offsets of the save visitor turned into character indices of its text.
    class ByteToChar *mp_ByteToChar = nullptr;
    /// Closed, or the project the form belongs to is given up: nothing is asked any more.
    bool m_Dropped = false;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
