/*
 * Lets other code handle scene panels as plain QObject pointers by keeping the casts to and from
 * ScenePanel here. It reads a panel's size and camera, finds the active panel, and wraps panels in
 * command parameters or takes them out again.
 */
#include "snelling/gui/PanelView.h"

#include "kernel/main/parameters/Parameter.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/Viewer.h"

namespace qel {
namespace grab {
namespace gui {

// Null or another kind of object gives false and leaves view untouched.
bool readPanelView(QObject *panel, PanelView &view)
{
    auto *scenePanel = dynamic_cast<qel::gui::ScenePanel *>(panel);
    if (scenePanel == nullptr)
        return false;
    view.width = scenePanel->width();
    view.height = scenePanel->height();
    view.camera = scenePanel->getScaledTransformMatrix();
    return true;
}

QObject *scenePanelFromEventData(void *data)
{
    // The data must have started as a ScenePanel pointer: a void pointer has to be cast back to
    // its exact type before the conversion to QObject.
    return static_cast<qel::gui::ScenePanel *>(data);
}

QObject *activeScenePanel()
{
    return qel::gui::Viewer::getInstance()->getActivePanel().data();
}

qel::main::AbstractParameter *createScenePanelParameter(const QString &name, qel::gui::ScenePanel *panel)
{
    auto *parameter = new qel::main::Parameter<qel::gui::ScenePanel>(name, QStringLiteral("noDesc"));
    setScenePanel(parameter, panel);
    return parameter;
}

void setScenePanel(qel::main::AbstractParameter *parameter, qel::gui::ScenePanel *panel)
{
    if (parameter != nullptr && panel != nullptr)
        parameter->setNativeValueUnowned(panel);
}

QObject *scenePanelOf(const qel::main::AbstractParameter *parameter)
{
    // The type is checked before the typed read below.
    if (parameter == nullptr || !parameter->checkType(typeid(qel::gui::ScenePanel)))
        return nullptr;
    return parameter->getNativeValue<qel::gui::ScenePanel>();
}

} // namespace gui
} // namespace grab
} // namespace qel
