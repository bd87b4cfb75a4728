#pragma once

#include "snelling/SnellingExport.h"

#include "kernel/math/Matrix.h"

#include <QString>

class QObject;

namespace qel {
namespace main {
class AbstractParameter;
}
namespace gui {
class ScenePanel;
}
namespace grab {
namespace gui {

/// What a grab needs of a scene panel: its size in widget pixels and its camera (the
/// scaled transform).
struct SNELLING_EXPORT PanelView
{
    int width = 0;
    int height = 0;
    qel::math::Matrix<double, 4, 4> camera;
};

/// The view of a scene panel; false when the object is no scene panel. Application thread.
SNELLING_EXPORT bool readPanelView(QObject *panel, PanelView &view);

/// The panel that "SCENEPANEL_CHANGED" carries as its data, or null.
SNELLING_EXPORT QObject *scenePanelFromEventData(void *data);

/// The viewer's active scene panel, or null. Application thread.
SNELLING_EXPORT QObject *activeScenePanel();

/// A parameter holding the caller's panel without ever deleting it.
SNELLING_EXPORT qel::main::AbstractParameter *createScenePanelParameter(const QString &name, qel::gui::ScenePanel *panel);
/// Lets the parameter hold the caller's panel (never deleted there).
SNELLING_EXPORT void setScenePanel(qel::main::AbstractParameter *parameter, qel::gui::ScenePanel *panel);
/// The panel a parameter holds; null (with Qt's "Invalid type!" message) for another type.
SNELLING_EXPORT QObject *scenePanelOf(const qel::main::AbstractParameter *parameter);

} // namespace gui
} // namespace grab
} // namespace qel
