#pragma once

#include "vyr/VyrExport.h"
#include "vyr/updater/log/AbstractLogHandler.h"

#include <QPointer>

class QTextEdit;

namespace vyr {
namespace log {

/// The sink of the updater window: coloured HTML lines in a text view (not owned; null
/// writes nothing). The text is escaped before it becomes HTML, so server and plug-in
/// texts show as text, never as markup. log runs on any thread; the view is touched on
/// the GUI thread only.
class VYR_EXPORT HtmlLogHandler : public AbstractLogHandler
{
    Q_OBJECT

public:
    explicit HtmlLogHandler(QTextEdit *view);

    void log(const QString &text, unsigned int level) override;
    /// Adds the HTML line to the view; from another thread through a function event.
    void append(QString html);

    /// The HTML line log appends for the text, empty when the level is not shown.
    static QString format(const QString &text, unsigned int level);

private:
    QPointer<QTextEdit> mp_View;
};

} // namespace log
} // namespace vyr
