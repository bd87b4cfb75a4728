#pragma once

#include "kernel/main/commands/Command.h"
#include "ostrel/OstrelExport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>

#include <map>

class QAction;
class QActionGroup;

namespace qel {
namespace main {
class ComboBoxParameterPanelFactory;
}
namespace commands {
namespace scene {

/// "setselectionmode": tells the global scene which selection command a pick in a 3-D
/// view runs (0 none, 1 model, 2 face, 3 exact point, 4 nearest vertex). Its five tool
/// actions form one exclusive group, which other modules join with
/// registerActionForGroup. A mode set by a script does not move the check mark.
class OSTREL_EXPORT SetSelectionMode : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(SetSelectionMode)

public:
    static const char *const CommandName;
    static bool m_registered;

    SetSelectionMode();
    ~SetSelectionMode() override;
    void execute() override;

    /// Adds an exclusive tool action of another module to the group: now, when the
    /// command exists, and to every instance made later. Application thread only.
    static void registerActionForGroup(QAction *action);

    /// The group, held by the first instance made on the application thread while it
    /// lives; null for the others.
    QActionGroup *getActionGroup() const { return mp_ActionGroup; }

    static qel::main::Command *create();

private:
    void setSelectNone();
    void setSelectElements();
    void setSelectFaces();
    void setSelectPointsFree();
    void setSelectPoints();
    static void runMode(int mode);

    qel::main::ComboBoxParameterPanelFactory *mp_PanelFactory;
    std::map<QString, int> m_Modes;
    QPointer<QActionGroup> mp_ActionGroup;
    quint32 m_ModelSelection = 0;
    quint32 m_FaceSelection = 0;
    quint32 m_NearestVertexSelection = 0;
    quint32 m_PointSelection = 0;
};

} // namespace scene
} // namespace commands
} // namespace qel
