#pragma once

#include "kernel/main/commands/Command.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>

#include <list>

namespace qel {
namespace main {
class QStringVectorCastClass;
}
namespace scene {
class SceneElement;
}
namespace commands {
namespace scene {

/// "reorderchilds": puts named direct children of an element first, in the given order;
/// the other children follow in their previous order. Not undoable.
class OSTREL_EXPORT ReorderChilds : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(ReorderChilds)

public:
    static const char *const CommandName;
    static bool m_registered;

    ReorderChilds();
    ~ReorderChilds() override;
    void execute() override;

    /// The script line that puts the children first under the parent, names quoted as
    /// script arguments: reorderchilds(Group,[A,B]).
    static QString buildCommand(const qel::util::VyrPointer<qel::scene::SceneElement> &parent,
                                const std::list<qel::util::VyrPointer<qel::scene::SceneElement>> &children);

    static qel::main::Command *create();

private:
    qel::main::QStringVectorCastClass *m_CastClass;
};

} // namespace scene
} // namespace commands
} // namespace qel
