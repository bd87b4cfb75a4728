#pragma once

#include "vyr/VyrExport.h"

#include <QApplication>
#include <QThread>

#include <memory>

namespace vyr {

class CrashHandler;

namespace log {
class AbstractLogHandler;
}

/// The updater's application object: installs the crash handler, routes Qt's messages
/// into the log levels, owns the one log sink, executes function events posted from
/// worker threads and keeps an exception thrown by an event handler from ending the
/// program. One per process, from the start of main to its end.
class VYR_EXPORT Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);
    ~Application() override;

    /// Deletes the sink held so far and owns the new one (may be null). GUI thread,
    /// before any worker logs.
    void setLogHandler(log::AbstractLogHandler *handler);
    /// Hands the text to the sink, if one is set. Any thread.
    void log(const QString &text, unsigned int level);
    /// True on any thread but the one that constructed the object.
    bool isOtherThread() const;

    bool event(QEvent *event) override;
    bool notify(QObject *receiver, QEvent *event) override;

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

private:
    Qt::HANDLE m_GuiThread;
    log::AbstractLogHandler *mp_LogHandler = nullptr;
    std::unique_ptr<CrashHandler> mp_CrashHandler;
    QtMessageHandler m_PreviousHandler = nullptr;
};

/// The application object, or null when none (or another kind) exists.
VYR_EXPORT Application *application();

} // namespace vyr
