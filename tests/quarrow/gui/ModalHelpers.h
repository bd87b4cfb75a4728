#pragma once

// Answers for the modal boxes of the report windows' tests: a timer polls for the box the
// code under test opens and clicks the chosen button, so a test never waits on a person.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace modaltest {

/// Clicks the buttons in the next message boxes that open, one box each, in turn (within
/// about 20 s); records their texts. Deleting the returned timer stops the answering.
inline QPointer<QTimer> answerBoxes(QList<QMessageBox::StandardButton> buttons, QStringList *texts = nullptr)
{
    auto *timer = new QTimer();
    auto tries = std::make_shared<int>(0);
    auto answered = std::make_shared<QPointer<QMessageBox>>();
    auto left = std::make_shared<QList<QMessageBox::StandardButton>>(buttons);
    QObject::connect(timer, &QTimer::timeout, [timer, texts, tries, answered, left] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible() && box != answered->data()) {
            *answered = box;
            if (texts)
                *texts << box->text();
            if (QAbstractButton *chosen = box->button(left->takeFirst()))
                chosen->click();
            else
                box->reject();
            if (left->isEmpty())
                timer->deleteLater();
        } else if (++*tries > 2000) {
            timer->deleteLater();
        }
    });
    timer->start(10);
    return timer;
}

/// Clicks button in the next message box that opens (within about 20 s); records its text.
/// Deleting the returned timer stops the waiting.
inline QPointer<QTimer> answerNextBox(QMessageBox::StandardButton button, QString *text = nullptr)
{
    auto *timer = new QTimer();
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, button, text, tries] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            if (text)
                *text = box->text();
            if (QAbstractButton *chosen = box->button(button))
                chosen->click();
            else
                box->reject();
            timer->deleteLater();
        } else if (++*tries > 2000) {
            timer->deleteLater();
        }
    });
    timer->start(10);
    return timer;
}

/// Runs action once the widget is visible (polled), e.g. to close a window that runs its
/// own event loop.
inline void whenVisible(QWidget *widget, std::function<void()> action)
{
    auto *timer = new QTimer();
    QPointer<QWidget> guarded(widget);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, guarded, action, tries] {
        if (guarded && guarded->isVisible()) {
            timer->deleteLater();
            action();
        } else if (++*tries > 2000) {
            timer->deleteLater();
        }
    });
    timer->start(10);
}

/// Runs action on the first visible top-level window of type T once one shows (polled).
template <class T>
void whenShown(std::function<void(T *)> action)
{
    auto *timer = new QTimer();
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, tries] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<T *>(widget)) {
                if (found->isVisible()) {
                    timer->deleteLater();
                    action(found);
                    return;
                }
            }
        }
        if (++*tries > 2000)
            timer->deleteLater();
    });
    timer->start(10);
}

} // namespace modaltest
