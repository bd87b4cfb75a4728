#pragma once

#include "kernel/main/commands/SettingsCommand.h"
#include "kestovar/KestovarExport.h"

#include <QStringList>

#include <memory>

namespace qel {
namespace main {
class ComboBoxParameterPanelFactory;
class SliderParameterPanelFactory;
} // namespace main
namespace commands {
namespace collision {

/// "setcollisionhandler": chooses the detection algorithm (by its registered name) and the
/// distance below which surfaces count as colliding; both are project settings. The
/// distance is stored even when the name is refused (the line fails all the same).
class KESTOVAR_EXPORT SetCollisionHandler : public qel::main::SettingsCommand
{
public:
    SetCollisionHandler();
    ~SetCollisionHandler() override;
    void execute() override;

private:
    QStringList m_Handlers;
    std::unique_ptr<qel::main::ComboBoxParameterPanelFactory> mp_Factory;
};

/// "setcollisiongroupsettings": whether groups are linked to their predecessors and
/// whether groups are joined by shared edges instead of shared corners (application
/// settings read by the collision groups).
class KESTOVAR_EXPORT SetCalculatePredecessor : public qel::main::SettingsCommand
{
public:
    SetCalculatePredecessor();
    ~SetCalculatePredecessor() override;
    void execute() override;
};

/// "setrealtimecollision": the real-time check of moves on or off and the percentage of
/// points it tests (application settings read by the controller). A percentage given by a
/// script is stored as it is; only the panel's slider keeps it within 1 to 100.
class KESTOVAR_EXPORT SetRealTimeCollision : public qel::main::SettingsCommand
{
public:
    SetRealTimeCollision();
    ~SetRealTimeCollision() override;
    void execute() override;

private:
    std::unique_ptr<qel::main::SliderParameterPanelFactory> mp_Slider;
};

} // namespace collision
} // namespace commands
} // namespace qel
