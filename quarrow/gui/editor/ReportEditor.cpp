/*
 * Keeps a report's XML code and its drawn form in step, in an editor with a code tab and a design
 * tab. Typing restarts a timer that ends in validateSyntax(), which loads valid code into the
 * form; eventChanged() goes the other way and writes the form into the code. m_AppliedText holds
 * the text on which both sides last agreed, and applyCode() uses it to decide which side is newer.
 * While loading or saving, visitors report text ranges, which later let a selection in the design
 * highlight its code. settleChanges() guards unsaved work when the editor is closed.
 */
#include "quarrow/gui/editor/ReportEditor.h"

#include "kernel/main/app/Questions.h"
#include "kernel/main/app/UnsavedEditors.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/SceneEvents.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/EditableSceneView.h"
#include "quarrow/gui/LocalUndoKeys.h"
#include "quarrow/gui/ReportWindows.h"
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/code/SyntaxHighlighter.h"
#include "quarrow/gui/editor/ByteToChar.h"
#include "quarrow/gui/editor/EditorSupport.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementSvgDiagram.h"
#include "quarrow/report/xml/ReportFile.h"
#include "quarrow/report/xml/FormValidator.h"
#include "quarrow/report/xml/Visitor.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

using editor::ProjectPrefix;
using editor::WaitCursor;

qel::main::EventManager *events()
{
    return qel::main::EventManager::getInstance();
}

/// Whether a diagram among the elements (groups' included) waits to be drawn: the form
/// cannot be written until it is.
bool drawingPending(const ElementSet &elements)
{
    // The search goes into groups by recursion, so a pending diagram is found at whatever depth it
    // is nested. The first one found ends it.
    for (const Element::Handle &element : elements) {
        if (const auto *diagram = dynamic_cast<const ElementSvgDiagram *>(element.get()))
            if (diagram->isPending())
                return true;
        if (const auto *group = dynamic_cast<const ElementGroup *>(element.get()))
            if (drawingPending(group->getElements()))
                return true;
    }
    return false;
}

bool drawingPending(const Form &form)
{
    return std::any_of(form.getPages().begin(), form.getPages().end(),
                       [](const Page::Handle &page) { return drawingPending(page->getElements()); });
}

/// Shown over the code while it waits for a diagram to be drawn.
QString codeBehindMessage()
{
    // eventChanged() compares the message label with this text to see whether the notice is still
    // showing, so both places must take it from here.
    return ReportEditor::tr("The code shows the form as last written: a diagram is still being drawn while a running "
                            "command holds the collision results it shows.");
}

} // namespace

const QString ReportEditor::Template =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                   "\n"
                   "<!-- Description: -->\n"
                   "<!-- Author: -->\n"
                   "\n"
                   "<form version=\"0.1\">\n"
                   "\t<page pagewidth=\"210.0\" pageheight=\"297.0\" margin=\"20.0\">\n"
                   "\t</page>\n"
                   "</form>\n");

ReportEditor::ReportEditor(const QString &name, QWidget *parent)
    : QWidget(parent), m_Name(name), mp_ByteToChar(new ByteToChar())
{
    mp_Validator = new FormValidator();
    // Starting a running timer restarts it, so the check waits for a pause in typing: with changes
    // at 0, 200 and 400 ms it runs once, at about 900 ms.
    m_ValidationTimer.setInterval(500);
    m_ValidationTimer.setSingleShot(true);
    connect(&m_ValidationTimer, &QTimer::timeout, this, &ReportEditor::validateSyntax);
    // Works as a slow poll: eventChanged() starts this timer again as long as a diagram is pending
    // and the code tab is shown, and stops it once the form could be written.
    m_CodeRefillTimer.setInterval(50);
    m_CodeRefillTimer.setSingleShot(true);
    connect(&m_CodeRefillTimer, &QTimer::timeout, this, [this] {
        // Only over the text last written, while it is shown: what was typed since is the user's.
        if (mp_Tabs->currentIndex() == 0 && mp_CodeDocument->toPlainText() == m_AppliedText)
            eventChanged(nullptr);
    });
    // These signals arrive in the middle of m_Form->load() and m_Form->save(). The slots ask the
    // visitor for its current position, which fits the reported page or element only at that
    // moment.
    mp_LoadVisitor = new LoadVisitor(this);
    connect(mp_LoadVisitor, &LoadVisitor::pageLoaded, this, &ReportEditor::pageLoaded);
    connect(mp_LoadVisitor, &LoadVisitor::elementLoaded, this, &ReportEditor::elementLoaded);
    mp_SaveVisitor = new SaveVisitor(this);
    connect(mp_SaveVisitor, &SaveVisitor::pageSaved, this, &ReportEditor::pageSaved);
    connect(mp_SaveVisitor, &SaveVisitor::elementSaved, this, &ReportEditor::elementSaved);

    events()->registerEventFunction(qel::events::project::PROJECT_NEW, this, &ReportEditor::closeEditor);
    // The callback captures this, so the destructor has to take it out again. True from
    // settleChanges() means that the editor may be given up.
    qel::main::UnsavedEditors::add(this, [this] { return settleChanges(); });
    qel::gui::Viewer *viewer = qel::gui::Viewer::getInstance();
    // Without this support no panel is followed, and createActions() leaves the grab action
    // disabled.
    if (viewer->isFboAvailable()) {
        mp_ScenePanel = viewer->getActivePanel();
        events()->registerEventFunction(qel::events::scene::SCENEPANEL_CHANGED, this,
                                        &ReportEditor::scenePanelChanged);
    }
    // Title and scene panel must be set before init(): its warning quotes windowTitle(), and
    // createActions() reads mp_ScenePanel for the grab action.
    updateWindowTitle();
    init();
}

ReportEditor::~ReportEditor()
{
    // Both registrations lead back into this object, so they end before the members that the
    // callbacks use are taken apart.
    qel::main::UnsavedEditors::remove(this);
    events()->unregisterAllEventFunctionsOf(this);
    // The view goes with the editor's children; the scene must outlive it.
    mp_DesignView->setScene(nullptr);
    mp_GraphicsScene->deleteLater();
    delete mp_Validator;
    delete mp_ByteToChar;
    m_Form = nullptr;
}

// Builds the editor in an order that later steps rely on: the form is loaded before the scene is
// made from it, and the view exists before createActions() connects to it. A form that opens
// normally is loaded without a visitor and leaves the code empty. The first switch to the code tab
// then fills the code through eventChanged(), which records the ranges too.
void ReportEditor::init()
{
    WaitCursor wait;
    // Ctrl+Z here undoes the code's typing, never the scene's last move.
    keepUndoKeysLocal(this);
    m_Form = new Form();
    mp_CodeEdit = new CodeEdit(this);
    mp_CodeDocument = mp_CodeEdit->document();
    new SyntaxHighlighter(mp_CodeDocument);

    bool opened = false;
    // A stored form that breaks the schema is opened as it is stored, in the code: what
    // the design cannot read stays there for the user to mend, and nothing is dropped.
    QString unreadable;
    if (m_Name.startsWith(ProjectPrefix)) {
        const QString documentName = m_Name.mid(ProjectPrefix.length());
        std::unique_ptr<Document> document(DocumentManager::getInstance()->copyDocument(documentName));
        if (document && document->getType() == 0) {
            mp_CodeDocument->setModified(false);
            QByteArray data = document->getData();
            const QString text = xml::decodeReportText(data);
            if (!mp_Validator->validate(text)) {
                unreadable = text;
            } else {
                QBuffer buffer(&data);
                opened = buffer.open(QIODevice::ReadOnly) && m_Form->load(&buffer);
            }
        }
    } else if (!m_Name.isEmpty()) {
        QString text;
        if (xml::readReportFile(m_Name, &text)) {
            mp_CodeDocument->setModified(false);
            // Validation comes before loading, so a text that breaks the schema goes to the branch
            // below that opens it in the code instead of counting as opened.
            if (!mp_Validator->validate(text))
                unreadable = text;
            else
                opened = m_Form->load(text);
        }
    }

    mp_GraphicsScene = new graphics::GraphicsScene(m_Form);
    mp_GraphicsScene->setMode(3);

    auto *layout = new QVBoxLayout(this);
    mp_ToolbarRow = new QHBoxLayout();
    layout->addLayout(mp_ToolbarRow);
    mp_Tabs = new QTabWidget(this);
    mp_Tabs->setTabPosition(QTabWidget::South);
    layout->addWidget(mp_Tabs);
    mp_Tabs->addTab(mp_CodeEdit, tr("Code"));
    mp_DesignView = new EditableSceneView(mp_GraphicsScene, mp_Tabs);
    mp_DesignView->setRenderHint(QPainter::TextAntialiasing, true);
    mp_DesignView->setInteractive(true);
    mp_Tabs->addTab(mp_DesignView, tr("Design"));
    // Selected before currentChanged is connected, so tabChanged() does not run for this first
    // choice.
    mp_Tabs->setCurrentIndex(1);
    connect(mp_Tabs, &QTabWidget::currentChanged, this, &ReportEditor::tabChanged);

    connect(mp_DesignView, &EditableSceneView::elementSelected, this, &ReportEditor::elementSelected);
    connect(mp_DesignView, &EditableSceneView::deselected, this, &ReportEditor::deselected);
    connect(mp_DesignView, &EditableSceneView::groupElements, this, &ReportEditor::groupElements);
    connect(mp_DesignView, &EditableSceneView::ungroupElement, this, &ReportEditor::ungroupElement);
    connect(mp_DesignView, &EditableSceneView::addNewPage, this, &ReportEditor::addPage);
    connect(mp_DesignView, qOverload<const Page *>(&EditableSceneView::removePage), this,
            &ReportEditor::removePage);
    connect(mp_DesignView, &EditableSceneView::editPage, this, &ReportEditor::editPage);
    createActions();
    // addToolbarAction() looks for this stretch as the last item of the row, so that groups added
    // later still line up to the left of it.
    mp_ToolbarRow->addStretch();

    mp_StatusBar = new QStatusBar(this);
    mp_StatusBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    mp_PositionLabel = new QLabel(mp_StatusBar);
    mp_MessageLabel = new QLabel(mp_StatusBar);
    mp_StatusBar->addWidget(mp_PositionLabel);
    mp_StatusBar->addWidget(mp_MessageLabel, 1);
    layout->addWidget(mp_StatusBar);

    connect(mp_CodeEdit, &QPlainTextEdit::cursorPositionChanged, this, &ReportEditor::cursorChanged);
    // Qt shows the "[*]" in the window title as a change mark while the window counts as modified,
    // so the title follows the document's flag by itself.
    connect(mp_CodeDocument, &QTextDocument::modificationChanged, this, &QWidget::setWindowModified);

    if (!unreadable.isEmpty()) {
        // The validator's last check was the failed one above, so its message explains this text.
        const QString reason = mp_Validator->getPlainMessage();
        m_Form->load(unreadable); // what can be read, for a look; the code stays the source
        setText(unreadable);
        validateSyntax();
        mp_CodeDocument->setModified(false);
        mp_Tabs->setCurrentIndex(0);
        qel::main::Questions::ask(tr("Open document"),
                                  tr("%1 does not follow the report format: %2\nIt is opened as stored, in the code; "
                                     "mend it there. It cannot be saved until it does.")
                                      .arg(windowTitle().remove(QStringLiteral("[*] - Document")), reason),
                                  QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
    } else if (!opened) {
        // Reached for an empty name, and also when the document or file could not be read or the
        // form did not load.
        reset();
    }
    // The layout has not settled the view's size while the constructor runs, so fitting the page
    // waits for the event loop. With the view as context, the call is dropped if the view is gone
    // by then.
    QTimer::singleShot(100, mp_DesignView, &SceneView::zoomToPage);
}

// Needs mp_ToolbarRow and mp_DesignView. Tool bars come into being with the first action of their
// group, so the order of the calls here is the order of the bars.
void ReportEditor::createActions()
{
    auto add = [this](const QString &group, const char *icon, const QString &text, const QKeySequence &shortcut) {
        QAction *action = createToolbarAction(group, QIcon(QString::fromLatin1(icon)), text);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        return action;
    };
    mp_SaveAction = add(QStringLiteral("File"), ":/quarrow/image/filesave.png", tr("Save file (CTRL+S)"),
                        QKeySequence(Qt::CTRL + Qt::Key_S));
    connect(mp_SaveAction, &QAction::triggered, this, &ReportEditor::saveToProject);
    connect(add(QStringLiteral("View"), ":/quarrow/image/viewmag+.png", tr("Zoom in (CTRL++)"),
                QKeySequence(Qt::CTRL + Qt::Key_Plus)),
            &QAction::triggered, mp_DesignView, &SceneView::zoomIn);
    connect(add(QStringLiteral("View"), ":/quarrow/image/viewmag-.png", tr("Zoom out (CTRL+-)"),
                QKeySequence(Qt::CTRL + Qt::Key_Minus)),
            &QAction::triggered, mp_DesignView, &SceneView::zoomOut);
    connect(add(QStringLiteral("View"), ":/quarrow/image/viewmagfit.png", tr("Zoom page width (CTRL+0)"),
                QKeySequence(Qt::CTRL + Qt::Key_0)),
            &QAction::triggered, mp_DesignView, &SceneView::zoomToWidth);
    connect(add(QStringLiteral("View"), ":/quarrow/image/viewmag1.png", tr("Zoom to page"), QKeySequence()),
            &QAction::triggered, mp_DesignView, &SceneView::zoomToPage);
    connect(add(QStringLiteral("Page"), ":/quarrow/image/filenew.png", tr("Add page (CTRL+N)"),
                QKeySequence(Qt::CTRL + Qt::Key_N)),
            &QAction::triggered, this, &ReportEditor::addPage);

    struct ElementAction
    {
        const char *icon;
        QString text;
        int key;
        void (ReportEditor::*slot)();
    };
    const ElementAction elements[] = {
        {":/quarrow/image/textbold.png", tr("Text (CTRL+T)"), Qt::Key_T, &ReportEditor::addText},
        {":/quarrow/image/image.png", tr("Image (CTRL+I)"), Qt::Key_I, &ReportEditor::addImage},
        {":/snelling/image/grabscene.png", tr("Scene (CTRL+G)"), Qt::Key_G, &ReportEditor::addGrabbedImage},
        {":/quarrow/image/line.png", tr("Line (CTRL+L)"), Qt::Key_L, &ReportEditor::addLine},
        {":/quarrow/image/triangle.png", tr("Triangle (CTRL+A)"), Qt::Key_A, &ReportEditor::addTriangle},
        {":/quarrow/image/rectangle.png", tr("Rectangle (CTRL+R)"), Qt::Key_R, &ReportEditor::addRectangle},
        {":/quarrow/image/circle.png", tr("Circle (CTRL+C)"), Qt::Key_C, &ReportEditor::addCircle},
        {":/quarrow/image/createreport.png", tr("Diagram (CTRL+D)"), Qt::Key_D, &ReportEditor::addDiagram},
    };
    for (const ElementAction &element : elements) {
        QAction *action = add(QStringLiteral("Elements"), element.icon, element.text, QKeySequence(Qt::CTRL + element.key));
        // Only while "Design" has the focus: in the code editor Ctrl+A, Ctrl+C and Ctrl+I
        // keep their editing meaning.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // This shortcut context covers the widgets that hold the action and their children. On the
        // tool bar alone, the keys would not work from within the design view.
        mp_DesignView->addAction(action);
        connect(action, &QAction::triggered, this, element.slot);
        // Kept aside because setScenePanel() switches this action on and off as scene panels come
        // and go.
        if (element.slot == &ReportEditor::addGrabbedImage)
            mp_GrabAction = action;
    }
    mp_GrabAction->setEnabled(mp_ScenePanel && qel::gui::Viewer::getInstance()->isFboAvailable());
}

QAction *ReportEditor::createToolbarAction(const QString &group, const QString &text)
{
    auto *action = new QAction(text, this);
    addToolbarAction(group, action);
    return action;
}

QAction *ReportEditor::createToolbarAction(const QString &group, const QIcon &icon, const QString &text)
{
    auto *action = new QAction(icon, text, this);
    addToolbarAction(group, action);
    return action;
}

void ReportEditor::addToolbarAction(const QString &group, QAction *action)
{
    // value() gives null for a group not seen before, which makes its bar. With four bars and the
    // stretch the row counts 5 items, so a new bar goes to index 4 and the stretch stays last;
    // without a stretch, a row of 2 gets it at index 2, the end.
    QToolBar *bar = m_Toolbars.value(group);
    if (!bar) {
        bar = new QToolBar(group, this);
        m_Toolbars.insert(group, bar);
        m_ToolbarOrder.append(group);
        // Before the stretch once it is there.
        const int stretch = mp_ToolbarRow->count() > 0 && mp_ToolbarRow->itemAt(mp_ToolbarRow->count() - 1)->spacerItem()
                                ? mp_ToolbarRow->count() - 1
                                : mp_ToolbarRow->count();
        mp_ToolbarRow->insertWidget(stretch, bar);
    }
    bar->addAction(action);
}

void ReportEditor::disableFileOperations(bool hide)
{
    if (QToolBar *bar = m_Toolbars.value(QStringLiteral("File")))
        bar->setVisible(!hide);
}

void ReportEditor::setScenePanel(qel::gui::ScenePanel *panel)
{
    // The panel is remembered even before the grab action exists; createActions() then works out
    // the action's first state from it.
    mp_ScenePanel = panel;
    if (mp_GrabAction)
        mp_GrabAction->setEnabled(panel != nullptr);
}

void ReportEditor::scenePanelChanged(const qel::main::Event *event)
{
    setScenePanel(static_cast<qel::gui::ScenePanel *>(event->getData()));
}

void ReportEditor::updateWindowTitle()
{
    QString shown;
    if (m_Name.isEmpty())
        shown = tr("unnamed");
    else if (m_Name.startsWith(ProjectPrefix))
        shown = m_Name.mid(ProjectPrefix.length());
    else
        shown = QFileInfo(m_Name).fileName();
    setWindowTitle(tr("%1[*] - Document").arg(shown));
}

void ReportEditor::setText(const QString &text)
{
    const bool blocked = mp_CodeEdit->blockSignals(true);
    mp_CodeEdit->setPlainText(text);
    mp_CodeEdit->blockSignals(blocked);
    // The cursor and modification signals stay wanted: both are the document's or the
    // editor's own; only textChanged (a connection made in tabChanged) is kept quiet.
}

void ReportEditor::textChanged()
{
    // The marks belong to the text before this change and would now point to the wrong place, so
    // they go at once, not after the pause.
    mp_CodeEdit->setErrorLine(-1);
    mp_CodeEdit->setHighlightRange(-1, -1);
    m_ValidationTimer.start();
}

// Applies the code to the form if it is valid. If it is not, the form keeps its former content,
// m_AppliedText stays as it was and the design is locked, so it cannot be edited while the code
// says something else. The ranges are then empty, and a selection highlights nothing.
void ReportEditor::validateSyntax()
{
    m_PageRanges.clear();
    m_ElementRanges.clear();
    const QString text = mp_CodeDocument->toPlainText();
    if (mp_Validator->validate(text)) {
        // Must be set before load(): pageLoaded() and elementLoaded() search this text for tags
        // while the load is still running.
        m_LoadingText = text;
        m_Form->load(text, mp_LoadVisitor);
        m_LoadingText.clear();
        m_AppliedText = text;
        mp_GraphicsScene->setForm(m_Form);
        mp_DesignView->setEnabled(true);
        mp_Tabs->setTabEnabled(1, true);
        mp_MessageLabel->clear();
    } else {
        mp_MessageLabel->setText(mp_Validator->getMessage());
        mp_DesignView->setEnabled(false);
        mp_Tabs->setTabEnabled(1, false);
        mp_CodeEdit->setErrorLine(mp_Validator->getLine() - 1);
        mp_CodeEdit->setFocus();
    }
}

// Writes the form into the code and returns whether that worked. On failure neither the code nor
// m_AppliedText is touched, so applyCode() can refuse to save. The event is not used; direct
// callers pass null.
bool ReportEditor::eventChanged(const qel::main::Event *)
{
    WaitCursor wait;
    // Writing the form into the code changes nothing of the document: it is changed only
    // when it was before or the form was changed in the design.
    const bool changed = mp_CodeDocument->isModified() || m_Form->isModified();
    QString text;
    // The save below produces a new text, so counting must begin at its start; the old position
    // was counted through the previous output.
    mp_ByteToChar->reset();
    if (!m_Form->save(&text, mp_SaveVisitor)) {
        // The code keeps what it showed; a diagram still being drawn is written in once it is.
        mp_CodeDocument->setModified(changed);
        if (drawingPending(*m_Form)) {
            mp_MessageLabel->setText(codeBehindMessage());
            // With the design shown no retry is needed: tabChanged() writes the code afresh when
            // the user turns to it and the form is modified.
            if (mp_Tabs->currentIndex() == 0)
                m_CodeRefillTimer.start();
        }
        return false;
    }
    m_CodeRefillTimer.stop();
    // Clears only this method's own notice; a message from the validator stays.
    if (mp_MessageLabel->text() == codeBehindMessage())
        mp_MessageLabel->clear();
    const bool blocked = mp_CodeEdit->blockSignals(true);
    mp_CodeEdit->setPlainText(text);
    // Read back from the document instead of taken from text, since the document may hold line
    // ends differently and later comparisons use toPlainText().
    m_AppliedText = mp_CodeDocument->toPlainText();
    mp_CodeEdit->blockSignals(blocked);
    mp_CodeDocument->setModified(changed);
    return true;
}

// Brings code and form together before a save and returns false if that fails, after telling the
// user why. If the code is empty or still the text last applied, the form is the source and is
// written into the code when needed. Otherwise the code was typed since, and it is validated and
// loaded into the form.
bool ReportEditor::applyCode()
{
    const QString text = mp_CodeDocument->toPlainText();
    if (text.isEmpty() || text == m_AppliedText) {
        if ((m_Form->isModified() || text.isEmpty()) && !eventChanged(nullptr)) {
            // Saving the code as it stands would drop the form's latest changes, or all of it.
            qel::main::Questions::ask(
                tr("Save document"),
                drawingPending(*m_Form)
                    ? tr("The document was not saved: a diagram on it is still being drawn while a running command "
                         "holds the collision results it shows. Save again in a moment; your changes are kept in "
                         "the editor.")
                    : tr("The document was not saved: its form could not be written. Your changes are kept in the "
                         "editor."),
                QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
            return false;
        }
        return true;
    }
    // Typed since the last check: checked and applied now, not after the pause.
    m_ValidationTimer.stop();
    validateSyntax();
    // validateSyntax() takes over m_AppliedText only for valid code, so equality here means that
    // the typed text reached the form.
    if (m_AppliedText == text)
        return true;
    qel::main::Questions::ask(tr("Save document"),
                              tr("The document is not saved: its code is not valid.\n%1\nThe code is kept as you typed "
                                 "it.")
                                  .arg(mp_Validator->getPlainMessage()),
                              QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
    return false;
}

void ReportEditor::tabChanged(int tabNo)
{
    if (tabNo == 0) {
        // The signal is connected only while the code is shown. The unique connection keeps a
        // repeated switch to this tab from calling the slot twice for each change.
        connect(mp_CodeEdit, &QPlainTextEdit::textChanged, this, &ReportEditor::textChanged, Qt::UniqueConnection);
        // Empty code is the state after a normal opening, when the form has been loaded but not
        // yet written out.
        if (m_Form->isModified() || mp_CodeDocument->isEmpty())
            eventChanged(nullptr);
    } else {
        disconnect(mp_CodeEdit, &QPlainTextEdit::textChanged, this, &ReportEditor::textChanged);
    }
}

QPoint ReportEditor::getCursorLocation() const
{
    const int position = mp_CodeEdit->textCursor().position();
    int before = 0;
    int line = 1;
    for (QTextBlock block = mp_CodeDocument->begin(); block.isValid(); block = block.next(), ++line) {
        if (position < before + block.length())
            break;
        before += block.length();
    }
    return QPoint(position - before + 1, line);
}

void ReportEditor::cursorChanged()
{
    const QPoint location = getCursorLocation();
    mp_PositionLabel->setText(QStringLiteral("%1 : %2 : %3")
                                  .arg(location.x())
                                  .arg(location.y())
                                  .arg(mp_CodeEdit->textCursor().position()));
    mp_MessageLabel->clear();
}

QPoint ReportEditor::getTextPositions(SaveVisitor *visitor)
{
    // The writer reports byte offsets of its UTF-8 output; the ranges are character
    // indices of the text (a "ü" or "€" before an element would shift them otherwise).
    const QString text = visitor->getXmlString();
    // The start is converted before the end, so the converter mostly walks forward. With one "ü"
    // before an element, its bytes 5 to 9 become indices 4 to 8.
    const int s = mp_ByteToChar->toChar(text, qint64(visitor->getStartPosition()));
    const int e = mp_ByteToChar->toChar(text, qint64(visitor->getEndPosition()));
    // Begins one character early, so the tag is found whether the reported start lies on its "<"
    // or just behind it. Without a "<" before the end, the null point tells the callers to record
    // nothing.
    for (int i = qMax(0, s - 1); i < e && i < text.length(); ++i) {
        if (text.at(i) == QLatin1Char('<'))
            return QPoint(i, e);
    }
    return QPoint(0, 0);
}

// Here the search runs backwards from the reported start to the nearest "<", the opposite of the
// save case. The offsets are used as indices of m_LoadingText without conversion. The upper bound
// keeps the first access inside the text, and a start of 0 skips the loop and gives the null
// point.
QPoint ReportEditor::getTextPositions(const LoadVisitor *visitor) const
{
    const QString &text = m_LoadingText;
    const int s = int(visitor->getStartPosition());
    const int e = int(visitor->getEndPosition());
    for (int i = qMin(s - 1, text.length() - 1); i >= 0; --i) {
        if (text.at(i) == QLatin1Char('<'))
            return QPoint(i, e);
    }
    return QPoint(0, 0);
}

void ReportEditor::pageLoaded(Page *page)
{
    const QPoint range = getTextPositions(mp_LoadVisitor);
    // A null point means that no tag was found. Leaving the entry out keeps a later lookup from
    // highlighting the start of the text by mistake.
    if (!range.isNull())
        m_PageRanges.insert(page, range);
}

void ReportEditor::elementLoaded(Element *element)
{
    const QPoint range = getTextPositions(mp_LoadVisitor);
    if (!range.isNull())
        m_ElementRanges.insert(element, range);
}

void ReportEditor::pageSaved(const Page *page)
{
    // Fills the same map as loading does, so a lookup need not know whether the ranges came from
    // reading or writing the form.
    const QPoint range = getTextPositions(mp_SaveVisitor);
    if (!range.isNull())
        m_PageRanges.insert(page, range);
}

void ReportEditor::elementSaved(const Element *element)
{
    const QPoint range = getTextPositions(mp_SaveVisitor);
    if (!range.isNull())
        m_ElementRanges.insert(element, range);
}

void ReportEditor::highlightBlock(const QPoint range)
{
    mp_CodeEdit->setHighlightRange(range.x(), range.y());
    QTextCursor cursor = mp_CodeEdit->textCursor();
    cursor.clearSelection();
    // characterCount() includes the final paragraph end, so the last valid cursor position is one
    // less: a text of 10 characters counts 11 and the limit is 10. This holds a range recorded for
    // a longer text inside the document.
    cursor.setPosition(qMin(range.x(), mp_CodeDocument->characterCount() - 1));
    mp_CodeEdit->setTextCursor(cursor);
    mp_CodeEdit->centerCursor();
}

void ReportEditor::elementSelected()
{
    const Element *element = mp_DesignView->getSelectedElement();
    // An element without a recorded range, such as one added since the code was last written,
    // leaves the code view as it is.
    if (element && m_ElementRanges.contains(element))
        highlightBlock(m_ElementRanges.value(element));
}

void ReportEditor::deselected()
{
    mp_CodeEdit->setHighlightRange(-1, -1);
}

void ReportEditor::closeEditor(const qel::main::Event *)
{
    // Once m_Dropped is set, settleChanges() and closeEvent() ask nothing, so the callback lets
    // the window close without a question about changes.
    qel::gui::diagram::closeReportWindow(this, [this] { m_Dropped = true; });
}

// Returns true if the editor may go: nothing is changed, the user discards the changes, or saving
// them worked. Cancel and a failed save both return false and keep the editor open.
bool ReportEditor::settleChanges()
{
    if (m_Dropped || (!mp_CodeDocument->isModified() && !m_Form->isModified()))
        return true;
    // Asked for from elsewhere (Exit, a project load): the user sees which form is meant.
    if (auto *workspaceWindow = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (QMdiArea *area = workspaceWindow->mdiArea())
            area->setActiveSubWindow(workspaceWindow);
    const QMessageBox::StandardButton answer = qel::main::Questions::ask(
        QStringLiteral("Close editor"), QStringLiteral("Document has been changed, save changes?"),
        QMessageBox::Yes | QMessageBox::Cancel | QMessageBox::Discard, QMessageBox::Cancel, QMessageBox::Cancel);
    // saveToProject() runs only after Yes, because && skips it for the other answers.
    return (answer == QMessageBox::Yes && saveToProject()) || answer == QMessageBox::Discard;
}

void ReportEditor::closeEvent(QCloseEvent *event)
{
    // Tested from left to right, so the user is asked only if the editor is not already dropped
    // and no event is being handled. An ignored close event leaves the window open.
    if (!m_Dropped && !events()->isEventRunning() && !settleChanges()) {
        event->ignore();
        return;
    }
    // Settled: the questions before the project is given up pass over the editor until
    // it is gone (its window deletes it later).
    m_Dropped = true;
    event->accept();
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
