/*
 * Lets a synced recording read and move the position of the selected trajectory result from the
 * grabbing thread. Both getters run the same helper, which picks the simple or the advanced result
 * by the handler's mode, and each keeps one of its two numbers. Every access to the handler goes
 * through a synchronous WorkerDelegate call, so the caller blocks until the scene's owner thread
 * has answered.
 */
#include "snelling/video/StepSource.h"

#include "kernel/util/WorkerDelegate.h"
#include "menrith/controller/TrajectoryHandler.h"
#include "menrith/results/AdvancedTrajectoryInfo.h"
#include "menrith/results/TrajectoryInfo.h"

namespace qel {
namespace grab {
namespace video {

using qel::trajectory::TrajectoryHandler;

namespace {

/// Step and count of the selected result; 0 and 0 without one.
void readResult(quint64 &step, quint64 &count)
{
    step = 0;
    count = 0;
    TrajectoryHandler *handler = TrajectoryHandler::existingInstance();
    // Without a handler, a selected result or a known mode both numbers stay 0, and a count of 0
    // ends the synced recording before its first frame.
    if (handler == nullptr)
        return;
    if (handler->getSelectedMode() == TrajectoryHandler::SIMPLE) {
        const qel::trajectory::TrajectoryInfo *info = handler->getTrajectoryInfo();
        if (info != nullptr) {
            count = info->stepCount();
            step = info->getPosition();
        }
    } else if (handler->getSelectedMode() == TrajectoryHandler::ADVANCED) {
        const qel::trajectory::AdvancedTrajectoryInfo *info = handler->getAdvancedTrajectoryInfo();
        if (info != nullptr) {
            count = info->stepCount();
            step = info->getPosition();
        }
    }
}

} // namespace

quint64 TrajectorySteps::currentStep()
{
    quint64 step = 0;
    quint64 count = 0;
    // Capturing the locals by reference relies on invokeSync returning only after the lambda has
    // run; a queued call would write into a stack frame that is gone.
    qel::util::WorkerDelegate::invokeSync([&step, &count] { readResult(step, count); });
    return step;
}

quint64 TrajectorySteps::stepCount()
{
    quint64 step = 0;
    quint64 count = 0;
    qel::util::WorkerDelegate::invokeSync([&step, &count] { readResult(step, count); });
    return count;
}

void TrajectorySteps::setPosition(quint64 step)
{
    qel::util::WorkerDelegate::invokeSync([step] {
        TrajectoryHandler *handler = TrajectoryHandler::existingInstance();
        if (handler == nullptr)
            return;
        if (handler->getSelectedMode() == TrajectoryHandler::SIMPLE && handler->getTrajectoryInfo() != nullptr)
            handler->getTrajectoryInfo()->setPosition(step);
        else if (handler->getSelectedMode() == TrajectoryHandler::ADVANCED && handler->getAdvancedTrajectoryInfo() != nullptr)
            handler->getAdvancedTrajectoryInfo()->setPosition(step);
    });
}

} // namespace video
} // namespace grab
} // namespace qel
