#pragma once

#include "ostrel/OstrelExport.h"
#include "ostrel/commands/SceneCommand.h"

#include <QCoreApplication>
#include <QString>

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace scene {

/// "showbbox": toggles the bounding box of the focused element. Its checkable actions
/// ("Element" tool group with B, scene tree context menu) follow the focused element's box,
/// also when another path toggles it. Disabled without focus, on the selection node and
/// on elements without a box. Not undoable.
class OSTREL_EXPORT ShowBoundingBox : public SceneCommand
{
    Q_DECLARE_TR_FUNCTIONS(ShowBoundingBox)

public:
    static const char *const CommandName;
    static bool m_registered;
    static const QString ShowText;
    static const QString HideText;

    ShowBoundingBox();
    ~ShowBoundingBox() override;
    void execute() override;

    static qel::main::Command *create();

protected:
    void focusChanged() override;

private:
    void boundingBoxToggled(qel::main::Event *event);
    void showState(bool visible);
};

} // namespace scene
} // namespace commands
} // namespace qel
