#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/report/form/Form.h"

#include <QMap>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QIcon;
class QPrinter;
class QToolBar;

namespace qel {
namespace main {
class Event;
}
namespace diagram {
namespace report {
namespace graphics {
class GraphicsScene;
}
namespace gui {

class SceneView;

/// The read-only window of a report form: its pages one below the other in a page view,
/// tool bars "File" (stored documents only), "View" and "Print", printing and the PDF,
/// SVG and image exports. Closes its parent window (or itself) on "PROJECT_NEW".
/// Thread: the GUI thread.
class QUARROW_EXPORT ReportViewer : public QWidget
{
    Q_OBJECT
public:
    /// Shows the form (a new empty one when the handle is empty).
    explicit ReportViewer(const Form::Handle &form, QWidget *parent = nullptr);
    /// Loads the form from "project://<document>" or a report file.
    explicit ReportViewer(const QString &name, QWidget *parent = nullptr);
    explicit ReportViewer(QWidget *parent = nullptr);
    ~ReportViewer() override;

    void setForm(const Form::Handle &form, bool zoom);
    Form::Handle getForm() const { return m_Form; }
    void addToolbarAction(const QString &toolbar, QAction *action);
    QAction *createToolbarAction(const QString &toolbar, const QString &text);
    QAction *createToolbarAction(const QString &toolbar, const QIcon &icon, const QString &text);
    void enableScrollToRightOnSet(bool enable);
    /// Shows the page at the window's height (SceneView::zoomToHeight) rather than whole,
    /// again after each new form and resize, until the user zooms (buttons, keys, wheel): for long, low pages
    /// such as a live diagram of many steps, whose labels a whole page would shrink away.
    void setFitToHeight(bool fit);

    SceneView *getView() const { return mp_View; }
    QToolBar *getToolbar(const QString &name) const { return m_Toolbars.value(name); }
    /// Tool-bar names in the order of the row.
    QStringList getToolbarNames() const { return m_ToolbarOrder; }
    QAction *getSaveImageAction() const { return mp_SaveImageAction; }
    /// Exports the form to the file (the kind chosen by its suffix, images at dpi), as the
    /// dialogs do once a file is chosen. A failure is shown to the user with its reason
    /// (without anybody to answer: logged as a warning) and answered false; so is an export
    /// or a print while a running command changes the results its live diagrams show.
    bool exportTo(const QString &file, int dpi);
    /// Prints the form on a printer the print dialog set up (orientation per page, pages
    /// fitted into the printable area). Where the printer writes a PDF file, the file is
    /// staged as "Export as PDF" stages it: a failure keeps the old file, is shown with its
    /// reason like a failed export and is answered false.
    bool printOn(QPrinter &printer);

protected:
    void resizeEvent(QResizeEvent *event) override;
    /// Resizes of the view's area.
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void print();
    void saveAsPDF();
    void saveAsImage();
    void editForm();
    void hScrollChanged();
    void saveAsImage_UpdateLabel(int dpi);

private:
    void init();
    void load(const QString &name);
    void closeEditor(const qel::main::Event *event);
    void rememberFolder(const QString &file);
    void showFailure(const QString &title, const QString &text);
    /// Why an export or print of live diagrams was refused while a run changes their results.
    static QString resultsBusyText();
    /// Zooms as the window shows its form: to the page's height or to the whole page.
    void fitForm();
    /// fitForm once the events queued now are done, while fitting to the height.
    void fitToHeightLater();
    /// A zoom of the user's: no later form, resize or first fit changes it.
    void keepUsersZoom();

    SceneView *mp_View = nullptr;
    Form::Handle m_Form;
    QMap<QString, QToolBar *> m_Toolbars;
    QStringList m_ToolbarOrder;
    QHBoxLayout *mp_ToolbarRow = nullptr;
    QString m_DocumentName;
    QAction *mp_SaveImageAction = nullptr;
    bool m_ScrollToRight = false;
    bool m_AtRightEnd = false;
    /// setFitToHeight, until the user zooms.
    bool m_FitToHeight = false;
    bool m_FitPending = false;
    /// The user zoomed: the first fit after opening leaves the view as it is.
    bool m_ZoomedByUser = false;
    graphics::GraphicsScene *mp_Scene = nullptr;
};

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
