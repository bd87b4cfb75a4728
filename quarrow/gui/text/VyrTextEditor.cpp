/*
 * Wraps the editor's working part in a main window that can be run like a modal dialog. Text,
 * callback, placeholders and custom actions pass straight to mp_Private, which builds the widgets
 * during construction. Closing first settles unsaved changes; then closeEvent emits finish, which
 * ends the event loop that exec waits in.
 */
#include "quarrow/gui/text/VyrTextEditor.h"
#include "quarrow/gui/text/VyrTextEditorPrivate.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

namespace qel {
namespace gui {
namespace diagram {

VyrTextEditor::VyrTextEditor(QWidget *parent) : QMainWindow(parent), mp_Private(new VyrTextEditorPrivate(this))
{
    // A receiver answers through the bool reference, so the whole chain must run before the emit
    // in save returns.
    connect(mp_Private, &VyrTextEditorPrivate::saveChanges, this, &VyrTextEditor::saveChanges, Qt::DirectConnection);
    setWindowTitle(QStringLiteral("vyrEditor [*]"));
    setWindowIcon(QIcon(QStringLiteral(":/quarrow/image/kedit.png")));
    mp_Private->build();
}

VyrTextEditor::~VyrTextEditor()
{
    // Goes before the base class destroys the child widgets, so none of their last signals reaches
    // it.
    delete mp_Private;
}

void VyrTextEditor::setText(const QString &html)
{
    mp_Private->setText(html);
}

QTextDocument *VyrTextEditor::getDocument() const
{
    return mp_Private->mp_TextEdit->document();
}

void VyrTextEditor::addSaveCallback(SaveCallback callback)
{
    mp_Private->m_Callback = std::move(callback);
}

void VyrTextEditor::setPlaceholders(const QStringList &names)
{
    mp_Private->setPlaceholders(names);
}

void VyrTextEditor::addCustomAction(QAction *action)
{
    mp_Private->addCustomAction(action);
}

QAction *VyrTextEditor::addCustomAction(const QString &text, const QIcon &icon)
{
    auto *action = new QAction(icon, text, this);
    addCustomAction(action);
    return action;
}

void VyrTextEditor::closeEvent(QCloseEvent *event)
{
    if (mp_Private->maySkipChanges()) {
        event->accept();
        emit mp_Private->finish();
    } else {
        event->ignore();
    }
}

void VyrTextEditor::exec()
{
    setWindowFlags(Qt::Dialog);
    setWindowModality(Qt::ApplicationModal);
    const bool deleteOnClose = testAttribute(Qt::WA_DeleteOnClose);
    // Closing must only hide the window here, because the code after the loop still uses it; a
    // wanted deletion is made up for at the end.
    setAttribute(Qt::WA_DeleteOnClose, false);
    const bool showModal = testAttribute(Qt::WA_ShowModal);
    setAttribute(Qt::WA_ShowModal, true);
    show();
    QEventLoop loop;
    connect(mp_Private, &VyrTextEditorPrivate::finish, &loop, &QEventLoop::quit);
    // Code run inside the loop may delete the window; after that no member may be touched.
    QPointer<VyrTextEditor> alive(this);
    loop.exec(QEventLoop::DialogExec);
    if (!alive)
        return;
    setAttribute(Qt::WA_ShowModal, showModal);
    if (deleteOnClose)
        delete this;
}

} // namespace diagram
} // namespace gui
} // namespace qel
