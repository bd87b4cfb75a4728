/*
 * Retries tryTake until it succeeds, letting the calling thread handle events other than user
 * input between tries.
 */
#include "kestovar/controller/AnsweringWait.h"

#include <QCoreApplication>
#include <QThread>

namespace qel {
namespace collision {

void waitAnswering(const std::function<bool()> &tryTake)
{
    while (!tryTake()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(1);
    }
}

} // namespace collision
} // namespace qel
