/*
 * Builds diagrams and looks up their types. A kind is created over a model and then wrapped in
 * decorators, so callers handle one outermost Diagram whatever it is made of. A single table ties
 * type_info objects to the names used in stored sections, and the XML reader uses the same table
 * and the same kind factory. The handler is one shared instance holding an option mask per kind;
 * unknown types are logged where a caller would otherwise get no explanation, and answered with
 * null, -1 or an empty text.
 */
#include "quarrow/DiagramHandler.h"

#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/util/Logger.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/decorators/Background.h"
#include "quarrow/diagrams/decorators/DiagramLegend.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"

namespace qel {
namespace diagram {

using namespace qel::diagram::diagrams;

namespace {
struct TypeName
{
    const std::type_info *type;
    const char *name;
};

// The order does not matter, since lookups scan for an equal type or name. The names are matched
// against the name attribute of a stored <diagramsection>, so renaming an entry makes sections
// written under the old name unreadable. A new kind also needs a branch in createKind.
const TypeName g_TypeNames[] = {
    {&typeid(BarDiagram), "BarDiagram"},
    {&typeid(StackedBarDiagram), "StackedBarDiagram"},
    {&typeid(LineDiagram), "LineDiagram"},
    {&typeid(AreaDiagram), "AreaDiagram"},
    {&typeid(CircleDiagram), "CircleDiagram"},
    {&typeid(StereoPlotDiagram), "StereoPlotDiagram"},
    {&typeid(HierarchyDiagram), "HierarchyDiagram"},
    {&typeid(Background), "Background"},
    {&typeid(XYAxis), "XYAxis"},
    {&typeid(DiagramLegend), "DiagramLegend"},
    {&typeid(HeadLine), "HeadLine"},
};
} // namespace

// The static pointer is set once, on the first call, and the object is not deleted, so the
// reference stays valid while other statics are torn down.
DiagramHandler *DiagramHandler::getInstance()
{
    static DiagramHandler *instance = new DiagramHandler();
    return instance;
}

// Read as Decoration bits, 15 is 1+2+4+8 and 13 is 1+4+8, which leaves out XYAxisBit for the
// circle and stereo plots.
DiagramHandler::DiagramHandler()
{
    m_Options[&typeid(BarDiagram)] = 15;
    m_Options[&typeid(StackedBarDiagram)] = 15;
    m_Options[&typeid(LineDiagram)] = 15;
    m_Options[&typeid(AreaDiagram)] = 15;
    m_Options[&typeid(CircleDiagram)] = 13;
    m_Options[&typeid(StereoPlotDiagram)] = 13;
    m_Options[&typeid(HierarchyDiagram)] = 15;
}

void DiagramHandler::initialize()
{
    getInstance()->registerCollisionTableColumns();
}

// Test for -1 before masking the result: as an int it has all bits set and would look like a kind
// that takes every decoration.
int DiagramHandler::getAvailableOptions(const std::type_info *kind) const
{
    auto found = m_Options.find(kind);
    if (found == m_Options.end()) {
        QEL_LOG(2000, "Diagram", "DiagramHandler::getAvailableOptions - typeinfo in options not found");
        return -1;
    }
    return found->second;
}

// Compares the type_info objects rather than their addresses, because one type can have several
// such objects across libraries. Null or an unlisted type gives a null QString.
QString DiagramHandler::getTypeName(const std::type_info *type)
{
    for (const TypeName &entry : g_TypeNames)
        if (type && *entry.type == *type)
            return QString::fromLatin1(entry.name);
    return QString();
}

const std::type_info *DiagramHandler::getTypeByName(const QString &name)
{
    for (const TypeName &entry : g_TypeNames)
        if (name == QLatin1String(entry.name))
            return entry.type;
    return nullptr;
}

// Matches the exact type; a decorator type gives null, because a decorator needs a diagram to wrap
// rather than a model.
Diagram *DiagramHandler::createKind(const std::type_info &kind, Diagram::ModelPtr model)
{
    if (kind == typeid(BarDiagram))
        return new BarDiagram(model);
    if (kind == typeid(StackedBarDiagram))
        return new StackedBarDiagram(model);
    if (kind == typeid(LineDiagram))
        return new LineDiagram(model);
    if (kind == typeid(AreaDiagram))
        return new AreaDiagram(model);
    if (kind == typeid(CircleDiagram))
        return new CircleDiagram(model);
    if (kind == typeid(StereoPlotDiagram))
        return new StereoPlotDiagram(model);
    if (kind == typeid(HierarchyDiagram))
        return new HierarchyDiagram(model);
    return nullptr;
}

// Wraps from the inside out: axis, legend, headline, background. With decorations 11 (8+2+1) the
// result is Background around HeadLine around XYAxis around the kind. The caller receives the
// outermost object.
Diagram *DiagramHandler::createDiagram(const std::type_info *kind, int decorations,
                                       qel::util::VyrPointer<model::DiagramModel> model)
{
    Diagram *diagram = kind ? createKind(*kind, model) : nullptr;
    if (!diagram) {
        QEL_LOG(2000, "Diagram", "DiagramHandler::createDiagram - diagram type not known");
        return nullptr;
    }
    if (decorations & XYAxisBit) {
        diagram = new XYAxis(diagram, true, true, true);
        // A hierarchy has no value scale: its axis options are set off (as values, so
        // that the section reads back the same as it was written).
        if (*kind == typeid(HierarchyDiagram))
            for (const char *name : {"Show Y-axis", "Enable cross beams"})
                if (qel::main::AbstractParameter *option = diagram->getOptions()->findParameter(QLatin1String(name)))
                    option->castString(QStringLiteral("0"));
        diagram->updateParameters();
    }
    if (decorations & LegendBit)
        diagram = new DiagramLegend(diagram);
    if (decorations & HeadLineBit)
        diagram = new HeadLine(diagram);
    if (decorations & BackgroundBit)
        diagram = new Background(diagram);
    return diagram;
}

void DiagramHandler::alignModelToDiagram(const std::type_info *kind, qel::util::VyrPointer<model::DiagramModel> model)
{
    if (!model)
        return;
    struct Fit
    {
        const std::type_info *type;
        bool on;
        int mode;
    };
    const Fit fits[] = {{&typeid(BarDiagram), true, 0},       {&typeid(StackedBarDiagram), true, 1},
                        {&typeid(LineDiagram), true, 1},      {&typeid(AreaDiagram), true, 2},
                        {&typeid(CircleDiagram), false, 0},   {&typeid(StereoPlotDiagram), false, 0},
                        {&typeid(HierarchyDiagram), true, 0}};
    // An AreaDiagram, for example, ends in setUseScalling(true, 2, 400), a CircleDiagram in
    // setUseScalling(false, 0, 400).
    for (const Fit &fit : fits)
        if (kind && *fit.type == *kind) {
            model->setUseScalling(fit.on, fit.mode, 400.0f);
            return;
        }
    QEL_LOG(2000, "Diagram", "DiagramHandler::alignModelToDiagram - diagram type not known");
}

int DiagramHandler::getDecorations(Diagram *diagram)
{
    int bits = 0;
    if (!diagram)
        return bits;
    for (const std::type_info *type : diagram->getTypeInfos()) {
        if (!type)
            continue;
        if (*type == typeid(Background))
            bits ^= BackgroundBit;
        else if (*type == typeid(XYAxis))
            bits ^= XYAxisBit;
        else if (*type == typeid(DiagramLegend))
            bits ^= LegendBit;
        else if (*type == typeid(HeadLine))
            bits ^= HeadLineBit;
    }
    return bits;
}

bool DiagramHandler::save(Diagram *diagram, QXmlStreamWriter *writer)
{
    return diagram && writer && diagram->save(writer);
}

} // namespace diagram
} // namespace qel
