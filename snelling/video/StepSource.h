#pragma once

#include "snelling/SnellingExport.h"

#include <QtGlobal>

namespace qel {
namespace grab {
namespace video {

/// The time steps a synced recording walks through: the current step, how many there
/// are, and moving the scene to one of them. Called from the grabbing thread, never while
/// it holds a scene lock.
class SNELLING_EXPORT StepSource
{
public:
    virtual ~StepSource() = default;
    /// The step shown now.
    virtual quint64 currentStep() = 0;
    /// The number of steps; 0 when there is no result.
    virtual quint64 stepCount() = 0;
    /// Shows step (the scene's elements move).
    virtual void setPosition(quint64 step) = 0;
};

/// The current trajectory result, simple or advanced as the trajectory controller has
/// selected; read and moved on the application thread (waited for).
class SNELLING_EXPORT TrajectorySteps : public StepSource
{
public:
    quint64 currentStep() override;
    quint64 stepCount() override;
    void setPosition(quint64 step) override;
};

} // namespace video
} // namespace grab
} // namespace qel
