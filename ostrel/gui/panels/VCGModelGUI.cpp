/*
 * Edits the display properties of one mesh element and shows its counts and a sampled edge length.
 * A change made in a control goes through a slot straight to the element's setter. Changes made
 * elsewhere come back through the observer: it posts an UpdateEvent, event() receives it, and
 * updateControls() reads the element again. Refreshes and measuring changes run through m_Calls,
 * which the destructor ends before it takes anything down. The destructor and
 * elementBeforeDeleted() share the observer pointer; whichever takes the observer leaves null
 * behind.
 */
#include "ostrel/gui/panels/VCGModelGUI.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qel {
namespace gui {

using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;
namespace sceneevents = qel::events::scene;

namespace {
// Obtained once when the library loads.
const QEvent::Type g_UpdateEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Adding the control to the layout makes the row its parent, so controls created without a parent
// gain an owner here. The row itself has no parent until the caller adds it to a layout of its
// own.
QWidget *labelledRow(const QString &text, QWidget *control, QLabel **label = nullptr)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(text, row);
    layout->addWidget(caption);
    layout->addWidget(control);
    if (label)
        *label = caption;
    return row;
}
} // namespace

VCGModelGUI::UpdateEvent::UpdateEvent() : QEvent(g_UpdateEventType) {}

QEvent::Type VCGModelGUI::UpdateEvent::eventType()
{
    return g_UpdateEventType;
}

// The data pointer carries a number, not an address: it is compared with PROPERTY and never
// dereferenced, and other notifications are ignored. Qt owns the posted event and deletes it after
// delivery.
void VCGModelGUI::PropertyObserver::update(qel::util::VyrObservedClass *, void *data)
{
    // Any thread: only a post, which Qt delivers on the panel's thread.
    if (reinterpret_cast<quintptr>(data) == quintptr(SceneElement::PROPERTY))
        QCoreApplication::postEvent(mp_Panel, new UpdateEvent);
}

VCGModelGUI::VCGModelGUI(SceneVCGModel *element)
    : QObject(nullptr), mp_Element(element), mp_MeshModel(element->getMeshModel())
{
    // The dock must exist before build(), which puts the finished content into it and calls
    // updateAverageEdgeLength(), which does nothing without a dock.
    mp_Dock = createPanelDock(QStringLiteral("VCGModelGUI"), Qt::LeftDockWidgetArea);
    build();

    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_MEASURING_CHANGED, this, &VCGModelGUI::measuringChanged);
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_BEFORE_DELETED, this,
                                  &VCGModelGUI::elementBeforeDeleted, mp_Element);

    // Attached after build(), so a property change reported from here on finds the controls in
    // place.
    mp_PropertyObserver = new PropertyObserver(this);
    mp_Element->attachObserver(mp_PropertyObserver);
}

VCGModelGUI::~VCGModelGUI()
{
    // The functions handed to m_Calls use the controls and the element, so this comes before the
    // observer and the dock are taken down.
    m_Calls.end();
    // First: the element's deletion on another thread may be taking the observer away in
    // elementBeforeDeleted right now; once its call has ended, the observer is this
    // destructor's to take.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    // Null when elementBeforeDeleted() has already taken the observer; mp_Element is then not
    // touched here.
    if (mp_PropertyObserver) {
        mp_Element->detachObserver(mp_PropertyObserver);
        delete mp_PropertyObserver;
        mp_PropertyObserver = nullptr;
    }
    // The QPointer is null if the dock was deleted elsewhere, and deleting null does nothing.
    // Otherwise the controls go with the dock.
    delete mp_Dock.data();
}

void VCGModelGUI::build()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setDirection(QBoxLayout::TopToBottom);

    // Every value is set before its signal is connected: building calls no setter. The
    // object names let tests find the controls.
    mp_Wireframe = new QCheckBox(tr("Enable wireframe"), content);
    mp_Wireframe->setObjectName(QStringLiteral("wireframe"));
    mp_Wireframe->setChecked(mp_Element->isWireframeEnabled());
    layout->addWidget(mp_Wireframe);

    mp_ModelColor = new QColorFrame(mp_Element->getModelColor());
    mp_ModelColor->setObjectName(QStringLiteral("modelColor"));
    QLabel *modelColorLabel = nullptr;
    layout->addWidget(labelledRow(tr("Model color"), mp_ModelColor, &modelColorLabel));
    layout->addSpacing(10);

    auto *alphaLabel = new QLabel(tr("Alpha value"), content);
    layout->addWidget(alphaLabel);
    mp_AlphaSlider = new QSlider(Qt::Horizontal, content);
    mp_AlphaSlider->setObjectName(QStringLiteral("alpha"));
    mp_AlphaSlider->setRange(0, 100);
    // The slider shows transparency, the reverse of opacity: an opacity of 0.25 puts it at 75.
    // alphaChanged() turns the value round again.
    mp_AlphaSlider->setValue(int((1.0 - mp_Element->getOpacity()) * 100.0));
    layout->addWidget(mp_AlphaSlider);
    layout->addSpacing(10);

    // Per-face colours replace the model colour and its opacity.
    const bool faceColors = mp_MeshModel && mp_MeshModel->m_LoadedMesh.hasFaceColor();
    modelColorLabel->setEnabled(!faceColors);
    mp_ModelColor->setEnabled(!faceColors);
    alphaLabel->setEnabled(!faceColors);
    mp_AlphaSlider->setEnabled(!faceColors);

    mp_AdvancedColoring = new QGroupBox(tr("Advanced Coloring"), content);
    mp_AdvancedColoring->setObjectName(QStringLiteral("advancedColoring"));
    // A checkable group box disables its children while it is unchecked, so the three colours and
    // the shininess can be edited only while advanced colouring is on.
    mp_AdvancedColoring->setCheckable(true);
    mp_AdvancedColoring->setChecked(mp_Element->isAdvancedColoringEnabled());
    auto *advanced = new QVBoxLayout(mp_AdvancedColoring);
    mp_AmbientColor = new QColorFrame(mp_Element->getAmbientColor());
    mp_AmbientColor->setObjectName(QStringLiteral("ambientColor"));
    advanced->addWidget(labelledRow(tr("Ambient color"), mp_AmbientColor));
    mp_DiffuseColor = new QColorFrame(mp_Element->getDiffuseColor());
    mp_DiffuseColor->setObjectName(QStringLiteral("diffuseColor"));
    advanced->addWidget(labelledRow(tr("Diffuse color"), mp_DiffuseColor));
    mp_SpecularColor = new QColorFrame(mp_Element->getSpecularColor());
    mp_SpecularColor->setObjectName(QStringLiteral("specularColor"));
    advanced->addWidget(labelledRow(tr("Specular color"), mp_SpecularColor));
    mp_Shininess = new QSlider(Qt::Horizontal);
    mp_Shininess->setObjectName(QStringLiteral("shininess"));
    mp_Shininess->setRange(0, 128);
    // The fraction is cut off and the slider clamps to its range: 12.7 shows as 12, 200 as 128.
    // The element keeps its own value, as the slider is not connected yet.
    mp_Shininess->setValue(int(mp_Element->getShininess()));
    advanced->addWidget(labelledRow(tr("Shininess"), mp_Shininess));
    layout->addWidget(mp_AdvancedColoring);
    layout->addSpacing(10);

    mp_AverageEdgeLength = new QLabel;
    mp_AverageEdgeLength->setObjectName(QStringLiteral("averageEdgeLength"));
    // The spin box does not exist yet, so the starting sample size is passed directly instead of
    // being read from it.
    updateAverageEdgeLength(100);
    layout->addWidget(labelledRow(tr("Avg. edge length:"), mp_AverageEdgeLength));
    const int faces = mp_MeshModel ? mp_MeshModel->m_LoadedMesh.FN() : 0;
    const int vertices = mp_MeshModel ? mp_MeshModel->m_LoadedMesh.VN() : 0;
    mp_FacesToTest = new QSpinBox;
    mp_FacesToTest->setObjectName(QStringLiteral("facesToTest"));
    // The lower bound of 1 keeps the range valid for an empty or missing mesh. The 100 set below
    // is clamped to the range: a mesh of 40 faces starts at 40, one without faces at 1.
    mp_FacesToTest->setRange(1, qMax(1, faces));
    mp_FacesToTest->setValue(100);
    layout->addWidget(labelledRow(tr("# faces to test:"), mp_FacesToTest));
    layout->addSpacing(10);
    mp_VertexCount = new QLabel(QString::number(vertices));
    mp_VertexCount->setObjectName(QStringLiteral("vertexCount"));
    layout->addWidget(labelledRow(tr("# vertices:"), mp_VertexCount));
    mp_FaceCount = new QLabel(QString::number(faces));
    mp_FaceCount->setObjectName(QStringLiteral("faceCount"));
    layout->addWidget(labelledRow(tr("# faces:"), mp_FaceCount));
    // The labels were filled from the loaded mesh; this switches them to the "x of y" form if a
    // variable mesh is already active.
    updateCounts();
    layout->addStretch();

    connect(mp_Wireframe, &QCheckBox::toggled, this, &VCGModelGUI::showWireframe);
    connect(mp_AlphaSlider, &QSlider::valueChanged, this, &VCGModelGUI::alphaChanged);
    connect(mp_ModelColor, &QColorFrame::colorSelected, this, &VCGModelGUI::modelColorChanged);
    connect(mp_AmbientColor, &QColorFrame::colorSelected, this, &VCGModelGUI::ambientColorChanged);
    connect(mp_DiffuseColor, &QColorFrame::colorSelected, this, &VCGModelGUI::diffuseColorChanged);
    connect(mp_SpecularColor, &QColorFrame::colorSelected, this, &VCGModelGUI::specularColorChanged);
    connect(mp_Shininess, &QSlider::valueChanged, this, &VCGModelGUI::shininessChanged);
    connect(mp_AdvancedColoring, &QGroupBox::toggled, this, &VCGModelGUI::advancedColoringChanged);
    // In Qt 5 QSpinBox::valueChanged also has a QString overload, so the int one has to be named.
    connect(mp_FacesToTest, QOverload<int>::of(&QSpinBox::valueChanged), this, &VCGModelGUI::facesToTestChanged);

    // The dock takes ownership of the content and so of the controls in it, which is why the
    // destructor deletes only the dock.
    mp_Dock->setWidget(content);
}

QWidget *VCGModelGUI::getWidget() const
{
    return mp_Dock.data();
}

bool VCGModelGUI::event(QEvent *event)
{
    if (event->type() == g_UpdateEventType) {
        // The event carries no values. A refresh reads whatever the element holds when it runs, so
        // several queued events end in the same state as the last one.
        updateControls();
        return true;
    }
    return QObject::event(event);
}

void VCGModelGUI::updateCounts()
{
    // Without a mesh the labels keep the "0" that build() gave them.
    if (!mp_MeshModel || !mp_FaceCount || !mp_VertexCount)
        return;
    const int faces = mp_MeshModel->m_LoadedMesh.FN();
    const int vertices = mp_MeshModel->m_LoadedMesh.VN();
    int shownFaces = faces;
    int shownVertices = vertices;
    bool reduced = false;
    {
        // One lock covers both the test and the reads through m_VariableMesh, so a thread that
        // replaces the mesh under the same mutex cannot do so in between. The numbers are copied
        // out, and the labels are set after the lock is released.
        QMutexLocker lock(&mp_MeshModel->m_VariableMeshMutex);
        if (mp_MeshModel->isVariableMeshActive() && mp_MeshModel->m_VariableMesh) {
            shownFaces = mp_MeshModel->m_VariableMesh->FN();
            shownVertices = mp_MeshModel->m_VariableMesh->VN();
            reduced = true;
        }
    }
    mp_FaceCount->setText(reduced ? tr("%1 of %2").arg(shownFaces).arg(faces) : QString::number(faces));
    mp_VertexCount->setText(reduced ? tr("%1 of %2").arg(shownVertices).arg(vertices) : QString::number(vertices));
}

void VCGModelGUI::showWireframe(bool enabled)
{
    mp_Element->setWireframeEnabled(enabled);
}

// Reverses the mapping used in build(): slider 0 gives opacity 1, slider 100 gives opacity 0.
void VCGModelGUI::alphaChanged(int value)
{
    // The product in single precision: 30 gives an opacity of 0.7000000178813934.
    mp_Element->setOpacity(1.0 - double(float(value) * 0.01f));
}

void VCGModelGUI::modelColorChanged(const QColor &color)
{
    mp_Element->setModelColor(color);
}

void VCGModelGUI::ambientColorChanged(const QColor &color)
{
    mp_Element->setAmbientColor(color);
}

void VCGModelGUI::diffuseColorChanged(const QColor &color)
{
    mp_Element->setDiffuseColor(color);
}

void VCGModelGUI::specularColorChanged(const QColor &color)
{
    mp_Element->setSpecularColor(color);
}

void VCGModelGUI::shininessChanged(int value)
{
    mp_Element->setShininess(double(value));
}

void VCGModelGUI::advancedColoringChanged(bool enabled)
{
    mp_Element->enableAdvancedColoring(enabled);
}

void VCGModelGUI::facesToTestChanged(int value)
{
    updateAverageEdgeLength(value);
}

void VCGModelGUI::updateAverageEdgeLength(int faces)
{
    // The dock is tested because the label pointer is a plain one: it is not cleared when the dock
    // is deleted and takes the label with it.
    if (!mp_Dock || !mp_AverageEdgeLength)
        return;
    // The lower bound matters for the conversion: -1 would become 4294967295 as an unsigned int.
    mp_AverageEdgeLength->setText(measuredLengthText(mp_Element->getAverageEdgeLength(unsigned(qMax(0, faces)))));
}

void VCGModelGUI::updateControls()
{
    m_Calls.run([this] {
        // Tested inside the function, when it actually runs. A null dock means the controls are
        // gone; a null observer means elementBeforeDeleted() has run, so the element must not be
        // read any more.
        if (!mp_Dock || !mp_PropertyObserver)
            return;
        // A refresh shows the element's values; it must not call the setters again.
        const QSignalBlocker wireframe(mp_Wireframe);
        // setChecked() and setValue() emit their signals when the value changes. For shininess
        // this would even alter the element: with 12.7 stored, the slider would move to 12 and
        // shininessChanged() would write 12 back. The blockers hold until the function returns.
        const QSignalBlocker advanced(mp_AdvancedColoring);
        const QSignalBlocker shininess(mp_Shininess);
        mp_Wireframe->setObjectName(QStringLiteral("wireframe"));
    mp_Wireframe->setChecked(mp_Element->isWireframeEnabled());
        mp_ModelColor->setColor(mp_Element->getModelColor());
        mp_AdvancedColoring->setChecked(mp_Element->isAdvancedColoringEnabled());
        mp_AmbientColor->setColor(mp_Element->getAmbientColor());
        mp_DiffuseColor->setColor(mp_Element->getDiffuseColor());
        mp_SpecularColor->setColor(mp_Element->getSpecularColor());
        mp_Shininess->setValue(int(mp_Element->getShininess()));
        updateCounts();
    });
}

// The sample size is taken from the spin box, so the number the user chose stays in force when the
// length is worked out again.
void VCGModelGUI::measuringChanged(const qel::main::Event *)
{
    // Fired on any thread; the label is read and written on the application thread.
    m_Calls.run([this] {
        if (mp_FacesToTest)
            updateAverageEdgeLength(mp_FacesToTest->value());
    });
}

// The observer is detached before it is deleted, so the element cannot notify a freed object. The
// null left behind makes a second call return at once and tells updateControls() and the
// destructor to leave the element alone.
void VCGModelGUI::elementBeforeDeleted(const qel::main::Event *)
{
    if (!mp_PropertyObserver)
        return;
    mp_Element->detachObserver(mp_PropertyObserver);
    delete mp_PropertyObserver;
    mp_PropertyObserver = nullptr;
}

} // namespace gui
} // namespace qel
