/*
 * Shows a dock window in which the overlay colour of one model can be viewed and changed per time
 * step, and its overlay switched on or off. Opening it binds the focused scene element; after
 * that, the element's result store is looked up again at each use instead of being kept. Slider
 * and spin box mirror each other, and the slider's value picks the step whose colour is shown or
 * written. Events about added or deleted time steps adjust the range of both, through m_Calls, and
 * do nothing while no dock exists.
 */
#include "kestovar/gui/ModelTimestepColorGui.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/QColorFrame.h"
#include "kestovar/CollisionEvents.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace qel {
namespace gui {
namespace collision {

using qel::collision::CollisionGroups;
using qel::collision::Handler;
namespace collisionevents = qel::events::collision;

// The map is borrowed and must outlive this object, since the destructor looks up and erases its
// own entry there.
ModelTimestepColorGui::ModelTimestepColorGui(ModelTimestepColorMap *map) : QObject(nullptr), mp_Map(map)
{
    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(collisionevents::COLLISION_TIMET_CHANGED, this, &ModelTimestepColorGui::timeTChanged);
    events->registerEventFunction(collisionevents::TIMESTEP_DELETED, this, &ModelTimestepColorGui::timeStepsDeleted);
    events->registerEventFunction(collisionevents::ALLTIMESTEPS_DELETED, this,
                                  &ModelTimestepColorGui::allTimeStepsDeleted);
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENT_REMOVED, this,
                                  &ModelTimestepColorGui::elementRemoved);
}

ModelTimestepColorGui::~ModelTimestepColorGui()
{
    // Handlers are unregistered before m_Calls is ended, so that no event can hand it new work
    // afterwards.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    m_Calls.end();
    bool found = false;
    // The key is not stored here, so the entry is found by its pointer. The loop must stop after
    // erase, which invalidates the iterator.
    for (auto it = mp_Map->begin(); it != mp_Map->end(); ++it)
        if (it->second == this) {
            mp_Map->erase(it);
            found = true;
            break;
        }
    if (found) {
        if (mp_Dock)
            mp_Dock->deleteLater();
    } else {
        QEL_LOG(qel::log::Error, "Collision", "Could not deregister overlay color dockwidget");
    }
    m_Model = qel::collision::ElementHandle();
}

QDockWidget *ModelTimestepColorGui::getDock() const
{
    return mp_Dock.data();
}

// Null when no model was bound yet or when the lookup throws; callers test for it each time.
CollisionGroups *ModelTimestepColorGui::groups() const
{
    if (!m_Model)
        return nullptr;
    try {
        return Handler::getInstance()->getCollisionGroup(m_Model.get());
    } catch (const qel::Exception &) {
        return nullptr;
    }
}

// Index of the last step, taken from the first model's store: 5 times give 4. No results, a null
// first store or a count of zero all give -1.
int ModelTimestepColorGui::lastTimeStep()
{
    qel::collision::CollisionGroupsMap *results = Handler::getInstance()->getCollisionGroups();
    if (results->empty() || !results->begin()->second)
        return -1;
    return int(results->begin()->second->getCollisionTimes()) - 1;
}

void ModelTimestepColorGui::openDockWidget(QAction *, qel::main::CommandGUIDescriptor *)
{
    // An existing dock is only shown again and keeps its model, whatever has the focus now.
    if (mp_Dock) {
        mp_Dock->show();
        return;
    }
    const qel::scene::SceneElement::Handle focused = qel::scene::GlobalScene::get()->getFocusedNode();
    if (!focused)
        return;
    // Must be set before groups() is called below, which looks the store up by this handle.
    m_Model = focused;
    mp_Dock = createPanelDock(m_Model->getName() + QStringLiteral(" overlay color"), Qt::TopDockWidgetArea);
    const int last = lastTimeStep();

    auto *content = new QWidget;
    auto *layout = new QBoxLayout(QBoxLayout::TopToBottom, content);
    auto *first = new QHBoxLayout;
    first->addWidget(new QLabel(tr("Timestep color"), content));
    QColor start(0, 0, 255, 1);
    if (last >= 0)
        if (CollisionGroups *store = groups())
            start = store->getOverlayColorTimeT(size_t(last));
    mp_Swatch = new QColorFrame(start, content);
    first->addWidget(mp_Swatch);
    layout->addLayout(first);
    auto *second = new QHBoxLayout;
    second->addWidget(new QLabel(tr("Timestep"), content));
    mp_Slider = new QSlider(Qt::Horizontal, content);
    mp_Slider->setRange(0, last < 0 ? 0 : last);
    mp_Slider->setValue(0);
    mp_Spin = new QSpinBox(content);
    mp_Spin->setRange(0, last < 0 ? 0 : last);
    mp_Switch = new QCheckBox(QStringLiteral("activate overlay color"), content);
    second->addWidget(mp_Slider);
    second->addWidget(mp_Spin);
    second->addWidget(mp_Switch);
    layout->addLayout(second);
    // The two-way link ends by itself because setValue emits nothing for an unchanged value:
    // slider to 3 sets the spin box to 3, whose signal finds the slider already there. Typing in
    // the spin box thus also updates the swatch, by way of the slider.
    connect(mp_Slider, &QSlider::valueChanged, mp_Spin, &QSpinBox::setValue, Qt::DirectConnection);
    connect(mp_Spin, QOverload<int>::of(&QSpinBox::valueChanged), mp_Slider, &QSlider::setValue, Qt::DirectConnection);
    connect(mp_Slider, &QSlider::valueChanged, this, &ModelTimestepColorGui::setTimestepColor, Qt::DirectConnection);
    connect(mp_Swatch, &QColorFrame::colorSelected, this, &ModelTimestepColorGui::colorSelected, Qt::DirectConnection);
    connect(mp_Switch, &QCheckBox::stateChanged, this, &ModelTimestepColorGui::stateChanged, Qt::DirectConnection);
    if (last < 0) {
        mp_Slider->setEnabled(false);
        mp_Spin->setEnabled(false);
    }
    mp_Dock->setWidget(content);
    mp_Dock->show();
}

void ModelTimestepColorGui::close()
{
    if (mp_Dock) {
        mp_Dock->deleteLater();
        mp_Dock = nullptr;
    }
}

// A step without a stored colour leaves the swatch as it was.
void ModelTimestepColorGui::setTimestepColor(int t)
{
    CollisionGroups *store = groups();
    if (store && t >= 0 && size_t(t) < store->getOverlayColorCount())
        mp_Swatch->setColor(store->getOverlayColorTimeT(size_t(t)));
}

void ModelTimestepColorGui::colorSelected(QColor color, void *)
{
    if (CollisionGroups *store = groups())
        store->setOverlayColorTimeT(size_t(mp_Slider->value()), color);
}

void ModelTimestepColorGui::stateChanged(int)
{
    bool on = mp_Switch->isChecked();
    if (CollisionGroups *store = groups())
        store->setUseOverlayColor(on);
    // Fired even without a store. The data points to a local variable, so receivers must copy the
    // value before this returns.
    qel::main::EventManager::getInstance()->fireEvent(collisionevents::COLLISION_OVERLAY_CHANGED, &on, this);
}

void ModelTimestepColorGui::timeTChanged(qel::main::Event *event)
{
    if (event->getSender() == this || !event->getData())
        return;
    // Copied out here so that the deferred work does not touch the event's data.
    const int t = int(*static_cast<const unsigned long long *>(event->getData()));
    m_Calls.run([this, t] {
        // The range only grows here: with a maximum of 4, step 3 is ignored and 6 extends it. An
        // equal step passes, so that step 0 can enable the controls of an empty window.
        if (!mp_Dock || t < mp_Slider->maximum())
            return;
        // Raising the maximum leaves the slider at 0 and emits no valueChanged, so the first
        // step's colour is fetched directly.
        if (mp_Slider->maximum() == 0)
            setTimestepColor(0);
        mp_Slider->setEnabled(true);
        mp_Spin->setEnabled(true);
        mp_Slider->setMaximum(t);
        mp_Spin->setMaximum(t);
    });
}

void ModelTimestepColorGui::timeStepsDeleted(qel::main::Event *)
{
    m_Calls.run([this] {
        if (!mp_Dock)
            return;
        const int last = lastTimeStep();
        if (last < 0) {
            mp_Slider->setEnabled(false);
            mp_Spin->setEnabled(false);
        }
        // Lowering the maximum clamps the value: at step 7 with a new last step of 4, the slider
        // moves to 4 and its signal updates spin box and swatch.
        mp_Slider->setMaximum(last < 0 ? 0 : last);
        mp_Spin->setMaximum(last < 0 ? 0 : last);
    });
}

void ModelTimestepColorGui::allTimeStepsDeleted(qel::main::Event *)
{
    m_Calls.run([this] {
        if (!mp_Dock)
            return;
        // Goes back to 0 without reading the results; the controls stay disabled until
        // timeTChanged reports a step.
        mp_Slider->setValue(0);
        mp_Slider->setMaximum(0);
        mp_Spin->setMaximum(0);
        mp_Slider->setEnabled(false);
        mp_Spin->setEnabled(false);
    });
}

void ModelTimestepColorGui::elementRemoved(qel::main::Event *)
{
    // Any removal may take the model or its results: the window goes (deferred).
    m_Calls.run([this] { deleteLater(); });
}

} // namespace collision
} // namespace gui
} // namespace qel
