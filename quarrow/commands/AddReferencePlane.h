#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <memory>

class QAction;

namespace qel {
namespace main {
class CommandGUIDescriptor;
class Event;
class ParameterPanelFactory;
} // namespace main
namespace commands {
namespace diagram {

/// "addreferenceplane": creates the scene's one reference plane below a model or a
/// trajectory group from a base point and a normal (scene coordinates; a normal that is not
/// unit long is made so, a zero or non-finite one is refused). Its "Attach reference plane"
/// entry computes both from the points picked on the focused element and runs the command
/// as a script line; the action follows the picked points, the focus and the structure
/// lock through the scene's events (handlers run on the firing thread and only touch the
/// action through its descriptor).
class QUARROW_EXPORT AddReferencePlane : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(AddReferencePlane)

public:
    static const QString CommandName;
    static bool m_Registered;

    AddReferencePlane();
    ~AddReferencePlane() override;

    void execute() override;

    /// The open function of "Attach reference plane" (GUI thread): builds the script line
    /// from the picked points and hands it to the framework. Refusals are logged.
    void addReferencePlane(QAction *action = nullptr, qel::main::CommandGUIDescriptor *descriptor = nullptr);
    /// The script line the entry would run for the current focus and points; empty (and
    /// the reason logged) when it would run none.
    static QString scriptLineForPickedPoints();

    /// The "Attach reference plane" descriptor.
    qel::main::CommandGUIDescriptor *attachDescriptor() const { return mp_Attach; }

    static qel::main::Command *create();

private:
    void updateAttachAction(qel::main::Event *event = nullptr);
    void structureLockChanged(qel::main::Event *event);
    static void refuse(const QString &text);

    std::unique_ptr<qel::main::ParameterPanelFactory> mp_ElementChooser;
    qel::main::CommandGUIDescriptor *mp_Attach = nullptr;
    std::atomic<bool> m_StructureLocked{false};
};

} // namespace diagram
} // namespace commands
} // namespace qel
