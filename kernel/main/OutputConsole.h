#pragma once

#include <QStringList>
#include <QTextBrowser>
#include <mutex>

namespace qel {
namespace main {

/// The framework's output console: a read-only rich-text view of messages for the user.
///
/// appendText takes HTML (modules colour their lines); appendPlainText escapes text that
/// comes from outside (file names, log records) so it shows as written. Both may be
/// called from any thread: the view is updated on the application thread. Without a
/// screen (offscreen or minimal platform) every line is echoed as plain text to stdout,
/// so a headless run still shows what the user would have read.
class OutputConsole : public QTextBrowser
{
    Q_OBJECT
public:
    explicit OutputConsole(QWidget *parent = nullptr);
    ~OutputConsole() override;

    void appendText(const QString &html);
    void appendPlainText(const QString &text);
    /// The lines appended so far as plain text, oldest first (at most the last 5000).
    QStringList getLines() const;
    void setEchoToStdout(bool echo);
    bool echoesToStdout() const;

signals:
    void textAppended(const QString &html);

private slots:
    void showText(const QString &html);

private:
    mutable std::mutex m_Mutex;
    QStringList m_Lines;
    bool m_Echo;
};

} // namespace main
} // namespace qel

/// Writes one line of plain text to the framework's output console.
void qConsole(const QString &text);
