/*
 * Holds the fixed tables behind the diagram windows' choices and turns them into widgets and
 * defaults. Data types map a text to a model option and kinds map a text to a type_info; the
 * lookups compare through the same choiceText that fills the combo boxes, so a shown text leads
 * back to its entry. makeOptionPanels builds a scrollable column from a diagram's parameter sets,
 * and setAxisUnitDefaults writes the unit names that suit an option into the axis parameters. The
 * tables are built on first use and stay unchanged afterwards.
 */
#include "quarrow/gui/DiagramChoices.h"

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/models/QelDiagramModel.h"

#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "ostrel/scene/MeasureSystem.h"

#include "quarrow/DiagramHandler.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qel {
namespace gui {
namespace diagram {

using namespace qel::diagram::diagrams;
using qel::diagram::model::QelDiagramModel;

const std::vector<DataTypeChoice> &dataTypeChoices()
{
    // The order here is the order of the entries in the dialog's type box. QT_TRANSLATE_NOOP only
    // marks the texts for translation; the stored strings stay as written.
    static const std::vector<DataTypeChoice> choices = {
        {QT_TRANSLATE_NOOP("DiagramChoices", "Area"), QelDiagramModel::Area},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Faces"), QelDiagramModel::Faces},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Perimeter"), QelDiagramModel::Perimeter},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Perimeter to Area Quotient"), QelDiagramModel::PerimeterToArea},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Hierarchy"), QelDiagramModel::Hierarchy},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Stereoplot"), QelDiagramModel::Stereoplot},
    };
    return choices;
}

const std::vector<KindChoice> &kindChoices()
{
    // The stored pointers stay valid because type_info objects live until the program ends. The
    // settings dialog builds one prototype per entry, in this order.
    static const std::vector<KindChoice> choices = {
        {QT_TRANSLATE_NOOP("DiagramChoices", "Linediagram"), &typeid(LineDiagram)},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Bardiagram"), &typeid(BarDiagram)},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Stackedbardiagram"), &typeid(StackedBarDiagram)},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Circlediagram"), &typeid(CircleDiagram)},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Areadiagram"), &typeid(AreaDiagram)},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Hierarchydiagram"), &typeid(HierarchyDiagram)},
        {QT_TRANSLATE_NOOP("DiagramChoices", "Stereoplotdiagram"), &typeid(StereoPlotDiagram)},
    };
    return choices;
}

QString choiceText(const char *text)
{
    // The context must be the one named in the tables' marks; under another one no translation is
    // found and the source text comes back.
    return QCoreApplication::translate("DiagramChoices", text);
}

int optionOfDataType(const QString &text)
{
    // Exact, case-sensitive match with the text as translated now, so a text made under another
    // language may find nothing.
    for (const DataTypeChoice &choice : dataTypeChoices())
        if (text == choiceText(choice.text))
            return choice.option;
    return -1;
}

const std::type_info *kindOfText(const QString &text)
{
    for (const KindChoice &choice : kindChoices())
        if (text.compare(choiceText(choice.text), Qt::CaseInsensitive) == 0)
            return choice.type;
    return nullptr;
}

const std::array<int, 4> &decorationBits()
{
    // Position i belongs to check box i of the settings dialog, so a new order here needs the same
    // order in the box texts there.
    static const std::array<int, 4> bits = {qel::diagram::DiagramHandler::BackgroundBit,
                                            qel::diagram::DiagramHandler::XYAxisBit,
                                            qel::diagram::DiagramHandler::LegendBit,
                                            qel::diagram::DiagramHandler::HeadLineBit};
    return bits;
}

QScrollArea *makeOptionPanels(Diagram *diagram)
{
    auto *area = new QScrollArea();
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignTop);
    // A null diagram gives an empty list of sets, and so an empty area rather than a null pointer.
    for (qel::main::ParameterSet *set : diagram ? diagram->getParameterSets() : std::deque<qel::main::ParameterSet *>()) {
        if (!set || set->size() == 0)
            continue;
        auto *group = new QGroupBox(set->getParameterSetName(), content);
        auto *groupLayout = new QVBoxLayout(group);
        groupLayout->setAlignment(Qt::AlignTop);
        set->updateParameterWidgets();
        // The panel belongs to the set; it only moves into this group.
        if (QWidget *panel = set->getParameterSetPanel(group)) {
            // QWidget::setParent hides the widget it moves, which is why show() follows once the
            // panel is in the layout.
            panel->setParent(group);
            groupLayout->addWidget(panel);
            panel->show();
        }
        column->addWidget(group);
    }
    column->addStretch();
    // The hints under the values wrap; a column squeezed below its natural width would lay
    // their rows over each other (the scroll area does not ask for the heights the wrapped
    // lines need). So the column keeps its natural width and the area asks for it.
    content->setMinimumWidth(content->sizeHint().width());
    area->setWidget(content);
    area->setWidgetResizable(true);
    // Room for the content, the vertical scroll bar and the frame on both sides: content 300, bar
    // 15 and frame 1 give 317, so the bar does not cover the panels.
    area->setMinimumWidth(content->minimumWidth() + area->verticalScrollBar()->sizeHint().width() +
                          2 * area->frameWidth());
    return area;
}

void setAxisUnitDefaults(Diagram *diagram, int option)
{
    if (!diagram)
        return;
    const qel::util::MeasureSystem *measure = qel::util::MeasureSystem::getInstance();
    const QString steps = QCoreApplication::translate("DiagramChoices", "steps");
    QString y = QStringLiteral("Y");
    QString x = QStringLiteral("X");
    // The quotient, hierarchy and stereoplot options, and the -1 of an unknown text, take the
    // default branch and keep "Y" and "X".
    switch (option) {
    case QelDiagramModel::Area:
        y = measure->getMeasureQuadricExtension();
        x = steps;
        break;
    case QelDiagramModel::Faces:
        y = QCoreApplication::translate("DiagramChoices", "triangles");
        x = steps;
        break;
    case QelDiagramModel::Perimeter:
        y = measure->getMeasureExtension();
        x = steps;
        break;
    default: break;
    }
    for (qel::main::ParameterSet *set : diagram->getParameterSets()) {
        // The axis options are found by the name of their set; a diagram without such a set is
        // left as it is.
        if (!set || set->getParameterSetName() != XYAxis::getOptionsName())
            continue;
        for (qel::main::AbstractParameter *parameter : set->getParameterList()) {
            if (parameter->getParameterName() == XYAxis::getXUnitName())
                parameter->setDefaultParameterForDefaultGUI(x);
            else if (parameter->getParameterName() == XYAxis::getYUnitName())
                parameter->setDefaultParameterForDefaultGUI(y);
        }
    }
}

} // namespace diagram
} // namespace gui
} // namespace qel
