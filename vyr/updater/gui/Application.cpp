/*
 * Ties the process's logging and event delivery to one QApplication object. Qt messages enter
 * messageHandler, go to log::write with a level and come back through forwardToApplication to the
 * sink. Function events posted to this object run in event, inside notify, so an exception they
 * throw is caught there and logged along the same path.
 */
#include "vyr/updater/gui/Application.h"

#include "vyr/crash/CrashHandler.h"
#include "vyr/updater/event/FunctionEvent.h"
#include "vyr/updater/log/AbstractLogHandler.h"
#include "vyr/updater/log/Log.h"

#include <exception>

namespace vyr {

namespace {
void forwardToApplication(const QString &text, unsigned int level)
{
    if (Application *app = application())
        app->log(text, level);
}
} // namespace

Application *application()
{
    return qobject_cast<Application *>(QCoreApplication::instance());
}

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
    , m_GuiThread(QThread::currentThreadId())
    , mp_CrashHandler(new CrashHandler)
{
    m_PreviousHandler = qInstallMessageHandler(&Application::messageHandler);
    log::setForwarder(&forwardToApplication);
}

Application::~Application()
{
    // Messages after this point must not reach a sink that is about to go.
    log::setForwarder(nullptr);
    qInstallMessageHandler(m_PreviousHandler);
    mp_CrashHandler.reset();
    delete mp_LogHandler;
    mp_LogHandler = nullptr;
}

void Application::setLogHandler(log::AbstractLogHandler *handler)
{
    // Setting the same sink again must not delete it, or the pointer kept would dangle.
    if (handler == mp_LogHandler)
        return;
    delete mp_LogHandler;
    mp_LogHandler = handler;
}

void Application::log(const QString &text, unsigned int level)
{
    if (mp_LogHandler)
        mp_LogHandler->log(text, level);
}

bool Application::isOtherThread() const
{
    return QThread::currentThreadId() != m_GuiThread;
}

bool Application::event(QEvent *event)
{
    if (event->type() == event::functionEventType()) {
        // The type number is registered for AbstractFunctionEvent alone, which is what makes the
        // static cast valid.
        static_cast<event::AbstractFunctionEvent *>(event)->execute();
        event->accept();
        return true;
    }
    return QApplication::event(event);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qCritical("A critical error occured while executing an event handler!\n%s\n", e.what());
    } catch (...) {
        qCritical("There was an error in an event handler");
    }
    // An event whose handler threw counts as not handled.
    return false;
}

void Application::messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The switch works on int because 101 is no QtMsgType value; such a message gets level 100,
    // which is written without a prefix.
    switch (static_cast<int>(type)) {
    case QtDebugMsg:
        log::write(text, log::Debug);
        break;
    case QtWarningMsg:
        log::write(text, log::Warning);
        break;
    case QtCriticalMsg:
        log::write(text, log::Critical);
        break;
    case QtFatalMsg:
        // log::fatal ends the process, so control cannot fall into the next case.
        log::fatal(text);
    case QtInfoMsg:
        log::write(text, log::Info);
        break;
    case 101:
        log::write(text, log::Message);
        break;
    default:
        break;
    }
}

} // namespace vyr
