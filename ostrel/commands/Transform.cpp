/*
 * Sets the whole matrix of a named element, and turns an element's current matrix back into a
 * script line or a filled command. Both of these use the same matrix text. A run checks its input
 * from the outside in: name, 16 finite numbers, an existing element, one that can be transformed.
 * Only then does it take the element's move lock and the scene claim and write the matrix.
 * Commands built from an element leave before all of this.
 */
#include "ostrel/commands/Transform.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/commands/ElementMoveLock.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/ListCastClasses.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/Logger.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QStringList>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/transform";
}

const char *const Transform::CommandName = "transform";
bool Transform::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&Transform::create);

qel::main::Command *Transform::create()
{
    return new Transform();
}

Transform::Transform()
    : qel::main::Command(new qel::main::CommandDescriptor(tr("Sets the transformmatrix of a scene element"),
                                                          QString::fromLatin1(CommandName)))
{
    m_CommandExecution = InCommandThread;
    // Turns the list text into numbers for the matrix parameter. The parameter gets just the
    // pointer; this command owns the converter and deletes it.
    mp_MatrixCastClass = new qel::main::VectorCastClass<double>();
    qel::main::ParameterSet set(0);
    set.addParameter(new qel::main::Parameter<QString>(tr("name"), tr("The name of the scene element")));
    auto *matrix = new qel::main::Parameter<std::vector<double>>(tr("matrix"), tr("Transform matrix"));
    matrix->setCastClass(mp_MatrixCastClass);
    set.addParameter(matrix);
    addParameterSet(set);
}

Transform::~Transform()
{
    // The matrix parameter uses the converter; it goes first.
    getParameterSets().clear();
    delete mp_MatrixCastClass;
}

// Gives "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]" for an identity matrix. Sixteen significant digits
// keep short values short: 0.1 stays "0.1", where seventeen would print 0.10000000000000001. The
// element must not be null.
QString Transform::matrixText(const qel::scene::SceneElement *element)
{
    const qel::scene::SceneElement::Matrix &m = element->transformMatrix();
    QStringList entries;
    for (int i = 0; i < 16; ++i)
        entries << QString::number(m[i], 'g', 16);
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString Transform::getCommandString(const qel::scene::SceneElement *element)
{
    return qel::main::ScriptLine::join(QString::fromLatin1(CommandName),
                                       {qel::main::ScriptLine::quote(element->getName()), matrixText(element)});
}

// Fills the parameters by casting text, the way a list in a script has to be converted, so the
// command holds the same numbers that getCommandString prints.
qel::main::Command *Transform::getTransformCommand(const qel::scene::SceneElement *element)
{
    auto *command = new Transform();
    command->m_Apply = false;
    // The set has to be selected first, as the next line fetches the selected set and uses it
    // without a null test.
    command->selectParameterSetByIndex(0);
    qel::main::ParameterSet *set = command->getSelectedParameterSet();
    set->getParameter(0)->castString(element->getName());
    const QString text = matrixText(element);
    // A failed cast is only logged and the command is still returned; it never applies its matrix,
    // so the element is not at risk.
    if (!set->getParameter(1)->castString(text) || !set->getParameter(1)->hasValue())
        QEL_LOG(qel::log::Error, Category, "Couldn't cast string '%s' to a vyrReal vector!", qPrintable(text));
    return command;
}

void Transform::execute()
{
    // A recorded move: the scene panel moved the element already.
    if (!m_Apply)
        return;
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    // Without a selected set there is nothing to apply, and the run ends without a refusal.
    if (!set || set->getParameterSetId() != 0)
        return;
    qel::main::Parameter<QString> read(QStringLiteral("noName"), QStringLiteral("noDesc"));
    if (!qel::main::TypeSolver::solve(&read, set->getParameter(0))) {
        QEL_LOG(qel::log::Warning, Category, "Parameter failure");
        return;
    }
    const QString name = *read.getValue();
    // The matrix is taken from the matrix parameter as it is; a missing one has no numbers.
    const qel::main::AbstractParameter *matrixParameter = set->getParameter(1);
    // Null stands for an absent parameter as well as for one without a matrix value. Both become
    // an empty vector and are refused below as size 0.
    const auto *stored = matrixParameter ? matrixParameter->getNativeValue<std::vector<double>>() : nullptr;
    const std::vector<double> values = stored ? *stored : std::vector<double>();
    // Must come before the matrix is built, which gets a bare pointer and no length. A list of
    // three numbers ends here with "Invalid size (3)".
    if (values.size() != 16) {
        refuse(Category, QStringLiteral("Invalid size (%1) of vector found").arg(values.size()), qel::log::Error);
    }
    // A NaN or an infinity has the right count but would spoil the element's placement.
    if (!allFinite(values)) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    const qel::scene::SceneElement::Matrix matrix(values.data());
    const qel::scene::SceneElement::Handle element = qel::scene::GlobalScene::get()->getSceneElement(name);
    if (!element) {
        refuse(Category, QStringLiteral("Element with name '%1' wasn't found").arg(name));
    }
    if (!element->isTransformable()) {
        refuse(Category, QStringLiteral("Element '%1' is not transformable").arg(name), qel::log::Notice);
    }
    // Moves of one element run one after another (another line's move of it waits).
    const auto moving = holdElementMove(Category, QString::fromLatin1(CommandName), *element, element->getName());
    // A model placed under a running trajectory or search corrupts its steps.
    const auto move = claimMove(Category, QString::fromLatin1(CommandName));
    // Both guards are locals and last until the function returns, so the write is covered by them.
    // They end in reverse order, the scene claim before the element's lock.
    element->setTransformMatrix(matrix);
}

} // namespace scene
} // namespace commands
} // namespace qel
