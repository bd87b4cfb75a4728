/*
 * Shows a group's propagation switch and a box of two number fields per member, and writes edits
 * back into the group's proper-motion map. On a change, members() copies the map where the event
 * fired, and m_Calls carries the copy to showMembers(), which replaces the whole member panel.
 * Edits return through radiusChanged() and steppingChanged() into changeValue(), which finds the
 * map entry by the element stored on the number field. The registered event functions and the
 * queued calls both point at this panel, so the destructor has to end both.
 */
#include "menrith/gui/SceneTrajectoryGroupGUI.h"

#include "kernel/main/events/EventManager.h"
#include "kernel/util/Logger.h"
#include "kernel/util/gui/QFlowLayout.h"
#include "menrith/TrajectoryEvents.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "menrith/gui/ElementVariant.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qel {
namespace gui {
namespace trajectory {

using qel::scene::trajectory::SceneTrajectoryGroup;

namespace {
const char *const Category = "trajectorygui";
// Key of the dynamic property that createMemberPanel() puts on each number field and changeValue()
// reads back; the two must agree, or every edit is ignored with a warning.
const char *const ElementProperty = "sceneelement";
} // namespace

SceneTrajectoryGroupGUI::SceneTrajectoryGroupGUI(SceneTrajectoryGroup *group)
    : QWidget(nullptr), mp_Group(group), mp_PropagationBox(new QCheckBox(tr("Propagate color settings"))),
      mp_MemberArea(new QScrollArea), mp_Dock(createPanelDock(tr("TrajectoryGroup"), 1))
{
    auto *layout = new QVBoxLayout(this);
    mp_PropagationBox->setToolTip(
        tr("If enabled the settings of the first child which is a model will be propagated to the other childs."));
    // Set before the connection below, so showing the group's present state does not write it back
    // to the group.
    mp_PropagationBox->setChecked(mp_Group->isSettingsPropagationEnabled());
    connect(mp_PropagationBox, &QCheckBox::toggled, this, &SceneTrajectoryGroupGUI::enabledPropagation);
    layout->addWidget(mp_PropagationBox);
    mp_MemberArea->setWidgetResizable(true);
    mp_MemberArea->setWidget(createMemberPanel(members()));
    layout->addWidget(mp_MemberArea);
    mp_Dock->setWidget(this);

    auto *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(qel::events::trajectory::PROPERMOTIONMAP_CHANGED, this,
                                  &SceneTrajectoryGroupGUI::updateMembers, mp_Group);
    // Registered without an element, unlike the one above, so a renamed element outside the group
    // rebuilds the boxes too.
    events->registerEventFunction(qel::events::scene::SCENE_ELEMENTS_RENAMED, this,
                                  &SceneTrajectoryGroupGUI::updateMembers);
}

SceneTrajectoryGroupGUI::~SceneTrajectoryGroupGUI()
{
    // Calls queued by updateMembers() capture this, so they are ended before the panel's parts go.
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
}

QWidget *SceneTrajectoryGroupGUI::getMemberPanel() const
{
    return mp_MemberArea->widget();
}

std::vector<SceneTrajectoryGroupGUI::Member> SceneTrajectoryGroupGUI::members() const
{
    std::vector<Member> list;
    for (const auto &entry : mp_Group->getProperMotionMap())
        list.push_back({entry.first.element, entry.first->getName(), entry.second.radius, entry.second.stepping});
    return list;
}

void SceneTrajectoryGroupGUI::updateMembers(const qel::main::Event *)
{
    // Read where the change happened (the group is whole there); shown later.
    const std::vector<Member> current = members();
    m_Calls.run([this, current] { showMembers(current); });
}

void SceneTrajectoryGroupGUI::showMembers(const std::vector<Member> &list)
{
    // The scroll area deletes the panel it held when it gets a new one. A pointer taken earlier
    // from getMemberPanel() is dangling after this line.
    mp_MemberArea->setWidget(createMemberPanel(list));
    // A widget put into a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    mp_MemberArea->widget()->show();
}

QWidget *SceneTrajectoryGroupGUI::createMemberPanel(const std::vector<Member> &list)
{
    auto *panel = new QWidget;
    auto *flow = new QFlowLayout(panel, -1, -1, -1);
    for (const Member &member : list) {
        auto *box = new QGroupBox(member.name);
        auto *form = new QFormLayout(box);
        auto spin = [&member](double minimum, double value) {
            auto *field = new QDoubleSpinBox;
            field->setSingleStep(0.01);
            field->setMinimum(minimum);
            // Set before the value, because the field rounds what it is given to its decimals:
            // with the default of two, a stepping of 0.126 would show as 0.13.
            field->setDecimals(3);
            field->setValue(value);
            field->setProperty(ElementProperty, elementVariant(member.element));
            return field;
        };
        QDoubleSpinBox *radius = spin(0.0001, member.radius);
        QDoubleSpinBox *stepping = spin(0.001, member.stepping);
        // Connected once the values stand, so building writes nothing back.
        connect(radius, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &SceneTrajectoryGroupGUI::radiusChanged);
        connect(stepping, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &SceneTrajectoryGroupGUI::steppingChanged);
        // Adding the fields to the form makes box their parent; changeValue() relies on this when
        // it reads a member's name from the box title.
        form->addRow(tr("Radius"), radius);
        form->addRow(tr("Stepping"), stepping);
        flow->addWidget(box);
    }
    return panel;
}

void SceneTrajectoryGroupGUI::enabledPropagation(bool enabled)
{
    mp_Group->setSettingsPropagationEnabled(enabled);
}

// sender() is the field whose signal is being delivered. On a direct call it is null, and
// changeValue() then logs a warning and changes nothing.
void SceneTrajectoryGroupGUI::radiusChanged(double value)
{
    changeValue(sender(), true, value);
}

void SceneTrajectoryGroupGUI::steppingChanged(double value)
{
    changeValue(sender(), false, value);
}

void SceneTrajectoryGroupGUI::changeValue(QObject *origin, bool radius, double value)
{
    const QVariant property = origin ? origin->property(ElementProperty) : QVariant();
    if (!property.isValid()) {
        QEL_LOG(qel::log::Warning, Category, "property is not valid! - ignore");
        return;
    }
    const qel::scene::SceneElement *element = elementOfVariant(property);
    // Found by identity and creation serial: a member that left the group is never matched.
    SceneTrajectoryGroup::ProperMotionMap &map = mp_Group->getProperMotionMap();
    auto found = map.end();
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        if (entry->first.element == element)
            found = entry;
    // origin cannot be null here: a null one yields an invalid property and has returned above.
    if (found == map.end()) {
        // The member may be gone: its name is the one its box shows.
        const auto *box = qobject_cast<const QGroupBox *>(origin->parent());
        QEL_LOG(qel::log::Warning, Category, "could not find element '%s' in proper motion map!",
                box ? box->title().toLocal8Bit().constData() : "");
        return;
    }
    (radius ? found->second.radius : found->second.stepping) = value;
}

} // namespace trajectory
} // namespace gui
} // namespace qel
