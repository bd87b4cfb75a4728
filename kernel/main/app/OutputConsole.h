#pragma once

#include "kernel/KernelExport.h"

#include <QObject>
#include <QStringList>
#include <QTextBrowser>
#include <mutex>

namespace qel {
namespace main {

/// The framework's output console: messages for the user.
///
/// appendText takes HTML (modules colour their lines); appendPlainText escapes text that
/// comes from outside (file names, log records) so it shows as written. Both may be
/// called from any thread, also in programs without widgets: the console keeps the lines
/// itself and the main window's view (OutputConsoleView) shows them on the application
/// thread. Without a screen (offscreen or minimal platform) every line is also echoed as
/// plain text to stdout, so a headless run still shows what the user would have read.
class KERNEL_EXPORT OutputConsole : public QObject
{
    Q_OBJECT
public:
    explicit OutputConsole(QObject *parent = nullptr);
    ~OutputConsole() override;

    void appendText(const QString &html);
    void appendPlainText(const QString &text);
    /// The lines appended so far as plain text, oldest first (at most the last 5000).
    QStringList getLines() const;
    void setEchoToStdout(bool echo);
    bool echoesToStdout() const;

    /// The plain text of a console line in HTML (tags dropped, entities resolved).
    static QString toPlainText(const QString &html);

signals:
    /// A line was appended (emitted on the appending thread).
    void textAppended(const QString &html);

private:
    mutable std::mutex m_Mutex;
    QStringList m_Lines;
    bool m_Echo;
};

/// Shows an output console's lines in the main window.
class KERNEL_EXPORT OutputConsoleView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit OutputConsoleView(OutputConsole *console, QWidget *parent = nullptr);

public slots:
    void showText(const QString &html);
};

} // namespace main
} // namespace qel

/// Writes one line of plain text to the framework's output console.
KERNEL_EXPORT void qConsole(const QString &text);
