#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>

namespace qel {
namespace commands {
namespace scene {

/// "renamesceneelement": renames the focused element (set 0, the new name) or a named one
/// (set 1, current and new name). Refused: an empty name, a name some element of the
/// scene has (the element's own included) and names with characters other than letters,
/// digits, "_", " " and "-". Announces "SCENE_ELEMENTS_RENAMED". Not undoable.
class OSTREL_EXPORT RenameSceneElement : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(RenameSceneElement)

public:
    static const char *const CommandName;
    static bool m_registered;

    RenameSceneElement();
    void execute() override;

    /// The script line renaming the focused element; the name quoted as an argument.
    static QString getCommandString(const QString &newName);
    /// The script line renaming the named element; both names quoted as arguments.
    static QString getCommandString(const QString &currentName, const QString &newName);

    static qel::main::Command *create();

protected:
    void focusChanged() override {}
};

} // namespace scene
} // namespace commands
} // namespace qel
