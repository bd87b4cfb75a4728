/*
 * Reduces each message to plain text, stores it in a bounded list, echoes it to stdout if asked,
 * and then signals the original HTML to whoever displays it. One mutex guards both the list and
 * the echo flag, as threads may append at the same time. A view first replays the stored lines and
 * then follows the signal.
 */
#include "kernel/main/app/OutputConsole.h"

#include "kernel/main/app/Overseer.h"

#include <QRegularExpression>
#include <cstdio>

namespace qel {
namespace main {

namespace {
const int MaxKeptLines = 5000;
}

OutputConsole::OutputConsole(QObject *parent) : QObject(parent), m_Echo(Overseer::isHeadless())
{
    setObjectName(QStringLiteral("OutputConsole"));
}

OutputConsole::~OutputConsole() = default;

QString OutputConsole::toPlainText(const QString &html)
{
    static const QRegularExpression lineBreak(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = html;
    // Line breaks are converted before the tags are removed, which would swallow them. Entities
    // follow the tags, so that an escaped "&lt;b&gt;" survives as the text "<b>".
    text.replace(lineBreak, QStringLiteral("\n"));
    text.remove(tag);
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // Must be the last replacement: "&amp;lt;" has to end as "&lt;", and decoding the ampersand
    // earlier would turn it into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

void OutputConsole::appendText(const QString &html)
{
    const QString plain = toPlainText(html);
    {
        // Under the lock: lines from several threads are kept and echoed in one order.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.append(plain);
        if (m_Lines.size() > MaxKeptLines)
            m_Lines.removeFirst();
        if (m_Echo) {
            const QByteArray bytes = plain.toLocal8Bit();
            std::fprintf(stdout, "%s\n", bytes.constData());
            std::fflush(stdout);
        }
    }
    // Emitted after the lock is released, because a directly connected slot may call getLines,
    // which takes the same non-recursive mutex.
    emit textAppended(html);
}

void OutputConsole::appendPlainText(const QString &text)
{
    // Escaping comes first, or the inserted breaks would be escaped too: "a<b", newline, "c"
    // becomes "a&lt;b<br/>c".
    appendText(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")));
}

QStringList OutputConsole::getLines() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
}

void OutputConsole::setEchoToStdout(bool echo)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Echo = echo;
}

bool OutputConsole::echoesToStdout() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Echo;
}

OutputConsoleView::OutputConsoleView(OutputConsole *console, QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("OutputConsoleView"));
    setReadOnly(true);
    setOpenExternalLinks(true);
    document()->setMaximumBlockCount(MaxKeptLines);
    if (!console)
        return;
    // Lines written before the main window existed (start-up) are shown as well.
    for (const QString &line : console->getLines())
        showText(line.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")));
    // For a message from another thread, the automatic connection queues the call, so the widget
    // is touched only on its own thread.
    connect(console, &OutputConsole::textAppended, this, &OutputConsoleView::showText);
}

void OutputConsoleView::showText(const QString &html)
{
    // The text is HTML even when it holds no tag ("a &amp; b"): a wrapping element keeps
    // the view from guessing plain text.
    append(QStringLiteral("<span>") + html + QStringLiteral("</span>"));
}

} // namespace main
} // namespace qel

void qConsole(const QString &text)
{
    qel::main::Overseer::getInstance()->getOutputConsole()->appendPlainText(text);
}
