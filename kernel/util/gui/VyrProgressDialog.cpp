/*
 * Keeps a progress dialog's values in a mutex-guarded State shared by the caller's object and by
 * closures posted through WorkerDelegate. Setters change State under the lock, release it and post
 * a refresh, so the getters answer from State without touching a widget. Cancelling travels the
 * other way: the button sets a flag, and deliverCancel() turns it into a single canceled signal.
 * Closures hold State by shared_ptr and can therefore run after this object is gone.
 */
#include "kernel/util/gui/VyrProgressDialog.h"

#include "kernel/util/WorkerDelegate.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <mutex>

namespace qel {
namespace util {

struct VyrProgressDialog::State
{
    mutable std::mutex mutex;
    QString label;
    int minimum = 0;
    int maximum = 100;
    int value = 0;
    bool cancelable = false;
    bool canceled = false;
    bool cancelDelivered = false;
    bool closed = false;
    // Used only inside posted closures. It becomes null by itself when the dialog is closed and
    // deleted.
    QPointer<QProgressDialog> dialog;
};

namespace {
bool hasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return QGuiApplication::instance() && !platform.startsWith(QLatin1String("offscreen"))
           && !platform.startsWith(QLatin1String("minimal"));
}
} // namespace

VyrProgressDialog::VyrProgressDialog(const QString &labelText, bool cancelable, QWidget *parent)
    : m_State(std::make_shared<State>())
{
    m_State->label = labelText;
    m_State->cancelable = cancelable;
    if (!hasScreen())
        return;
    std::shared_ptr<State> state = m_State;
    // Parent and owner may be destroyed before the closure runs, so both are held as QPointer and
    // read as null then.
    QPointer<QWidget> owner(parent);
    QPointer<VyrProgressDialog> self(this);
    WorkerDelegate::post([state, owner, self] {
        std::unique_lock<std::mutex> lock(state->mutex);
        // A close() that came first found no dialog to close; this flag keeps one from appearing
        // afterwards.
        if (state->closed)
            return;
        auto *dialog = new QProgressDialog(state->label, state->cancelable ? tr("Cancel") : QString(),
                                           state->minimum, state->maximum, owner);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setMinimumDuration(0);
        // Without these two settings the dialog would reset and hide itself on reaching the
        // maximum, although the range may still grow.
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setValue(state->value);
        state->dialog = dialog;
        lock.unlock();
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [state, self] {
            {
                std::lock_guard<std::mutex> guard(state->mutex);
                state->canceled = true;
            }
            // The guard above has ended by now, since deliverCancel() locks the same non-recursive
            // mutex.
            if (self && self->thread() == QThread::currentThread())
                self->deliverCancel();
        });
        dialog->show();
    });
}

VyrProgressDialog::~VyrProgressDialog()
{
    close();
}

void VyrProgressDialog::sync()
{
    std::shared_ptr<State> state = m_State;
    WorkerDelegate::post([state] {
        // Reads the values when the closure runs, so several queued refreshes all show the latest
        // state.
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->dialog)
            return;
        state->dialog->setLabelText(state->label);
        state->dialog->setRange(state->minimum, state->maximum);
        state->dialog->setValue(state->value);
    });
}

void VyrProgressDialog::deliverCancel()
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        if (!m_State->canceled || m_State->cancelDelivered)
            return;
        // Set before emitting, so a slot that calls setValue() does not trigger a second signal.
        // The signal goes out unlocked, which lets slots use the getters and setters.
        m_State->cancelDelivered = true;
    }
    emit canceled();
}

void VyrProgressDialog::setValue(int value)
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        // With the range 0 to 100, 130 is stored as 100 and -5 as 0.
        m_State->value = qBound(m_State->minimum, value, m_State->maximum);
    }
    sync();
    deliverCancel();
}

int VyrProgressDialog::value() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->value;
}

void VyrProgressDialog::setLabelText(const QString &text)
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->label = text;
    }
    sync();
    deliverCancel();
}

QString VyrProgressDialog::labelText() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->label;
}

void VyrProgressDialog::setRange(int minimum, int maximum)
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->minimum = minimum;
        // An inverted range collapses onto its minimum: setRange(50, 20) gives 50 to 50 and lifts
        // a value of 10 to 50.
        m_State->maximum = qMax(minimum, maximum);
        m_State->value = qBound(m_State->minimum, m_State->value, m_State->maximum);
    }
    sync();
}

void VyrProgressDialog::setMinimum(int minimum)
{
    // Raises the maximum where needed: a minimum of 120 over a maximum of 100 gives 120 to 120.
    setRange(minimum, qMax(minimum, maximum()));
}

void VyrProgressDialog::setMaximum(int maximum)
{
    setRange(qMin(minimum(), maximum), maximum);
}

int VyrProgressDialog::minimum() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->minimum;
}

int VyrProgressDialog::maximum() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->maximum;
}

bool VyrProgressDialog::isCancelable() const
{
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->cancelable;
}

bool VyrProgressDialog::wasCanceled()
{
    // A pending cancel is signalled first, so connected slots have run before the answer is
    // returned.
    deliverCancel();
    std::lock_guard<std::mutex> lock(m_State->mutex);
    return m_State->canceled;
}

void VyrProgressDialog::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        m_State->canceled = true;
    }
    deliverCancel();
}

void VyrProgressDialog::close()
{
    std::shared_ptr<State> state = m_State;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->closed = true;
    }
    WorkerDelegate::post([state] {
        QPointer<QProgressDialog> dialog;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            dialog = state->dialog;
            state->dialog = nullptr;
        }
        // Closed outside the lock, because closing a QProgressDialog emits canceled and the
        // connected handler takes the same mutex.
        if (dialog)
            dialog->close();
    });
}

} // namespace util
} // namespace qel
