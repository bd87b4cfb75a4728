#include "quarrow/gui/LocalUndoKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

bool isUndoOrRedoKey(const QKeyEvent &event)
{
    if (event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo))
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier)
        return event.key() == Qt::Key_Z || event.key() == Qt::Key_Y;
    return modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && event.key() == Qt::Key_Z;
}

/// Claims the shortcut pass of the undo and redo keys that no child of the window claimed:
/// the key then arrives as a plain key press at the focused child, and no shortcut runs.
class UndoKeyFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride && isUndoOrRedoKey(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void keepUndoKeysLocal(QWidget *window)
{
    if (window)
        window->installEventFilter(new UndoKeyFilter(window));
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
