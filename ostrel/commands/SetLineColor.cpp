/*
 * Recolours one line element of the global scene, found by name. The constructor declares a single
 * parameter set, and execute() checks in turn the set, the four values, the element, its type and
 * the range of the components before it touches the line, so a refused run leaves the old colour
 * in place. The steps in between rely on refuse() not returning.
 */
#include "ostrel/commands/SetLineColor.h"
#include "ostrel/commands/Refusal.h"

#include "kernel/main/commands/CommandParameters.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/util/Logger.h"
#include "ostrel/elements/LinesSceneElement.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QColor>

namespace qel {
namespace commands {
namespace scene {

namespace {
const char *const Category = "ostrel/commands/setlinecolor";
// These four texts name the parameters when they are declared and again when they are read, so a
// change here reaches both places.
QString nameName() { return SetLineColor::tr("name"); }
QString redName() { return SetLineColor::tr("red"); }
QString greenName() { return SetLineColor::tr("green"); }
QString blueName() { return SetLineColor::tr("blue"); }
} // namespace

const char *const SetLineColor::CommandName = "setlinecolor";
bool SetLineColor::m_registered = qel::main::ModuleFactory::registerPrimaryCommand(&SetLineColor::create);

qel::main::Command *SetLineColor::create()
{
    return new SetLineColor();
}

SetLineColor::SetLineColor()
    : qel::main::Command(new qel::main::CommandDescriptor(tr("Sets the color of a line"), QString::fromLatin1(CommandName)))
{
    using qel::main::Parameter;
    qel::main::ParameterSet set(0);
    set.addParameter(new Parameter<QString>(nameName(), tr("Name of the line"), QString(), true));
    set.addParameter(new Parameter<double>(redName(), tr("The red value of the color"), QString(), true));
    set.addParameter(new Parameter<double>(greenName(), tr("The green value of the color"), QString(), true));
    set.addParameter(new Parameter<double>(blueName(), tr("The blue value of the color"), QString(), true));
    addParameterSet(set);
}

void SetLineColor::execute()
{
    qel::main::CommandParameters parameters(*this);
    if (parameters.setId() != 0) {
        refuse(Category, QStringLiteral("Invalid parameterset specified!"));
    }
    QString name;
    double red = 0.0, green = 0.0, blue = 0.0;
    if (!parameters.read(nameName(), name) || !parameters.read(redName(), red) || !parameters.read(greenName(), green)
        || !parameters.read(blueName(), blue)) {
        refuse(Category, QStringLiteral("Parameter failure"));
    }
    const qel::scene::Scene::Handle element = qel::scene::GlobalScene::get()->getSceneElement(name);
    if (!element) {
        refuse(Category, tr("Element not found"));
    }
    // This test is what makes the static_cast at the end valid. It compares type names for
    // equality, so a type with another name is refused even if it derives from LinesSceneElement.
    if (element->getTypeName() != qel::scene::LinesSceneElement::TypeName) {
        refuse(Category, tr("Given element isn't a Line!"));
    }
    // A component outside 0 to 1 makes no colour, which the line refuses.
    const auto inRange = [](double c) { return c >= 0.0 && c <= 1.0; };
    // Both bounds are allowed. NaN fails each comparison and is refused too.
    if (!inRange(red) || !inRange(green) || !inRange(blue))
        refuse(Category, tr("Invalid color"));
    // Fully opaque. Components 1, 0.5 and 0 give 255, 128 and 0 on the 8-bit scale.
    const QColor color = QColor::fromRgbF(red, green, blue, 1.0);
    static_cast<qel::scene::LinesSceneElement *>(element.get())->setColor(color);
}

} // namespace scene
} // namespace commands
} // namespace qel
