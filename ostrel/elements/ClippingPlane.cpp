/*
 * Clips with one GL clip plane what is drawn after it, and can fill the cut through the meshes
 * below it with a flat coloured cap. draw() sets the plane up through drawGL(); with colouring on,
 * glDrawClippedPlane() then runs a stencil count for each mesh from collectModels() and paints a
 * quad where the count is not zero. A plane with a negative slot number neither clips nor caps.
 * The panel is built on first request, filled from the same collection, and kept current by the
 * child added and removed events.
 */
#include "ostrel/elements/ClippingPlane.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/gui/panels/ClippingPlaneGUI.h"
#include "ostrel/render/PlaneGrid.h"
#include "ostrel/scene/SceneEvents.h"
#include "ostrel/elements/SceneVCGModel.h"

#include <QColor>
#include "ostrel/scene/SceneElementFactory.h"

#include <QObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <GL/gl.h>

#include <typeinfo>

namespace qel {
namespace scene {

namespace {
const QString MeshTypeName = QStringLiteral("SceneVCGModel");

/// The colour a mesh element wants for its cut surfaces; invalid for other elements.
QColor clippingColorOf(const SceneElement *element)
{
    const auto *model = dynamic_cast<const SceneVCGModel *>(element);
    return model ? model->getClippingColor() : QColor();
}

// Goes by an exact match of the type name, so a class derived from SceneVCGModel counts only if it
// reports that same name.
bool isMeshElement(const SceneElement *element)
{
    return element && element->getTypeName() == MeshTypeName;
}

void multiplyTransform(const SceneElement *element)
{
    glMultMatrixd(element->getTransformMatrix()->data());
}
} // namespace

const QString ClippingPlane::TypeName = QStringLiteral("ClippingPlane");

namespace {
// Has to stay below TypeName: globals in one source file are initialised in order of definition,
// so the name exists when it is registered.
const SceneElementFactory::Register registration(ClippingPlane::TypeName, &ClippingPlane::createElement);
}

ClippingPlane::ClippingPlane() : SceneElement(QObject::tr("ClippingPlane"))
{
    m_ViewOrientationEnabled = false;
    m_IsAParentNode = true;
    m_IsModifier = true;
    m_Serializable = true;
    m_HasCustomGUI = true;

    auto *manager = qel::main::EventManager::getInstance();
    manager->registerEventFunction(qel::events::scene::SCENE_ELEMENT_CHILD_ADDED, this, &ClippingPlane::modelAdded);
    manager->registerEventFunction(qel::events::scene::SCENE_ELEMENT_CHILD_REMOVED, this, &ClippingPlane::modelRemoved);
}

ClippingPlane::~ClippingPlane()
{
    if (mp_Panel)
        mp_Panel->deleteLater();
    // Without this the manager would keep handlers bound to a destroyed object.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

bool ClippingPlane::occupiesSlot() const
{
    // typeid compares the exact class, so an object of a derived class answers false here although
    // it inherits the slot number.
    return typeid(*this) == typeid(ClippingPlane);
}

SceneElement *ClippingPlane::createElement()
{
    return new ClippingPlane();
}

void ClippingPlane::enableColoring(bool enable)
{
    if (enable == m_ColoringEnabled)
        return;
    m_ColoringEnabled = enable;
    setChanged(PROPERTY);
}

void ClippingPlane::draw()
{
    glPushMatrix();
    multiplyTransform(this);
    drawGL();
    glPopMatrix();
    // Comes after glPopMatrix() because glDrawClippedPlane() applies this plane's matrix itself;
    // inside the pair it would be applied twice.
    if (m_ColoringEnabled)
        glDrawClippedPlane();
}

void ClippingPlane::drawGL()
{
    if (getPlaneNumber() < 0) {
        QEL_LOG(qel::log::Warning, "Scene", "Plane number not set!");
        return;
    }
    // Hiding the element drops only the grid; the clipping stays in force.
    if (isVisible()) {
        const float grid[3] = {0.9f, 0.0f, 0.0f};
        const float normal[3] = {1.0f, 0.0f, 0.0f};
        glDrawPlaneGrid(grid, normal);
    }
    // GL transforms the equation by the modelview matrix current at the glClipPlane() call, so the
    // plane's matrix must be loaded here. A point stays when its local z is at least 0: z = 2
    // gives 2 and is kept, z = -2 gives -2 and is cut. The plane is still enabled on return, since
    // glPopMatrix() does not undo that.
    const GLdouble equation[4] = {0.0, 0.0, 1.0, 0.0};
    glEnable(GL_CLIP_PLANE0 + getPlaneNumber());
    glClipPlane(GL_CLIP_PLANE0 + getPlaneNumber(), equation);
}

// Relies on closed meshes: a view ray crosses as many back faces as front faces, so the two passes
// cancel to 0. Where the cut removes a front face its back face is left over, 1 - 0 = 1, and the
// cap is painted there.
void ClippingPlane::glDrawClippedPlane()
{
    if (getPlaneNumber() < 0)
        return;
    for (const Handle &model : collectModels(this)) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glEnable(GL_CULL_FACE);
        glEnable(GL_STENCIL_TEST);
        // The count starts from 0 for each model, or remains of the previous one would be capped
        // in this one's colour.
        glClear(GL_STENCIL_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glStencilFunc(GL_ALWAYS, 0, 0);
        glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        glCullFace(GL_FRONT);
        glDrawClippedElement(model.get());

        // Back faces are counted up before front faces are counted down because GL_DECR stops at
        // 0. In the other order an uncut spot would go 0, 0, 1 and get a cap.
        glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
        glCullFace(GL_BACK);
        glDrawClippedElement(model.get());

        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        // The quad lies in this very plane, so the plane must not clip it; other enabled planes
        // still trim it. glPopAttrib() switches the clipping back on.
        glDisable(GL_CLIP_PLANE0 + getPlaneNumber());
        glStencilFunc(GL_NOTEQUAL, 0, ~0u);

        glPushMatrix();
        multiplyTransform(this);
        glEnable(GL_COLOR_MATERIAL);
        QColor color = clippingColorOf(model.get());
        if (!color.isValid()) {
            QEL_LOG(qel::log::Warning, "Scene", "Invalid clipping color of model %s",
                    model->getName().toLocal8Bit().constData());
            color = QColor(255, 0, 0, 255);
        }
        glColor3f(float(color.redF()), float(color.greenF()), float(color.blueF()));
        glBegin(GL_QUADS);
        glVertex3f(10000.0f, -10000.0f, 0.0f);
        glVertex3f(-10000.0f, -10000.0f, 0.0f);
        glVertex3f(-10000.0f, 10000.0f, 0.0f);
        glVertex3f(10000.0f, 10000.0f, 0.0f);
        glEnd();
        glPopMatrix();
        glPopAttrib();
    }
}

// Climbs to the root before acting, so planes higher up are set before a mesh further down is
// drawn. Each plane's matrix is needed only during its glClipPlane() call.
void ClippingPlane::glDrawClippedElement(SceneElement *element)
{
    if (!element)
        return;
    glDrawClippedElement(element->getParentSceneElement().get());
    if (auto *plane = dynamic_cast<ClippingPlane *>(element)) {
        if (plane->getPlaneNumber() < 0)
            return;
        const GLdouble equation[4] = {0.0, 0.0, 1.0, 0.0};
        glPushMatrix();
        multiplyTransform(plane);
        glEnable(GL_CLIP_PLANE0 + plane->getPlaneNumber());
        glClipPlane(GL_CLIP_PLANE0 + plane->getPlaneNumber(), equation);
        glPopMatrix();
    } else if (isMeshElement(element)) {
        element->draw();
    }
}

// With a list given, matches are appended to it and the returned list is empty; without one they
// are returned. The recursion passes its list on, so all levels gather in one.
SceneElement::HandleList ClippingPlane::collectModels(const SceneElement *element, HandleList *list)
{
    HandleList own;
    HandleList &result = list ? *list : own;
    if (element) {
        for (const Handle &child : element->getChilds()) {
            if (isMeshElement(child.get()))
                result.push_back(child);
            collectModels(child.get(), &result);
        }
    }
    return list ? HandleList() : own;
}

QWidget *ClippingPlane::createCustomGUI()
{
    // Widgets are made on the application thread.
    QWidget *dock = nullptr;
    qel::util::WorkerDelegate::invokeSync([this, &dock] {
        if (!mp_Panel) {
            mp_Panel = new qel::gui::ClippingPlaneGUI(this);
            // modelAdded() ignores meshes while there is no panel, so those already present are
            // listed here.
            for (const Handle &model : collectModels(this))
                mp_Panel->addModel(dynamic_cast<SceneVCGModel *>(model.get()));
        }
        dock = mp_Panel->getWidget();
    });
    return dock;
}

// The start element itself counts, so a mesh put directly under the plane is found at the first
// step.
bool ClippingPlane::isAncestorOf(const SceneElement *start) const
{
    for (const SceneElement *walk = start; walk; walk = walk->getParentSceneElement().get())
        if (walk == this)
            return true;
    return false;
}

void ClippingPlane::modelAdded(qel::main::Event *event)
{
    // The panel lists the mesh elements below the plane; it exists only once opened.
    const auto *child = static_cast<const SceneElement *>(event->getData());
    const auto *parent = static_cast<const SceneElement *>(event->getSender());
    if (!mp_Panel || !isMeshElement(child) || !parent || !isAncestorOf(parent))
        return;
    mp_Panel->addModel(const_cast<SceneVCGModel *>(dynamic_cast<const SceneVCGModel *>(child)));
}

void ClippingPlane::modelRemoved(qel::main::Event *event)
{
    const auto *child = static_cast<const SceneElement *>(event->getData());
    const auto *parent = static_cast<const SceneElement *>(event->getSender());
    if (!mp_Panel || !isMeshElement(child) || !parent || !isAncestorOf(parent))
        return;
    mp_Panel->removeModel(const_cast<SceneVCGModel *>(dynamic_cast<const SceneVCGModel *>(child)));
}

void ClippingPlane::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &cancel)
{
    SceneElement::saveTo(writer, archive, cancel);
    writer->writeTextElement(QStringLiteral("coloringEnabled"), m_ColoringEnabled ? QStringLiteral("1") : QStringLiteral("0"));
}

void ClippingPlane::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    if (reader->name() == QLatin1String("coloringEnabled")) {
        bool ok = false;
        const long long value = reader->readElementText().trimmed().toLongLong(&ok, 10);
        // "1" switches colouring on; "0" or text that is not a whole number leaves it off.
        m_ColoringEnabled = ok && value != 0;
    }
}

} // namespace scene
} // namespace qel
