/*
 * Asks the user through a modal message box, or answers by itself when nobody is there. The
 * unattended check comes before any window work, so such a run needs no application thread to get
 * its answer.
 */
#include "kernel/main/app/Questions.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"

namespace qel {
namespace main {

QString Questions::buttonName(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Yes: return QStringLiteral("Yes");
    case QMessageBox::No: return QStringLiteral("No");
    case QMessageBox::Ok: return QStringLiteral("Ok");
    case QMessageBox::Save: return QStringLiteral("Save");
    case QMessageBox::Discard: return QStringLiteral("Discard");
    case QMessageBox::Cancel: return QStringLiteral("Cancel");
    // Buttons without a name above appear as Qt's number, for example Retry as "524288".
    default: return QString::number(int(button));
    }
}

QMessageBox::StandardButton Questions::ask(const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton,
                                           QMessageBox::StandardButton unattendedAnswer, QMessageBox::Icon icon)
{
    if (Overseer::isUnattended()) {
        QEL_LOG(log::Warning, "Question", "Nobody to answer \"%s\" (%s): answered %s", qPrintable(text),
                qPrintable(title), qPrintable(buttonName(unattendedAnswer)));
        return unattendedAnswer;
    }
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // The call waits until the box is closed, which is why the lambda may use the parameters and
    // write the answer by reference.
    util::WorkerDelegate::invokeSync([&] {
        QMessageBox box(icon, title, text, buttons);
        box.setDefaultButton(defaultButton);
        answer = QMessageBox::StandardButton(box.exec());
    });
    return answer;
}

} // namespace main
} // namespace qel
