/*
 * Shows messages in a text view, keeps a plain-text copy of them and can echo that copy to stdout.
 * Calls from any thread end in showText on the widget's own thread; m_Mutex guards m_Lines and
 * m_Echo, which other threads may read or set meanwhile.
 */
#include "kernel/main/OutputConsole.h"

#include "kernel/main/Overseer.h"

#include <QGuiApplication>
#include <QTextDocumentFragment>
#include <QThread>
#include <cstdio>

namespace qel {
namespace main {

namespace {
const int MaxKeptLines = 5000;

QString toPlain(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}
} // namespace

OutputConsole::OutputConsole(QWidget *parent)
    : QTextBrowser(parent), m_Echo(Overseer::isHeadless())
{
    setObjectName(QStringLiteral("OutputConsole"));
    setReadOnly(true);
    setOpenExternalLinks(true);
    document()->setMaximumBlockCount(MaxKeptLines);
}

OutputConsole::~OutputConsole() = default;

void OutputConsole::appendText(const QString &html)
{
    // A widget may be touched only in its own thread, so a foreign caller queues the call and
    // returns before the text is shown or listed by getLines.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "showText", Qt::QueuedConnection, Q_ARG(QString, html));
        return;
    }
    showText(html);
}

void OutputConsole::appendPlainText(const QString &text)
{
    // Escaping comes first; done after the replacement it would turn the inserted line breaks into
    // visible tags.
    appendText(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")));
}

void OutputConsole::showText(const QString &html)
{
    const QString plain = toPlain(html);
    bool echo;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.append(plain);
        if (m_Lines.size() > MaxKeptLines)
            m_Lines.removeFirst();
        // Copied so that the mutex is free before textAppended is emitted: a slot that calls
        // getLines would otherwise lock it a second time and hang.
        echo = m_Echo;
    }
    // The text is HTML even when it holds no tag ("a &amp; b"): a wrapping element keeps
    // the view from guessing plain text.
    append(QStringLiteral("<span>") + html + QStringLiteral("</span>"));
    if (echo) {
        const QByteArray bytes = plain.toLocal8Bit();
        std::fprintf(stdout, "%s\n", bytes.constData());
        std::fflush(stdout);
    }
    emit textAppended(html);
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

} // namespace main
} // namespace qel

void qConsole(const QString &text)
{
    if (qel::main::OutputConsole *console = qel::main::Overseer::getInstance()->getOutputConsole())
        console->appendPlainText(text);
}
