/*
 * Turns logged text into coloured HTML lines at the end of a text view: log formats on the calling
 * thread, append writes on the GUI thread.
 */
#include "vyr/updater/gui/HtmlLogHandler.h"

#include "vyr/updater/event/FunctionEvent.h"
#include "vyr/updater/gui/Application.h"
#include "vyr/updater/log/Log.h"

#include <QTextCursor>
#include <QTextEdit>

namespace vyr {
namespace log {

HtmlLogHandler::HtmlLogHandler(QTextEdit *view)
    : mp_View(view)
{
}

QString HtmlLogHandler::format(const QString &text, unsigned int level)
{
    if (level < Message)
        return QString();
    // Escaping comes first; done later, it would turn the inserted line-break tags into visible
    // text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1String("\n"), QLatin1String("<br>"));
    // Level 350 reaches 300 but not 400, so it gets #aa0000; 100 to 199 stay without a colour.
    const char *colour = nullptr;
    if (level >= Fatal)
        colour = "#ff0000";
    else if (level >= Critical)
        colour = "#cc0000";
    else if (level >= Warning)
        colour = "#aa0000";
    else if (level >= Info)
        colour = "#00aa00";
    if (!colour)
        return html;
    return QStringLiteral("<span style=\"color:%1;\">").arg(QLatin1String(colour)) + html + QStringLiteral("</span>");
}

void HtmlLogHandler::log(const QString &text, unsigned int level)
{
    if (mp_View.isNull() || level < Message)
        return;
    append(format(text, level));
}

void HtmlLogHandler::append(QString html)
{
    Application *app = application();
    if (app && app->isOtherThread()) {
        // The event calls append again on the GUI thread, where the thread test fails and the line
        // is written.
        event::AbstractFunctionEvent::post(
            new event::FunctionEvent<HtmlLogHandler, QString>(this, &HtmlLogHandler::append, html));
        return;
    }
    if (mp_View.isNull())
        return;
    // Escaped text cannot start with a span tag, so lines that format left without a colour are
    // made black here.
    if (!html.startsWith(QLatin1String("<span")))
        html = QStringLiteral("<span style=\"color:#000000;\">") + html + QStringLiteral("</span>");
    mp_View->append(html);
    QTextCursor cursor = mp_View->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor, 1);
    mp_View->setTextCursor(cursor);
}

} // namespace log
} // namespace vyr
