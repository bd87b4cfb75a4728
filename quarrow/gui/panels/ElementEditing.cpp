// The editor-side operations of report elements: their context menu, their property dock
// and the rich-text editing of text elements. They make widgets, so they live here and
// run on the GUI thread only.
#include "quarrow/gui/panels/ElementPanel.h"
#include "quarrow/gui/text/VyrTextEditor.h"
#include "quarrow/report/elements/Element.h"
#include "quarrow/report/elements/ElementText.h"

#include "kernel/main/app/Overseer.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QThread>

namespace qel {
namespace diagram {
namespace report {

QMenu *Element::createContextMenu()
{
    auto *menu = new QMenu();
    QAction *properties = menu->addAction(QObject::tr("Properties"));
    QObject::connect(properties, &QAction::triggered, menu, [this](bool) { showEditorPanel(); });
    return menu;
}

void Element::showContextMenu(const QPoint &globalPosition)
{
    QMenu *menu = createContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

QWidget *Element::getEditorWidget()
{
    if (auto *dock = qobject_cast<QDockWidget *>(mp_EditorDock.data()))
        return dock;
    QDockWidget *dock =
        qel::main::Overseer::getInstance()->registerDockWidget(QObject::tr("Element Properties"), Qt::LeftDockWidgetArea);
    if (!dock)
        return nullptr;
    dock->setWidget(new gui::ElementPanel(this));
    dock->hide();
    mp_EditorDock = dock;
    return dock;
}

void Element::showEditorPanel()
{
    if (QWidget *dock = getEditorWidget()) {
        dock->show();
        dock->raise();
    }
}

void Element::releaseEditorDock()
{
    if (auto *dock = qobject_cast<QWidget *>(mp_EditorDock.data())) {
        // Elements of forms read on other threads never have a dock; this is for safety.
        if (QThread::currentThread() == dock->thread())
            dock->close();
        dock->deleteLater();
    }
    mp_EditorDock = nullptr;
}

void ElementText::editText()
{
    // The element stays alive while the editor runs, whatever happens to its page.
    const Element::Handle hold(this);
    qel::gui::diagram::VyrTextEditor editor(nullptr);
    editor.addSaveCallback([this](const QTextDocument *document) { return saveChanges(document); });
    editor.setText(getDocument()->toHtml());
    editor.exec();
}

} // namespace report
} // namespace diagram
} // namespace qel
