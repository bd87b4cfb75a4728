#pragma once

#include "kernel/KernelExport.h"

#include <QObject>
#include <QString>
#include <memory>

class QWidget;

namespace qel {
namespace util {

/// A progress dialog that may be used from any thread: the visible dialog lives on the
/// application thread and follows the values set here. Without a screen (offscreen or
/// minimal platform) nothing is shown, but values and cancelling work the same.
///
/// canceled is emitted on the thread that owns this object: at once when that is the
/// application thread, else at the owner's next call of setValue, setLabelText or
/// wasCanceled (a command thread has no event loop to receive a queued signal).
class KERNEL_EXPORT VyrProgressDialog : public QObject
{
    Q_OBJECT
public:
    /// cancelable: whether the dialog has a Cancel button.
    explicit VyrProgressDialog(const QString &labelText, bool cancelable = false, QWidget *parent = nullptr);
    ~VyrProgressDialog() override;

    void setValue(int value);
    int value() const;
    void setLabelText(const QString &text);
    QString labelText() const;
    void setRange(int minimum, int maximum);
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    int minimum() const;
    int maximum() const;
    bool isCancelable() const;

    /// True once cancelled (by the user or cancel()).
    bool wasCanceled();
    /// Cancels as the Cancel button does.
    void cancel();
    /// Hides the dialog; values can still be set.
    void close();

signals:
    void canceled();

private:
    void deliverCancel();
    void sync();

    struct State;
    std::shared_ptr<State> m_State;
};

} // namespace util
} // namespace qel
