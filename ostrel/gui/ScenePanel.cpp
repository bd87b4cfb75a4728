/*
 * Keeps the camera of a scene view, draws the scene through it and follows changes of scene, focus
 * and settings. setScene ties a scene to a drawer, the observer and the redraw event;
 * notifications then set m_NeedsInit or queue work to the GUI thread, and glPaint does the GL work
 * on the next frame. mp_Mutex guards m_NeedsInit between notifying threads and painting. The zoom
 * is kept apart from the camera matrix, in m_Scale.
 */
#include "ostrel/gui/ScenePanel.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/GlobalEvents.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/render/PixelOverlay.h"
#include "ostrel/render/SceneDrawer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"

#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <GL/gl.h>
#include <GL/glu.h>

namespace qel {
namespace gui {

using qel::scene::Scene;
using qel::scene::SceneDrawer;
using qel::scene::SceneElement;

// May run on a thread without a GL context, so it leaves a flag for glPaint instead of
// initialising elements. Changes without STRUCTURE_CHANGED, or from an object that is not a Scene,
// only request a repaint.
void ScenePanel::SceneObserver::update(qel::util::VyrObservedClass *observed, void *)
{
    QMutexLocker lock(mp_Panel->mp_Mutex);
    const auto *scene = dynamic_cast<Scene *>(observed);
    if (scene && (scene->getChangeCause() & Scene::STRUCTURE_CHANGED))
        mp_Panel->m_NeedsInit = true;
    mp_Panel->requestRepaint();
}

// The delegated constructor has run init() before setScene is called, so the mutex and observer it
// uses exist.
ScenePanel::ScenePanel(const SceneHandle &scene, QWidget *parent) : ScenePanel(parent)
{
    setScene(scene);
}

ScenePanel::ScenePanel(QWidget *parent) : LockableGLWidget(Viewer::getInstance()->getGLContext(), parent)
{
    init();
}

void ScenePanel::init()
{
    mp_Mutex = new QRecursiveMutex();
    mp_Observer = new SceneObserver(this);
    m_Transform.setIdentity();
    m_Scale = 1.0;
    m_OldScale = 1.0;
    m_AxisMask = X | Y | Z;
    m_TransformMode = SCREEN;
    m_PressX = m_PressY = -1;
    settingsUpdate();
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_FOCUSED, this, &ScenePanel::elementFocused);
    events->registerEventFunction(qel::events::global::SETTINGS_CHANGED, this, &ScenePanel::settingsUpdate);
    setFocusPolicy(Qt::ClickFocus);
}

// Order matters: events are unregistered first so that no handler meets a half-destroyed panel,
// the observer is detached before it is deleted, and the mutex goes last because
// SceneObserver::update locks it.
ScenePanel::~ScenePanel()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    if (m_Scene)
        m_Scene->detachObserver(mp_Observer);
    m_Scene = nullptr;
    delete mp_Observer;
    mp_Observer = nullptr;
    mp_FocusedElement = nullptr;
    delete mp_Drawer;
    mp_Drawer = nullptr;
    delete mp_Mutex;
    mp_Mutex = nullptr;
}

// Unhooks the old scene before taking the new one: the redraw event was registered for the old
// scene's pointer, so it is removed while m_Scene still holds it. A null scene leaves no drawer
// and no focus, and glPaint then returns at once.
void ScenePanel::setScene(const SceneHandle &scene)
{
    auto *events = qel::main::EventManager::getInstance();
    if (m_Scene) {
        m_Scene->detachObserver(mp_Observer);
        events->unregisterEventFunction(qel::events::scene::SCENE_REDRAW, this, m_Scene.get());
        m_Scene = nullptr;
    }
    delete mp_Drawer;
    mp_Drawer = nullptr;
    mp_FocusedElement = nullptr;
    m_HasFocus = false;
    m_Scene = scene;
    if (!m_Scene)
        return;
    mp_Drawer = new SceneDrawer(m_Scene);
    m_Scene->attachObserver(mp_Observer);
    {
        // The observer is already attached, so another thread may be writing the flag right now.
        // Setting it makes the next glPaint initialise the elements the scene already has.
        QMutexLocker lock(mp_Mutex);
        m_NeedsInit = true;
    }
    setFocusElement(m_Scene->getFocusedNode().get());
    events->registerEventFunction(qel::events::scene::SCENE_REDRAW, this, &ScenePanel::sceneRedraw, m_Scene.get());
}

ScenePanel::SceneHandle ScenePanel::getScene() const
{
    return m_Scene;
}

SceneElement *ScenePanel::getFocusedElement() const
{
    return mp_FocusedElement.get();
}

void ScenePanel::requestRepaint()
{
    // update() must run on the GUI thread; a queued call is dropped with the panel.
    QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
}

void ScenePanel::sceneRedraw(qel::main::Event *event)
{
    if (event && event->getSender() == m_Scene.get())
        requestRepaint();
}

void ScenePanel::elementFocused(qel::main::Event *event)
{
    // The cast is unchecked, so the event's data must point to a SceneElement; a missing event or
    // null data clears the focus.
    SceneElement *element = event ? static_cast<SceneElement *>(event->getData()) : nullptr;
    if (QThread::currentThread() == thread()) {
        setFocusElement(element);
        return;
    }
    // Focus changes arrive on whichever thread changed the scene (a command thread as
    // often as not), while painting and the mouse read the focus on the GUI thread: the
    // change is handed over in order, and the handle keeps the element alive until then.
    const SceneElement::Handle handle(element);
    QMetaObject::invokeMethod(
        this, [this, handle] { setFocusElement(handle.get()); }, Qt::QueuedConnection);
}

void ScenePanel::setFocusElement(SceneElement *element)
{
    // An element that is not both focusable and transformable counts as no focus, so the input
    // code need not test this again before moving it.
    if (element != nullptr && element->isFocusable() && element->isTransformable()) {
        mp_FocusedElement = element;
        m_HasFocus = true;
    } else {
        mp_FocusedElement = nullptr;
        m_HasFocus = false;
    }
}

// Speeds are percentages, divided by 100 where they are used: 50 makes a 10 pixel middle drag
// shift the camera by 15 instead of 30. Text that is no integer reads as 0 and stops that kind of
// move.
void ScenePanel::settingsUpdate(qel::main::Event *)
{
    QSettings *settings = qel::main::Overseer::getInstance()->getQSettings();
    m_WheelSpeed = settings->value(QStringLiteral("settings/wheelspeed"), 100).toInt();
    m_LeftRightSpeed = settings->value(QStringLiteral("settings/leftrightspeed"), 100).toInt();
    m_RightSpeed = settings->value(QStringLiteral("settings/rightspeed"), 100).toInt();
    m_MiddleSpeed = settings->value(QStringLiteral("settings/midspeed"), 100).toInt();
}

void ScenePanel::shiftElementTransformMode()
{
    switch (m_TransformMode) {
    case SCREEN:
        m_TransformMode = GLOBAL;
        QEL_LOG(qel::log::Notice, "Scene", "Transformmode: GLOBAL");
        break;
    case GLOBAL:
        m_TransformMode = LOCAL;
        QEL_LOG(qel::log::Notice, "Scene", "Transformmode: LOCAL");
        break;
    case LOCAL:
        m_TransformMode = SCREEN;
        QEL_LOG(qel::log::Notice, "Scene", "Transformmode: SCREEN");
        break;
    default:
        QEL_LOG(qel::log::Error, "Scene", "Unknown element transform mode");
        break;
    }
    update();
}

void ScenePanel::toggleAxis(AXIS axis)
{
    // XOR flips one bit: from 7, all axes, toggling Y gives 5, which leaves X and Z; toggling it
    // again gives 7.
    m_AxisMask ^= int(axis);
    update();
}

// Camera ---------------------------------------------------------------------------------

ScenePanel::Matrix ScenePanel::getScaledTransformMatrix() const
{
    Matrix s = Matrix::identity();
    s(0, 0) = s(1, 1) = s(2, 2) = m_Scale;
    return m_Transform * s;
}

void ScenePanel::resetTransform()
{
    m_Transform.setIdentity();
    m_Scale = 1.0;
}

void ScenePanel::setRotation(const qel::math::Quaternion<double> &q)
{
    const Matrix r = q.toMatrix();
    // Rotation fills the first 12 entries; the rest are skipped so that the camera keeps its
    // shift.
    for (int i = 0; i < 12; ++i)
        m_Transform.data()[i] = r.data()[i];
    update();
}

// Depth becomes zoom: the scale is 2 - z / ZOBJECTCENTER, so 1 at the centre and 1.5 at half of
// it, where x = 10 makes entry 12 equal 15. It is set first because both shifts use the new value.
void ScenePanel::setTranslation(double x, double y, double z)
{
    m_Scale = 1.0 - (z / SceneDrawer::ZOBJECTCENTER - 1.0);
    m_Transform.data()[12] = m_Scale * x;
    m_Transform.data()[13] = m_Scale * y;
}

// Persistence ----------------------------------------------------------------------------

void ScenePanel::saveTo(QXmlStreamWriter *writer)
{
    writer->writeStartElement(QStringLiteral("transform"));
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            writer->writeStartElement(QStringLiteral("entry"));
            writer->writeAttribute(QStringLiteral("col"), QString::number(col, 'g', 16));
            writer->writeAttribute(QStringLiteral("row"), QString::number(row, 'g', 16));
            writer->writeCharacters(QString::number(m_Transform(row, col), 'g', 16));
            writer->writeEndElement();
        }
    }
    writer->writeEndElement();
    writer->writeTextElement(QStringLiteral("scale"), QString::number(m_Scale, 'g', 16));
    writer->writeTextElement(QStringLiteral("oldscale"), QString::number(m_OldScale, 'g', 16));
}

void ScenePanel::loadFrom(QXmlStreamReader *reader)
{
    // Entries gather in a local identity matrix, so missing ones keep the identity value and
    // indices outside 0 to 3 are dropped. The scales, in contrast, are taken over as soon as they
    // are met.
    Matrix read = Matrix::identity();
    while (!reader->atEnd()) {
        const QXmlStreamReader::TokenType token = reader->readNext();
        if (token == QXmlStreamReader::EndElement && reader->name() == QLatin1String("window"))
            break;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader->name() == QLatin1String("entry")) {
            const int col = reader->attributes().value(QStringLiteral("col")).toInt();
            const int row = reader->attributes().value(QStringLiteral("row")).toInt();
            const double value = reader->readElementText().toDouble();
            if (col >= 0 && col < 4 && row >= 0 && row < 4)
                read(row, col) = value;
        } else if (reader->name() == QLatin1String("scale")) {
            m_Scale = reader->readElementText().toDouble();
        } else if (reader->name() == QLatin1String("oldscale")) {
            m_OldScale = reader->readElementText().toDouble();
        }
    }
    m_Transform = read;
}

// Painting -------------------------------------------------------------------------------

void ScenePanel::glInit()
{
    if (mp_Drawer)
        mp_Drawer->initialize();
}

void ScenePanel::glResize(int width, int height)
{
    if (mp_Drawer) {
        // The widget's framebuffer has device pixels; Qt hands logical sizes.
        const qreal ratio = devicePixelRatioF();
        mp_Drawer->resize(int(width * ratio), int(height * ratio));
    }
}

void ScenePanel::glPaint()
{
    if (!m_Scene || mp_Drawer == nullptr)
        return;
    const QColor &background = mp_Drawer->getBackgroundColor();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(GLclampf(background.redF()), GLclampf(background.greenF()), GLclampf(background.blueF()), 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A height of 0 gives no usable aspect ratio, so 1 is used; 800 by 400 gives 2.
    gluPerspective(45.0, height() == 0 ? 1.0 : double(width()) / double(height()), SceneDrawer::ZNEAR,
                   SceneDrawer::ZFAR);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHT0);

    // The root check comes first, so this return never leaves the scene locked. The scene lock is
    // only tried, and before mp_Mutex: a thread that holds the scene and waits for mp_Mutex in the
    // observer cannot deadlock with painting.
    if (!m_Scene->getRootNode() || !m_Scene->tryLock())
        return;
    {
        QMutexLocker lock(mp_Mutex);
        if (m_NeedsInit) {
            // Done here because the GL context is current. The flag is cleared under the same
            // lock, so a structure change reported by another thread sets it afterwards and is
            // handled in the next frame.
            for (const SceneElement::Handle &element : m_Scene->getElementList())
                if (element)
                    element->initialize();
            m_NeedsInit = false;
        }
        mp_Drawer->glDraw(m_Scene->getRootNode().get(), mp_FocusedElement.get(), m_Transform, m_Scale,
                          SceneDrawer::DRAW_ALL, m_AxisMask);
        drawModeOverlay();
    }
    m_Scene->unlock();
}

// Shows the transform mode by the colour of a small square: yellow for GLOBAL, magenta for LOCAL,
// cyan for SCREEN. Pushing and popping the attributes keeps these settings out of later drawing.
void ScenePanel::drawModeOverlay()
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LINE_SMOOTH);
    qel::scene::drawInPixels([this] {
        glTranslated(5, 5, -90);
        switch (m_TransformMode) {
        case GLOBAL:
            glColor3d(1, 1, 0);
            break;
        case LOCAL:
            glColor3d(1, 0, 1);
            break;
        default:
            glColor3d(0, 1, 1);
            break;
        }
        qel::scene::drawFilledSquare(5.0);
    });
    glDisable(GL_DEPTH_TEST);
    glPopAttrib();
}

} // namespace gui
} // namespace qel
