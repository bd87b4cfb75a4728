#pragma once

#include "kernel/util/VyrObserver.h"
#include "ostrel/OstrelExport.h"
#include "ostrel/gui/panels/ApplicationThreadCalls.h"

#include <QColor>
#include <QEvent>
#include <QObject>
#include <QPointer>

class QCheckBox;
class QDockWidget;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QWidget;

namespace qel {
namespace main {
class Event;
}
namespace scene {
class MeshModel;
class SceneVCGModel;
}
namespace gui {

class QColorFrame;

/// The property panel of one mesh element: wireframe, model colour, opacity, material
/// colours and shininess, edited by calling the element's setters (no command runs), and
/// the mesh's counts and sampled average edge length.
///
/// Owner: the mesh element, which creates it on the first request for its custom GUI and
/// hands it to Qt's deferred deletion when it dies. The panel owns its dock widget (the
/// element's custom GUI) with every control. Lives on the application thread; property
/// changes and measuring changes from other threads reach the controls there.
class OSTREL_EXPORT VCGModelGUI : public QObject
{
    Q_OBJECT
public:
    /// Posted by the property observer; delivered on the panel's thread.
    class UpdateEvent : public QEvent
    {
    public:
        UpdateEvent();
        static QEvent::Type eventType();
    };

    explicit VCGModelGUI(qel::scene::SceneVCGModel *element);
    ~VCGModelGUI() override;

    /// The dock widget holding the panel (null once the main window deleted it).
    QWidget *getWidget() const;

    bool event(QEvent *event) override;

private slots:
    void showWireframe(bool enabled);
    void alphaChanged(int value);
    void modelColorChanged(const QColor &color);
    void ambientColorChanged(const QColor &color);
    void diffuseColorChanged(const QColor &color);
    void specularColorChanged(const QColor &color);
    void shininessChanged(int value);
    void advancedColoringChanged(bool enabled);
    void facesToTestChanged(int value);

private:
    /// Posts an UpdateEvent to the panel for every property change of the element.
    class PropertyObserver : public qel::util::VyrObserver
    {
    public:
        explicit PropertyObserver(VCGModelGUI *panel) : mp_Panel(panel) {}
        void update(qel::util::VyrObservedClass *observed, void *data) override;

    private:
        VCGModelGUI *mp_Panel;
    };

    void build();
    void updateAverageEdgeLength(int faces);
    void updateControls();
    void measuringChanged(const qel::main::Event *event);
    void elementBeforeDeleted(const qel::main::Event *event);

    QPointer<QDockWidget> mp_Dock;
    QSlider *mp_AlphaSlider = nullptr;
    QCheckBox *mp_Wireframe = nullptr;
    QColorFrame *mp_ModelColor = nullptr;
    QGroupBox *mp_AdvancedColoring = nullptr;
    QColorFrame *mp_AmbientColor = nullptr;
    QColorFrame *mp_DiffuseColor = nullptr;
    QColorFrame *mp_SpecularColor = nullptr;
    QSlider *mp_Shininess = nullptr;
    QLabel *mp_AverageEdgeLength = nullptr;
    QSpinBox *mp_FacesToTest = nullptr;
    /// The counts of the mesh that is drawn: the simplified copy while a level of detail
    /// is in use ("240 of 800"), else the loaded mesh's.
    QLabel *mp_VertexCount = nullptr;
    QLabel *mp_FaceCount = nullptr;
    void updateCounts();

    qel::scene::SceneVCGModel *mp_Element;
    qel::scene::MeshModel *mp_MeshModel;
    PropertyObserver *mp_PropertyObserver = nullptr;
    ApplicationThreadCalls m_Calls;
};

} // namespace gui
} // namespace qel
