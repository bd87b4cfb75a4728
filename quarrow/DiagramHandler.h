#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrPointer.h"
#include "quarrow/models/DiagramModel.h"

#include <QList>
#include <QString>

#include <map>
#include <typeinfo>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace qel {
namespace main {
class Event;
}
namespace collision {
class CollisionGroup;
class CollisionGroups;
}
namespace scene {
class SceneElement;
}
namespace diagram {
namespace diagrams {
class Diagram;
}

/// Knows the diagram kinds and decorators: builds a kind over a model wrapped in the
/// chosen decorators, fits a model's scaling to a kind, reads and writes the <diagram>
/// section, turns the report template of "settings/reporttemplate" into diagrams, and
/// adds the "DIP" and "DIP-Direction" columns to the collision window.
///
/// Everything it builds or reads is handed to the caller, who deletes the outermost
/// diagram. Misuse and unreadable input are logged as warnings and answered with -1, an
/// empty text or null; no reading ever trusts a size or range from the input for an
/// allocation.
class QUARROW_EXPORT DiagramHandler
{
public:
    enum Decoration
    {
        BackgroundBit = 1,
        XYAxisBit = 2,
        LegendBit = 4,
        HeadLineBit = 8
    };

    static DiagramHandler *getInstance();
    /// Creates the handler and registers the collision-window columns (module start-up).
    static void initialize();

    int getAvailableOptions(const std::type_info *kind) const;
    static diagrams::Diagram *createDiagram(const std::type_info *kind, int decorations,
                                            qel::util::VyrPointer<model::DiagramModel> model);
    void alignModelToDiagram(const std::type_info *kind, qel::util::VyrPointer<model::DiagramModel> model);
    static int getDecorations(diagrams::Diagram *diagram);
    static QString getTypeName(const std::type_info *type);
    /// The type of a kind or decorator name; null for any other name.
    static const std::type_info *getTypeByName(const QString &name);

    /// Reads the next <diagram> element; null (with a warning) when there is none or it
    /// cannot be read.
    diagrams::Diagram *load(QXmlStreamReader *reader);
    static bool save(diagrams::Diagram *diagram, QXmlStreamWriter *writer);
    /// The diagrams of the report template (the default template when none is set).
    QList<diagrams::Diagram *> generateFromSettings();
    /// Reads the diagrams of a template text; what generateFromSettings does with it.
    QList<diagrams::Diagram *> generateFromTemplate(const QString &text);
    /// One hierarchy diagram per model of a multi-model hierarchy diagram.
    QList<diagrams::Diagram *> splitHierarchyDiagram(diagrams::Diagram *diagram);
    /// The template used while "settings/reporttemplate" was never written.
    static QString defaultTemplate();

    static QString getDip(const qel::scene::SceneElement *element, qel::collision::CollisionGroups *groups,
                          qel::collision::CollisionGroup *group);
    static QString getDipDirection(const qel::scene::SceneElement *element, qel::collision::CollisionGroups *groups,
                                   qel::collision::CollisionGroup *group);
    void referencePlaneTransformed(const qel::main::Event *event);

private:
    DiagramHandler();
    void registerCollisionTableColumns();
    static diagrams::Diagram *createKind(const std::type_info &kind, qel::util::VyrPointer<model::DiagramModel> model);
    /// load, with the model element's content replaced by `bound` when it is set (its
    /// scaling still read from the element).
    diagrams::Diagram *loadWith(QXmlStreamReader *reader, qel::util::VyrPointer<model::DiagramModel> bound);

    std::map<const std::type_info *, int> m_Options;
};

} // namespace diagram
} // namespace qel
