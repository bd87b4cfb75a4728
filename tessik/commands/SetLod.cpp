/*
 * Shows a mesh model with a chosen fraction of its faces. execute() finds the model by name or
 * focus, checks the input, waits for the model's gate and puts the loaded mesh back on show;
 * simplify() then reduces a copy in short rounds and swaps it in. Each run starts from the loaded
 * mesh, so 0.5 set twice still gives half of the faces, not a quarter. Bad input throws, while an
 * abort or a caught error during simplification leaves the loaded mesh on show.
 */
#include "tessik/commands/SetLod.h"

#include "tessik/commands/ModelRunGate.h"
#include "tessik/simplify/MeshCopy.h"
#include "tessik/simplify/QuadricSimplifier.h"

#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Exception.h"
#include "kernel/util/WorkerDelegate.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QIcon>

#include <cmath>
#include <exception>
#include <memory>

namespace qel {
namespace commands {
namespace lod {

using qel::scene::CMeshO;
using qel::scene::MeshModel;
using qel::scene::SceneElement;
using qel::scene::SceneVCGModel;

namespace {

const QString NameParameter = QStringLiteral("name");
const QString PercentParameter = QStringLiteral("percent");
/// Length of one simplification round between progress reports and abort checks.
constexpr double RoundSeconds = 0.1;

/// Holds a model's render lock (which drawing takes too) while the shown mesh changes.
class RenderLock
{
public:
    explicit RenderLock(SceneVCGModel *model) : mp_Model(model) { mp_Model->setRenderLock(true); }
    ~RenderLock() { mp_Model->setRenderLock(false); }
    // A copy would release the lock a second time.
    RenderLock(const RenderLock &) = delete;
    RenderLock &operator=(const RenderLock &) = delete;

private:
    SceneVCGModel *mp_Model;
};

/// Drops the variable mesh and shows the loaded one.
void showLoadedMesh(SceneVCGModel *model, MeshModel *mesh)
{
    // One lock spans both steps, so drawing can't come in between, when the variable mesh is gone
    // but may still be the one selected.
    RenderLock lock(model);
    mesh->replaceVariableMesh(nullptr, true);
    mesh->toggleMesh(MeshModel::LOADED);
}

} // namespace

const QString SetLod::CommandName = QStringLiteral("setlod");
bool SetLod::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetLod::create);

qel::main::Command *SetLod::create()
{
    return new SetLod();
}

SetLod::SetLod()
    : SceneCommand(new qel::main::CommandDescriptor(QStringLiteral("Sets the level of detail for a specified model"),
                                                    CommandName),
                   nullptr)
{
    const QString help = QStringLiteral("Percentage to simplificate (0=full simplification 1=no simplification)");
    qel::main::ParameterSet byName(0, QString());
    byName.addParameter(new qel::main::Parameter<QString>(
        NameParameter, QStringLiteral("The name of the scene element model to set a level of detail"), QString(), true));
    // The dialogs open on the loaded mesh's level, 1 (every face): a fraction, not a
    // percentage, as the help says.
    auto *named = new qel::main::Parameter<double>(PercentParameter, help, QString(), true);
    named->setDefaultParameterForDefaultGUI(QStringLiteral("1"));
    byName.addParameter(named);
    addParameterSet(byName);
    qel::main::ParameterSet focused(1, QString());
    auto *onFocus = new qel::main::Parameter<double>(PercentParameter, help, QString(), true);
    onFocus->setDefaultParameterForDefaultGUI(QStringLiteral("1"));
    focused.addParameter(onFocus);
    addParameterSet(focused);

    // Instances that scripts run are made in command threads and carry no menu entry.
    if (qel::util::WorkerDelegate::isApplicationThread()) {
        auto *entry = new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ContextMenu,
                                                          QStringLiteral("scenetree"), 120, CommandName,
                                                          QStringLiteral("Configure level of detail"),
                                                          QIcon(QStringLiteral(":/tessik/image/lod.png")));
        // 1 is the id of the set for the focused element, the one that needs no name.
        entry->useOnly(1);
        addCommandGUIDescriptor(entry);
    }
    m_CommandExecution = InCommandThread;
    m_Abortable = true;
    // Gives a new menu entry its enabled state at once instead of at the next change of focus.
    focusChanged();
}

SetLod::~SetLod() = default;

void SetLod::focusChanged()
{
    if (getCommandGUIDescriptors().empty())
        return;
    const SceneElement *focused = m_FocusedElement;
    getCommandGUIDescriptors().front()->enableQAction(focused && focused->getTypeName() == SceneVCGModel::TypeName);
}

void SetLod::refuse(const QString &text)
{
    ::qConsole(text);
    // The exception leaves execute(), so code after a refuse() may rely on the check before it,
    // such as a non-null element.
    QEL_THROW(text);
}

void SetLod::execute()
{
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    const qel::main::CommandParameters parameters(*this);
    SceneElement::Handle element;
    double fraction = 1.0;
    switch (getSelectedParameterSetId()) {
    case 0: {
        // An empty set ends the run silently; a value that can't be read is refused with an error.
        if (!set || set->isEmpty())
            return;
        QString name;
        if (!parameters.read(NameParameter, name) || !parameters.read(PercentParameter, fraction))
            refuse(tr("Parameter failure"));
        element = qel::scene::GlobalScene::get()->getSceneElement(name);
        if (!element)
            refuse(tr("name not found"));
        break;
    }
    case 1:
        if (!set || set->isEmpty())
            return;
        if (!parameters.read(PercentParameter, fraction))
            refuse(tr("Parameter failure"));
        element = SceneElement::Handle(m_FocusedElement);
        if (!element)
            refuse(tr("no model selected"));
        break;
    default:
        refuse(tr("no model selected"));
    }
    // A fraction that is no number would give no face count at all.
    if (!std::isfinite(fraction) || fraction < 0.0)
        refuse(tr("Parameter failure"));
    if (element->getTypeName() != SceneVCGModel::TypeName)
        refuse(tr("a level of detail for this element is not possible"));
    // The type name compared above is what makes this unchecked cast valid.
    auto *model = static_cast<SceneVCGModel *>(element.get());
    if (model->getMeshModel() == nullptr)
        refuse(tr("a level of detail for this element is not possible"));

    // Taken before the first change to the model and held until execute() returns, so it covers
    // simplify() too.
    const qel::lod::ModelRunGate gate(model, m_Abort);
    if (!gate.isHeld())
        return;
    // Done before the long work, so that every early return in simplify() leaves the model at full
    // detail.
    showLoadedMesh(model, model->getMeshModel());
    // Only exactly 1 stops here. A larger fraction goes on to simplify(), which caps the target at
    // the face count and installs an unreduced copy.
    if (fraction == 1.0) {
        model->triggerPropertyChange();
        return;
    }
    simplify(model, fraction);
}

void SetLod::simplify(SceneVCGModel *model, double fraction)
{
    MeshModel *mesh = model->getMeshModel();
    // Owned here until the swap, so each early return and exception frees it.
    std::unique_ptr<CMeshO> copy(new CMeshO());
    try {
        if (!qel::lod::simplify::copyForSimplification(mesh->m_LoadedMesh, *copy, &m_Abort))
            return;
        const int faces = copy->fn;
        // Rounds up: 1001 faces at 0.25 give 250.25, hence 251. The comparison below is made in
        // double, so a huge fraction never reaches the cast to int.
        const double wanted = std::ceil(double(faces) * fraction);
        int target = wanted >= double(faces) ? faces : int(wanted);
        // At least two faces are asked for: fraction 0 gives target 2. A mesh of one or two faces
        // then skips the simplifier.
        if (target < 2)
            target = 2;

        if (target < faces) {
            updateText(tr("Simplifying..."));
            qel::lod::simplify::QuadricSimplifier simplifier(*copy);
            if (!simplifier.init(&m_Abort))
                return;
            simplifier.setTargetFaces(target);
            simplifier.setTimeBudget(RoundSeconds);
            // Above zero because target < faces, so the progress division below is always defined.
            const long long span = faces - target;
            for (;;) {
                // Each call works for about the time budget. The loop ends at the target or when
                // no candidates are left; in the latter case the result may keep more faces than
                // asked for and is still installed.
                const bool candidatesLeft = simplifier.doOptimization();
                if (!candidatesLeft || simplifier.faceCount() <= target)
                    break;
                if (isAborted())
                    return;
                // With 1000 faces, target 250 and 400 left, this is 100 - 150 * 100 / 750 = 80.
                // The long long factor keeps the product from overflowing int.
                updateProcessed(int(100 - (simplifier.faceCount() - target) * 100LL / span));
            }
            simplifier.finish();
        }
    } catch (const std::exception &error) {
        // Running out of memory ends up here too. The error is logged and not passed on, so unlike
        // refuse() it doesn't leave execute() as an exception.
        qCritical("%s", error.what());
        return;
    }

    {
        RenderLock lock(model);
        // release() gives the copy up to the model's mesh. It goes in before the toggle, so the
        // variable mesh exists when it is selected.
        mesh->replaceVariableMesh(copy.release(), true);
        mesh->toggleMesh(MeshModel::VARIABLE);
    }
    // Sent after the block has released the render lock, which drawing needs as well.
    model->triggerPropertyChange();
}

} // namespace lod
} // namespace commands
} // namespace qel
