/*
 * Splits each report of the run in two: the UpdateView method packs its arguments into an event,
 * and the matching apply method touches the widgets once the event loop delivers it. The two
 * closing states, finished and restart needed, reuse the Abort button by rewiring it to close the
 * window or to call restart().
 */
#include "tolvern/gui/ProgressWindow.h"

#include "tolvern/gui/ProgressTextEdit.h"
#include "tolvern/run/UpdateRun.h"
#include "vyr/updater/event/FunctionEvent.h"
#include "vyr/updater/gui/Application.h"
#include "vyr/updater/gui/HtmlLogHandler.h"
#include "vyr/updater/util/TaskBar.h"

namespace tolvern {

using vyr::event::AbstractFunctionEvent;
using vyr::event::FunctionEvent;

namespace {
/// Posted, also from the GUI thread: the run reports its final state from start() before
/// the event loop runs, and every state change keeps the order of the calls.
template <typename... Args, typename F>
void later(ProgressWindow *window, F function, Args... args)
{
    AbstractFunctionEvent::post(new FunctionEvent<ProgressWindow, Args...>(window, function, args...));
}
} // namespace

ProgressWindow::ProgressWindow(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    m_Ui.setupUi(this);
    // Read before setName() overwrites the label; the kept template lets setName() run again with
    // another name.
    m_NoticeTemplate = m_Ui.label->text();
    if (vyr::Application *app = vyr::application())
        app->setLogHandler(new vyr::log::HtmlLogHandler(m_Ui.txtStatus));
    connect(m_Ui.actionAbort, &QAction::triggered, this, &ProgressWindow::abort);
    mp_TaskBar = new vyr::TaskBar(this);
    mp_TaskBar->init(nullptr); // the Linux desktops have no task-bar progress
    setName(QString());
}

ProgressWindow::~ProgressWindow()
{
    // Later log lines must not reach the view that goes with this window.
    if (vyr::Application *app = vyr::application())
        app->setLogHandler(nullptr);
}

void ProgressWindow::setName(QString name)
{
    // An empty name still fills the notice, so its "%1" does not show before the run's name is
    // set.
    if (name.isEmpty()) {
        name = QStringLiteral("tolvern");
        setWindowTitle(name);
    } else {
        setWindowTitle(tr("Update Tool (%1)").arg(name));
    }
    // Works on a copy, since replace() changes the string in place and the template must keep its
    // "%1". The name is escaped so that "<b>" appears as typed and not as markup.
    m_Ui.label->setText(QString(m_NoticeTemplate).replace(QLatin1String("%1"), name.toHtmlEscaped()));
}

void ProgressWindow::abort()
{
    if (mp_Run)
        mp_Run->requestAbort();
}

void ProgressWindow::restart()
{
    // Closes only when the new program was started; otherwise the window stays open with the
    // reason in its log.
    if (mp_Run && mp_Run->restart())
        close();
}

void ProgressWindow::setProgress(int value)
{
    later<int>(this, &ProgressWindow::applyProgress, value);
}

void ProgressWindow::setDownloadProgress(quint64 done, quint64 total)
{
    later<quint64, quint64>(this, &ProgressWindow::applyDownloadProgress, done, total);
}

void ProgressWindow::setAbortEnabled(bool enabled)
{
    later<bool>(this, &ProgressWindow::applyAbortEnabled, enabled);
}

void ProgressWindow::finish(const QString &failure)
{
    later<QString>(this, &ProgressWindow::applyFinish, failure);
}

void ProgressWindow::restartNeeded()
{
    later<>(this, &ProgressWindow::applyRestartNeeded);
}

void ProgressWindow::applyProgress(int value)
{
    // A negative value means the length is unknown. QProgressBar shows a busy indicator when both
    // ends of its range are 0.
    if (value < 0) {
        m_Ui.prgBar->setRange(0, 0);
        mp_TaskBar->setState(vyr::TaskBar::Indeterminate);
        return;
    }
    // Sets the range again on each call because a busy phase may have left it at 0 to 0.
    m_Ui.prgBar->setRange(0, 100);
    m_Ui.prgBar->setValue(value);
    mp_TaskBar->setProgress(value, 100);
    mp_TaskBar->setState(vyr::TaskBar::Normal);
}

void ProgressWindow::applyDownloadProgress(quint64 done, quint64 total)
{
    // A total of 0 means an unknown size and hides the line with -1. Dividing as double avoids
    // overflow: 50 of 200 gives 25.
    m_Ui.txtStatus->progress(total == 0 ? -1 : int(double(done) / double(total) * 100.0));
}

void ProgressWindow::applyAbortEnabled(bool enabled)
{
    m_Ui.btnAbort->setEnabled(enabled);
}

void ProgressWindow::replaceButtonAction(const QString &text)
{
    m_Ui.btnAbort->setText(text);
    m_Ui.btnAbort->setEnabled(true);
    // Old connections go first, or a click on Close or Restart would also trigger what the button
    // did before.
    disconnect(m_Ui.actionAbort, nullptr, nullptr, nullptr);
    disconnect(m_Ui.btnAbort, &QPushButton::clicked, nullptr, nullptr);
}

void ProgressWindow::applyFinish(QString failure)
{
    // Comes before the task-bar state is set, because applyProgress() switches that state back to
    // Normal.
    applyProgress(100);
    logFinish(failure);
    mp_TaskBar->setState(failure.isEmpty() ? vyr::TaskBar::NoProgress : vyr::TaskBar::Error);
    replaceButtonAction(tr("Close"));
    connect(m_Ui.btnAbort, &QPushButton::clicked, this, &QWidget::close);
}

void ProgressWindow::applyRestartNeeded()
{
    applyProgress(100);
    logRestartNeeded();
    mp_TaskBar->setState(vyr::TaskBar::NoProgress);
    replaceButtonAction(tr("Restart"));
    connect(m_Ui.btnAbort, &QPushButton::clicked, this, &ProgressWindow::restart);
}

bool ProgressWindow::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    return QWidget::nativeEvent(eventType, message, result);
}

} // namespace tolvern
