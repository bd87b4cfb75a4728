#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

namespace qel {
namespace main {
class Event;
template <class E>
class VectorCastClass;
} // namespace main
namespace commands {
namespace scene {

/// "measure": sets the scene's measuring factor, typed in (set 0) or calibrated from the
/// real length of the line between two points (set 1). Its tool entry offers set 1 while
/// exactly two points are selected, with those points as defaults.
class OSTREL_EXPORT Measure : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(Measure)

public:
    static const char *const CommandName;
    static bool m_Registered;

    Measure();
    ~Measure() override;
    void execute() override;

protected:
    static qel::main::Command *create();

private:
    void updatePoints(qel::main::Event *event);
    void setFactor(double factor);

    /// The converter both point parameters share; owned, released after the parameters.
    qel::main::VectorCastClass<double> *m_PointCastClass = nullptr;
};

} // namespace scene
} // namespace commands
} // namespace qel
