#pragma once

#include "kernel/util/VyrMemoryManaged.h"
#include "kernel/util/VyrPointer.h"
#include "ostrel/OstrelExport.h"

#include <QObject>
#include <QPointer>

class QMdiSubWindow;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace scene {
class Scene;
}
namespace gui {

class ScenePanel;

/// One workspace window showing a ScenePanel on a scene. Made on the application
/// thread by the viewer; the framework's workspace window owns the panel, and the
/// SceneWindow deletes itself (deleteLater) when that window is destroyed.
class OSTREL_EXPORT SceneWindow : public QObject, public qel::util::VyrMemoryManaged<SceneWindow>
{
    Q_OBJECT
public:
    explicit SceneWindow(const qel::util::VyrPointer<qel::scene::Scene> &scene);
    ~SceneWindow() override;

    /// Leaves the viewer's open windows at once and closes the workspace window (its
    /// destruction follows in the event loop). Application thread.
    void close();
    /// Null once the workspace window (which owns the panel) is gone.
    ScenePanel *getPanel() const;
    QMdiSubWindow *getWorkspaceWindow() const;

    /// The panel's camera; nothing when the panel is gone.
    virtual void saveTo(QXmlStreamWriter *writer);
    /// Reads the panel's camera up to the end of the enclosing "window" element; with
    /// the panel gone the element is skipped all the same.
    virtual void loadFrom(QXmlStreamReader *reader);

private slots:
    void activating();

private:
    QPointer<ScenePanel> mp_Panel;
    QPointer<QMdiSubWindow> mp_WorkspaceWindow;
};

} // namespace gui
} // namespace qel
