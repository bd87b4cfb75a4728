/*
 * Turns button clicks and typed numbers into script lines for one held scene element, and writes a
 * text summary of that element. A focus event leads through setSceneElement to holdElement, which
 * swaps the held element together with its observer and event registrations and then recomputes
 * which buttons are usable. Moves go out through m_RunLine and are not applied here; the summary
 * is refreshed when the element announces a change. m_Element decides nearly everything, so it is
 * replaced on the application thread, and work coming from other threads passes through
 * WorkerDelegate or m_Calls.
 */
#include "ostrel/gui/panels/SimpleControlGUI.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/panels/ScrollingContent.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/math/NumericTraits.h"
#include "kernel/util/Logger.h"
#include "kernel/util/VyrObserver.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/gui/panels/PanelSupport.h"
#include "ostrel/gui/panels/SimpleControlForm.h"
#include "ostrel/scene/MeasureSystem.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneEvents.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cmath>

namespace qel {
namespace gui {

using qel::main::ScriptLine;
using qel::scene::SceneElement;
using ElementHandle = qel::util::VyrPointer<SceneElement>;
namespace sceneevents = qel::events::scene;

namespace {
// QString::arg formats a double with six significant digits and a decimal point in any locale, so
// 0.1 + 0.2 gives "0.3" and 1234567 gives "1.23457e+06".
QString number(double value)
{
    return QStringLiteral("%1").arg(value);
}

// Hides rounding residue in the summary: a tiny leftover of a rotation, or a negative zero, shows
// as 0. The comparison is strict, and larger values pass unchanged.
double flushed(double value)
{
    return std::fabs(value) < qel::math::NumericTraits<double>::Epsilon ? 0.0 : value;
}

/// Converts the three texts in order, stopping at the first that is no number.
bool readTriple(const QLineEdit *x, const QLineEdit *y, const QLineEdit *z, double out[3])
{
    const QLineEdit *edits[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Parsed as float and then widened: "0.1" becomes about 0.1000000015, which number()
        // prints as 0.1 again. Empty text fails. On failure the later entries of out stay unset,
        // so callers may read them only after a true result.
        out[i] = double(edits[i]->text().toFloat(&ok));
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

// For x = 0.5 and a relative move, the arguments after the quoted name are 0.5, 0, 0, 0.
QString SimpleControlGUI::translateLine(const QString &name, double x, double y, double z, bool absolute)
{
    return ScriptLine::join(QStringLiteral("translate"),
                            {ScriptLine::quote(name), number(x), number(y), number(z),
                             absolute ? QStringLiteral("1") : QStringLiteral("0")});
}

// A relative turn of 45 degrees about (1, 1, 0) gives 1, 1, 0, 45, 1, 0 after the quoted name.
// Just the last argument tells relative from absolute; the 1 before it is the same for both.
QString SimpleControlGUI::rotateLine(const QString &name, double x, double y, double z, double angle, bool absolute)
{
    return ScriptLine::join(QStringLiteral("rotate"),
                            {ScriptLine::quote(name), number(x), number(y), number(z), number(angle),
                             QStringLiteral("1"), absolute ? QStringLiteral("1") : QStringLiteral("0")});
}

// The default runner looks up the Overseer when a line is run, not when the panel is built, and
// setLineRunner can replace it.
SimpleControlGUI::SimpleControlGUI(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), mp_Form(new SimpleControlForm),
      m_RunLine([](const QString &line) { qel::main::Overseer::getInstance()->executeNativeCommand(line); })
{
    SimpleControlForm &f = *mp_Form;
    // Taller than a small screen's room beside the other docks: the controls scroll.
    setObjectName(QStringLiteral("SimpleControlGUI"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    f.setupUi(qel::main::scrollingContent(this));
    connect(f.btnTranslateXm, &QPushButton::clicked, this, &SimpleControlGUI::translateXMinus);
    connect(f.btnTranslateXp, &QPushButton::clicked, this, &SimpleControlGUI::translateXPlus);
    connect(f.btnTranslateYm, &QPushButton::clicked, this, &SimpleControlGUI::translateYMinus);
    connect(f.btnTranslateYp, &QPushButton::clicked, this, &SimpleControlGUI::translateYPlus);
    connect(f.btnTranslateZm, &QPushButton::clicked, this, &SimpleControlGUI::translateZMinus);
    connect(f.btnTranslateZp, &QPushButton::clicked, this, &SimpleControlGUI::translateZPlus);
    // The signal's checked flag goes straight into setDisabled, so locking greys out Y and Z and
    // unlocking frees them. Whether an element is held plays no part.
    connect(f.btnLockTranslate1, &QPushButton::toggled, f.sbTranslateY, &QWidget::setDisabled);
    connect(f.btnLockTranslate1, &QPushButton::toggled, f.sbTranslateZ, &QWidget::setDisabled);
    // QOverload picks the double version, as valueChanged may also exist with a text argument.
    connect(f.sbTranslateX, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &SimpleControlGUI::updateTranslate);
    connect(f.chkRotateX, &QCheckBox::toggled, this, &SimpleControlGUI::updateRotateState);
    connect(f.chkRotateY, &QCheckBox::toggled, this, &SimpleControlGUI::updateRotateState);
    connect(f.chkRotateZ, &QCheckBox::toggled, this, &SimpleControlGUI::updateRotateState);
    connect(f.btnRotate, &QPushButton::clicked, this, &SimpleControlGUI::rotate);
    // textChanged also fires when code sets the text, so the button state follows programmatic
    // changes as well as typing.
    for (QLineEdit *edit : {f.txtPosX, f.txtPosY, f.txtPosZ})
        connect(edit, &QLineEdit::textChanged, this, &SimpleControlGUI::validateTranslate);
    for (QLineEdit *edit : {f.txtRotX, f.txtRotY, f.txtRotZ})
        connect(edit, &QLineEdit::textChanged, this, &SimpleControlGUI::validateRotate);
    connect(f.btnAbsTranslate, &QPushButton::clicked, this, &SimpleControlGUI::translateAbsolute);
    connect(f.btnAbsRotate, &QPushButton::clicked, this, &SimpleControlGUI::rotateAbsolute);

    f.txtInfo->clear();
    setSceneElement(nullptr);

    // Registered last, because the handlers reach into the finished form. These apply for the
    // panel's lifetime; the events of a single element are registered in holdElement with that
    // element as sender.
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->registerEventFunction(sceneevents::SCENE_ELEMENT_FOCUSED, this, &SimpleControlGUI::sceneElementFocused);
    events->registerEventFunction(sceneevents::SCENE_MEASURING_CHANGED, this,
                                  &SimpleControlGUI::measuringOrScalingChanged);
    events->registerEventFunction(sceneevents::SCENE_GLOBALSCALING_CHANGED, this,
                                  &SimpleControlGUI::measuringOrScalingChanged);
    events->registerEventFunction(sceneevents::SCENE_TRANSFORM_LOCKED, this, &SimpleControlGUI::transformLocked);
    events->registerEventFunction(sceneevents::SCENE_TRANSFORM_UNLOCKED, this, &SimpleControlGUI::transformUnlocked);
}

// Keeps a bare pointer to the panel. That holds because the panel owns this observer and detaches
// it from the held element in its destructor; holdElement also detaches it before moving on, so it
// follows one element at a time.
class SimpleControlGUI::TransformObserver : public qel::util::VyrObserver
{
public:
    explicit TransformObserver(SimpleControlGUI *panel) : mp_Panel(panel) {}
    // data carries a change code in the pointer value itself, not an address, and must not be
    // dereferenced. Changes other than TRANSFORM are ignored.
    void update(qel::util::VyrObservedClass *, void *data) override
    {
        // Any thread, perhaps under the scene's locks: updateInfo only hands the work over.
        if (reinterpret_cast<quintptr>(data) == quintptr(SceneElement::TRANSFORM))
            mp_Panel->updateInfo();
    }

private:
    SimpleControlGUI *mp_Panel;
};

// The order matters. Ending m_Calls first makes a focus change that is still waiting see
// hasEnded() and leave the panel alone; then the sources of new calls are cut off. Detaching needs
// the element, so the handle is let go last.
SimpleControlGUI::~SimpleControlGUI()
{
    m_Calls.end();
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    if (m_Element)
        m_Element->detachObserver(mp_TransformObserver.get());
    m_Element.release();
}

// ---- following the focus ----------------------------------------------------------------

void SimpleControlGUI::sceneElementFocused(const qel::main::Event *event)
{
    // A null payload is passed on and makes the panel let go of its element.
    setSceneElement(static_cast<SceneElement *>(event->getData()));
}

// Focusing the held element again changes nothing, which spares a needless round of unregistering
// and registering.
void SimpleControlGUI::setSceneElement(SceneElement *element)
{
    if (element == m_Element.get())
        return;
    // The handle keeps the element while the focus change waits for the application
    // thread; the caller waits, so the panel holds the element when it goes on.
    const ElementHandle handle(element);
    // Captured by value so that the waiting work can ask hasEnded() without touching the panel,
    // which may be gone by then. this is used only after that test.
    const ApplicationThreadCalls calls = m_Calls;
    qel::util::WorkerDelegate::invokeSync([this, calls, handle] {
        if (!calls.hasEnded())
            holdElement(handle);
    });
}

// Lets go of the old element completely before taking the new one, then brings the controls into
// line. Runs on the application thread.
void SimpleControlGUI::holdElement(const ElementHandle &element)
{
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    // The registrations are tied to the element as sender, so they have to be removed while
    // m_Element still points to it.
    if (m_Element) {
        events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, this, m_Element.get());
        events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_DELETED, this, m_Element.get());
        m_Element->detachObserver(mp_TransformObserver.get());
        m_Element.release();
    }
    // An element that cannot be transformed counts as none: the previous one has been let go
    // already, so the panel goes blank instead of moving something that no longer has the focus.
    if (element && element->isTransformable()) {
        m_Element = element;
        // Created with the first element and reused for later ones.
        if (!mp_TransformObserver)
            mp_TransformObserver = std::make_unique<TransformObserver>(this);
        m_Element->attachObserver(mp_TransformObserver.get());
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, this,
                                      &SimpleControlGUI::transformFinished, element.get());
        events->registerEventFunction(sceneevents::SCENE_ELEMENT_DELETED, this, &SimpleControlGUI::sceneElementDeleted,
                                      element.get());
    }
    SimpleControlForm &f = *mp_Form;
    // Taken after the swap. The refreshes below test m_Element too, so moving them further up
    // would set the buttons for the previous element.
    const bool held = bool(m_Element);
    for (QPushButton *b : {f.btnTranslateXm, f.btnTranslateXp, f.btnTranslateYm, f.btnTranslateYp, f.btnTranslateZm,
                           f.btnTranslateZp})
        b->setEnabled(held);
    updateRotateState();
    updateInfo();
    validateTranslate();
    validateRotate();
}

// Ends just the two event registrations for this element. The handle and the observer stay until
// the next focus change reaches holdElement.
void SimpleControlGUI::sceneElementDeleted(const qel::main::Event *event)
{
    if (event->getSender() != m_Element.get())
        return;
    qel::main::EventManager *events = qel::main::EventManager::getInstance();
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_TRANSFORM_FINISHED, this, m_Element.get());
    events->unregisterEventFunction(sceneevents::SCENE_ELEMENT_DELETED, this, m_Element.get());
}

// Goes by the event's data, whereas deletion above is matched by sender. An event for another
// element is logged and leaves the text alone.
void SimpleControlGUI::transformFinished(const qel::main::Event *event)
{
    if (event->getData() == m_Element.get())
        updateInfo();
    else
        QEL_LOG(1000, "Scene", "Received event for invalid scene element!");
}

// The element itself has not changed, but its position and size are shown divided by the scaling
// factor and its edge length in the current unit, so the text must be rewritten.
void SimpleControlGUI::measuringOrScalingChanged(const qel::main::Event *)
{
    updateInfo();
}

void SimpleControlGUI::transformLocked(const qel::main::Event *)
{
    m_Calls.run([this] { setTransformGroupsEnabled(false); });
}

void SimpleControlGUI::transformUnlocked(const qel::main::Event *)
{
    m_Calls.run([this] { setTransformGroupsEnabled(true); });
}

// Switches whole groups, so each control keeps its own enabled flag underneath: a Rotate button
// disabled for lack of an axis is still disabled after unlocking. The information group stays
// usable throughout.
void SimpleControlGUI::setTransformGroupsEnabled(bool enabled)
{
    mp_Form->grpTranslate->setEnabled(enabled);
    mp_Form->grpRotate->setEnabled(enabled);
    mp_Form->grpAbsolute->setEnabled(enabled);
}

// ---- moves ------------------------------------------------------------------------------

void SimpleControlGUI::translateBy(double x, double y, double z)
{
    // The buttons are disabled without an element, but the name below needs one, so this is
    // checked again.
    if (!m_Element)
        return;
    m_RunLine(translateLine(m_Element->getName(), x, y, z, false));
}

void SimpleControlGUI::translateXMinus()
{
    // The step box holds no negative values, so the sign comes from the button: a step of 0.5
    // moves x by -0.5.
    translateBy(-mp_Form->sbTranslateX->value(), 0.0, 0.0);
}

void SimpleControlGUI::translateXPlus()
{
    translateBy(mp_Form->sbTranslateX->value(), 0.0, 0.0);
}

void SimpleControlGUI::translateYMinus()
{
    // Reads the Y box even while the lock greys it out; updateTranslate copies X changes into it
    // then.
    translateBy(0.0, -mp_Form->sbTranslateY->value(), 0.0);
}

void SimpleControlGUI::translateYPlus()
{
    translateBy(0.0, mp_Form->sbTranslateY->value(), 0.0);
}

void SimpleControlGUI::translateZMinus()
{
    translateBy(0.0, 0.0, -mp_Form->sbTranslateZ->value());
}

void SimpleControlGUI::translateZPlus()
{
    translateBy(0.0, 0.0, mp_Form->sbTranslateZ->value());
}

// Connected to the X box alone, so setting Y and Z here cannot lead back into this slot.
void SimpleControlGUI::updateTranslate(double value)
{
    if (!mp_Form->btnLockTranslate1->isChecked())
        return;
    mp_Form->sbTranslateY->setValue(value);
    mp_Form->sbTranslateZ->setValue(value);
}

// Needs an element and at least one ticked axis, since (0, 0, 0) would give no axis to turn about.
void SimpleControlGUI::updateRotateState()
{
    const SimpleControlForm &f = *mp_Form;
    f.btnRotate->setEnabled(m_Element
                            && (f.chkRotateX->isChecked() || f.chkRotateY->isChecked() || f.chkRotateZ->isChecked()));
}

void SimpleControlGUI::rotate()
{
    if (!m_Element)
        return;
    const SimpleControlForm &f = *mp_Form;
    // Ticked boxes become components of one axis: X and Y ticked give (1, 1, 0) and a single
    // script line, not two successive turns.
    const auto axis = [](const QCheckBox *box) { return box->isChecked() ? 1.0 : 0.0; };
    m_RunLine(
        rotateLine(m_Element->getName(), axis(f.chkRotateX), axis(f.chkRotateY), axis(f.chkRotateZ),
                   f.sbRotateAngle->value(), false));
}

// Runs on each edit and after an element change. Only the success of the parse counts here and the
// numbers are dropped; "1.5", "", "0" fails at the second field and disables the button.
void SimpleControlGUI::validateTranslate()
{
    const SimpleControlForm &f = *mp_Form;
    double values[3];
    f.btnAbsTranslate->setEnabled(m_Element && readTriple(f.txtPosX, f.txtPosY, f.txtPosZ, values));
}

// The angle needs no check, because its spin box holds a number within its range at all times.
void SimpleControlGUI::validateRotate()
{
    const SimpleControlForm &f = *mp_Form;
    double values[3];
    f.btnAbsRotate->setEnabled(m_Element && readTriple(f.txtRotX, f.txtRotY, f.txtRotZ, values));
}

// Reads the fields afresh instead of keeping numbers from validation, so the line matches what is
// on screen. If that fails, no line is run and the button is disabled.
void SimpleControlGUI::translateAbsolute()
{
    const SimpleControlForm &f = *mp_Form;
    double p[3];
    if (!m_Element || !readTriple(f.txtPosX, f.txtPosY, f.txtPosZ, p)) {
        f.btnAbsTranslate->setEnabled(false);
        return;
    }
    m_RunLine(translateLine(m_Element->getName(), p[0], p[1], p[2], true));
}

// Takes the axis from the three texts and the angle from the spin box, with the same fresh check
// as translateAbsolute.
void SimpleControlGUI::rotateAbsolute()
{
    const SimpleControlForm &f = *mp_Form;
    double a[3];
    if (!m_Element || !readTriple(f.txtRotX, f.txtRotY, f.txtRotZ, a)) {
        f.btnAbsRotate->setEnabled(false);
        return;
    }
    m_RunLine(
        rotateLine(m_Element->getName(), a[0], a[1], a[2], f.sbAbsAngle->value(), true));
}

// ---- information ------------------------------------------------------------------------

void SimpleControlGUI::updateInfo()
{
    // The element is looked up when the work runs, not when it was requested, so a refresh asked
    // for before a focus change describes the newer element. Clearing first leaves the box empty
    // when none is held.
    m_Calls.run([this] {
        mp_Form->txtInfo->clear();
        if (m_Element)
            mp_Form->txtInfo->setPlainText(infoText());
    });
}

// Requires a held element, which updateInfo checks before calling.
QString SimpleControlGUI::infoText() const
{
    const SceneElement &e = *m_Element;
    const double scaling = e.getScalingFactor();
    QString text = QStringLiteral("Name\n") + e.getName() + QLatin1Char('\n');

    // Elements 12 to 14 hold the translation, as the matrix is stored column by column. With a
    // scaling factor of 10, a stored x of 50 is shown as 5.
    const SceneElement::Matrix &transform = e.transformMatrix();
    text += QStringLiteral("\nPosition\n")
            + QStringLiteral("(%1, %2, %3)\n")
                  .arg(flushed(transform[12] / scaling))
                  .arg(flushed(transform[13] / scaling))
                  .arg(flushed(transform[14] / scaling));

    const SceneElement::Box box = e.getBoundingBox(true);
    const auto &size = box.getSize();
    text += QStringLiteral("\nSize of bounding Box\n")
            + QStringLiteral("(%1, %2, %3)\n")
                  .arg(flushed(size[0] / scaling))
                  .arg(flushed(size[1] / scaling))
                  .arg(flushed(size[2] / scaling));

    const SceneElement::Matrix complete = e.getCompleteTransformMatrix();
    text += QStringLiteral("\nComplete-Matrix\n");
    // Prints rows from column-wise storage: row 0, column 3 reads index 12, so the x translation
    // ends the first line. These values are neither divided by the scaling nor flushed.
    for (int r = 0; r < 4; ++r) {
        QString row = QStringLiteral("[ ");
        for (int c = 0; c < 4; ++c)
            row += QStringLiteral("%1, ").arg(complete[4 * c + r], 7, 'f', 3);
        // Drops the ", " after the fourth number before the bracket is closed.
        row.chop(2);
        text += row + QStringLiteral("]\n");
    }

    // The type name is compared first, so a derived class reporting another name gets no mesh
    // statistics even though the cast would succeed.
    const auto *model = e.getTypeName() == qel::scene::SceneVCGModel::TypeName
                            ? dynamic_cast<const qel::scene::SceneVCGModel *>(&e)
                            : nullptr;
    if (model && model->getMeshModel()) {
        const auto &mesh = model->getMeshModel()->m_LoadedMesh;
        const quint32 vertices = quint32(mesh.vert.size());
        const quint32 faces = quint32(mesh.face.size());
        const qel::util::MeasureSystem *system = qel::util::MeasureSystem::getInstance();
        // The length is brought to the global measure first, then converted by the same system
        // that supplies the unit text printed behind it.
        const double average = system->measure(model->getAverageEdgeLength(faces) * globalMeasuring());
        // An estimate from the counts, in bytes, shifted down to whole MiB. For 100000 vertices
        // and 200000 faces it is 10400000 + 12800000 + 824 = 23200824, shown as 22; a mesh below 1
        // MiB shows 0.
        const quint32 memory = (vertices * 104u + faces * 64u + 824u) >> 20;
        text += QStringLiteral("\n");
        text += QStringLiteral("# Verticies: %1\n").arg(vertices);
        text += QStringLiteral("# Faces: %1\n").arg(faces);
        text += QStringLiteral("Avg. edge length: %1 %2\n").arg(average).arg(system->getMeasureExtension());
        text += QStringLiteral("Memory used: ~%1 MiB\n").arg(memory);
    }
    return text;
}

} // namespace gui
} // namespace qel
