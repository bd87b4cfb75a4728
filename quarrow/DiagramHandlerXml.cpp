// Reading and writing the <diagram> section and the report template.
#include "quarrow/DiagramHandler.h"

#include "kernel/util/io/XmlExactText.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/Random.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneLocker.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/decorators/Background.h"
#include "quarrow/diagrams/decorators/DiagramLegend.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"

#include <QSettings>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <memory>

namespace qel {
namespace diagram {

using namespace qel::diagram::diagrams;
using namespace qel::diagram::model;
using ModelHandle = qel::util::VyrPointer<DiagramModel>;

namespace {

/// Nesting deeper than this inside one <diagram> is refused: no writer nests that deep.
constexpr int MaxDepth = 64;

/// The reason a diagram could not be read; the first one set is logged.
struct ReadError
{
    // An empty text means no error, so a reason passed to fail must not be empty. Keeping the
    // first reason lets the innermost reader name the cause while its callers just return.
    QString text;
    bool set() const { return !text.isEmpty(); }
    void fail(const QString &reason)
    {
        if (text.isEmpty())
            text = reason;
    }
};

/// Moves on to the end of the element the reader stands on (its start), without ever
/// running past the end of the text; false on broken or too deeply nested XML.
bool skipElement(QXmlStreamReader &reader, int depth)
{
    int level = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // The depth passed in is added to the local level, so the limit covers the nesting
            // above this element too. With depth 2, 62 further levels pass and the 63rd makes 65
            // and is refused.
            if (++level + depth > MaxDepth)
                return false;
        } else if (reader.isEndElement()) {
            if (level == 0)
                return true;
            --level;
        }
    }
    return false;
}

// An absent attribute is not a failure: it gives 0, present false and a true result, and the
// caller decides whether to warn. Text that is no unsigned number, such as "abc" or "-1", returns
// false.
bool readUnsigned(const QXmlStreamAttributes &attributes, const char *name, quint64 *value, bool *present)
{
    *present = attributes.hasAttribute(QLatin1String(name));
    if (!*present) {
        *value = 0;
        return true;
    }
    bool ok = false;
    *value = attributes.value(QLatin1String(name)).toULongLong(&ok);
    return ok;
}

/// The collision results of a scene model, null (with the reason) when the controller
/// does not know it.
qel::collision::CollisionGroups *groupsOf(const QString &name, ReadError *error)
{
    // The controller is asked for only when it exists. Afterwards a qel::Exception from the lookup
    // by name is turned into a read error, so one unknown model makes the diagram unreadable
    // instead of ending the caller with an exception.
    if (!qel::collision::Handler::exists()) {
        error->fail(QStringLiteral("Collisiongroups for element not found"));
        return nullptr;
    }
    try {
        return qel::collision::Handler::getInstance()->getCollisionGroup(name);
    } catch (const qel::Exception &) {
        error->fail(QStringLiteral("Collisiongroups for element not found"));
        return nullptr;
    }
}

/// <qeldiagrammodel modelname option> with its colour; the reader stands on its start
/// and ends on its end.
ModelHandle readQelDiagramModel(QXmlStreamReader &reader, int depth, ReadError *error)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!attributes.hasAttribute(QLatin1String("modelname"))) {
        error->fail(QStringLiteral("missing attribute modelname"));
        return ModelHandle();
    }
    if (!attributes.hasAttribute(QLatin1String("option"))) {
        error->fail(QStringLiteral("missing attribute option"));
        return ModelHandle();
    }
    bool ok = false;
    const int option = attributes.value(QLatin1String("option")).toInt(&ok);
    if (!ok) {
        error->fail(QStringLiteral("invalid attribute option"));
        return ModelHandle();
    }
    qel::collision::CollisionGroups *groups =
        groupsOf(qel::io::readExactAttribute(attributes, QStringLiteral("modelname")), error);
    if (!groups)
        return ModelHandle();

    // The colour: the first start elements inside, descending, up to the first end.
    bool single = false;
    QColor color;
    int level = 0;
    // Set at the first end element. From then on singlemodelcolor elements are passed over, but
    // the loop keeps counting levels, because the reader has to finish on the end of
    // qeldiagrammodel for the caller to go on.
    bool colourDone = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Breaking here leaves the reader on a start element, which the check after the loop
            // turns into the "broken qeldiagrammodel" error.
            if (++level + depth > MaxDepth)
                break;
            if (!colourDone && reader.name() == QLatin1String("singlemodelcolor")) {
                const QXmlStreamAttributes colourAttributes = reader.attributes();
                if (!colourAttributes.hasAttribute(QLatin1String("color"))) {
                    error->fail(QStringLiteral("missing attribute color"));
                    return ModelHandle();
                }
                color = QColor(colourAttributes.value(QLatin1String("color")).toString());
                if (!color.isValid()) {
                    error->fail(QStringLiteral("invalid attribute color"));
                    return ModelHandle();
                }
                single = true;
            }
        } else if (reader.isEndElement()) {
            colourDone = true;
            if (level == 0)
                break;
            --level;
        }
    }
    // Passes just when the loop stopped at this element's own end. Text that runs out early,
    // broken XML and nesting that is too deep all fail one of the conditions.
    if (!reader.isEndElement() || reader.name() != QLatin1String("qeldiagrammodel") || level != 0) {
        error->fail(QStringLiteral("broken qeldiagrammodel"));
        return ModelHandle();
    }
    ModelHandle model(new QelDiagramModel(groups, option));
    // Colour and info text are chosen as a pair: a stored single colour goes with the text for the
    // scene element, otherwise both are derived from the collision groups.
    if (single) {
        model->setModelColor(new SingleModelColor(color));
        model->setModelInfoText(new QelSingleInfoText(groups->getSceneElement()));
    } else {
        model->setModelColor(new GroupColorModel(groups));
        model->setModelInfoText(new QelGroupModelInfoText(groups));
    }
    return model;
}

/// One model per mesh model of the scene, in the scene's order, as a multi model.
ModelHandle bindTemplateStub(QXmlStreamReader &reader, ReadError *error)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!attributes.hasAttribute(QLatin1String("option"))) {
        error->fail(QStringLiteral("missing attribute option"));
        return ModelHandle();
    }
    if (!attributes.hasAttribute(QLatin1String("single"))) {
        error->fail(QStringLiteral("missing attribute single"));
        return ModelHandle();
    }
    bool ok = false;
    const int option = attributes.value(QLatin1String("option")).toInt(&ok);
    bool singleOk = false;
    // Any non-zero integer means true; singleOk tells a real 0 from text that is no number, which
    // toInt also answers with 0.
    const bool single = attributes.value(QLatin1String("single")).toInt(&singleOk) != 0;
    if (!ok || !singleOk) {
        error->fail(QStringLiteral("invalid attribute option or single"));
        return ModelHandle();
    }
    ModelHandle proxy(new MultiDiagramProxy());
    // Without a global scene the result is a proxy with no models, not an error, so the diagram
    // can still be built.
    if (!qel::scene::GlobalScene::exists())
        return proxy;
    qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    qel::scene::Scene::HandleList models;
    {
        // The data lock, which adding, removing and clearing hold while they change the list:
        // an automated report reads the scene beside the script lines after a trajectory.
        qel::scene::SceneLocker lock(scene, qel::scene::SceneLocker::DATA);
        // Only the list is copied under the lock. Its handles are then walked without the lock, so
        // the collision lookups and model building below do not hold up changes to the scene.
        models = scene->getSceneElementsOfType(qel::scene::SceneVCGModel::TypeName);
    }
    qel::collision::Handler *controller =
        qel::collision::Handler::exists() ? qel::collision::Handler::getInstance() : nullptr;
    for (const auto &element : models) {
        qel::collision::CollisionGroups *groups = nullptr;
        if (controller) {
            try {
                groups = controller->getCollisionGroup(element.get());
            } catch (const qel::Exception &) {
                groups = nullptr;
            }
        }
        if (!groups) {
            QEL_LOG(2000, "Diagram", "The model %s takes no part in collision detection - left out",
                    qPrintable(element->getName()));
            continue;
        }
        ModelHandle model(new QelDiagramModel(groups, option));
        if (single) {
            // The draws are separate statements because the order in which C++ evaluates function
            // arguments is unspecified; this way the sequence is blue, green, red for a given
            // random series. The remainder by 256 keeps a component at 255 or less.
            const int blue = qel::util::Random::random() % 256;
            const int green = qel::util::Random::random() % 256;
            const int red = qel::util::Random::random() % 256;
            model->setModelColor(new SingleModelColor(QColor(red, green, blue, 255)));
            model->setModelInfoText(new QelSingleInfoText(element.get()));
        } else {
            model->setModelColor(new GroupColorModel(groups));
            model->setModelInfoText(new QelGroupModelInfoText(groups));
        }
        proxy->addDiagramModel(model);
    }
    return proxy;
}

/// The model element's child; the reader stands on <model> and ends on its end.
ModelHandle readModel(QXmlStreamReader &reader, int depth, bool *fromTemplate, ModelHandle bound, ReadError *error)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    // Every writer writes all three; a missing one reads as scaling off, mode 0, 400.
    const bool scalling = attributes.value(QLatin1String("scalling")).toInt() != 0;
    // Text that is missing or not a number gives 0 here and is accepted, whereas a normmax that is
    // present but unreadable fails the diagram.
    const int mode = attributes.value(QLatin1String("sumstepscalling")).toInt();
    float normmax = 400.0f;
    if (attributes.hasAttribute(QLatin1String("normmax"))) {
        bool ok = false;
        normmax = attributes.value(QLatin1String("normmax")).toFloat(&ok);
        // The height to scale to: positive and at most a million pixels.
        if (!ok || !std::isfinite(normmax) || !(normmax > 0.0f) || normmax > 1e6f) {
            error->fail(QStringLiteral("invalid normmax"));
            return ModelHandle();
        }
    }
    // False for an empty <model/> as well as for broken XML, since readNextStartElement stops at
    // the end of the current element.
    if (!reader.readNextStartElement()) {
        error->fail(QStringLiteral("malformed xml"));
        return ModelHandle();
    }
    ModelHandle model;
    // This is a view into the reader, not a copy, so it has to be compared before the reader moves
    // on.
    const auto name = reader.name();
    if (bound) {
        model = bound;
        if (!skipElement(reader, depth + 1)) {
            error->fail(QStringLiteral("broken xml"));
            return ModelHandle();
        }
    } else if (name == QLatin1String("multidiagramproxy")) {
        const QXmlStreamAttributes proxyAttributes = reader.attributes();
        if (!proxyAttributes.hasAttribute(QLatin1String("size"))) {
            error->fail(QStringLiteral("unknown model size"));
            return ModelHandle();
        }
        bool ok = false;
        const int size = proxyAttributes.value(QLatin1String("size")).toInt(&ok);
        // A proxy that states size 0 is refused, although a template stub may produce an empty
        // one. The size serves as a loop bound and not to reserve memory, so a huge value ends in
        // the "fewer models" error once the elements run out.
        if (!ok || size < 1) {
            error->fail(QStringLiteral("invalid size"));
            return ModelHandle();
        }
        model = new MultiDiagramProxy();
        int read = 0;
        // Counts models, not children. With size 2 and the children qeldiagrammodel, x,
        // qeldiagrammodel, the x is skipped and both models are read. The loop relies on
        // readQelDiagramModel and skipElement leaving the reader on the child's end, so that the
        // next call finds a sibling.
        while (read < size) {
            if (!reader.readNextStartElement()) {
                error->fail(QStringLiteral("multidiagramproxy holds fewer models than its size"));
                return ModelHandle();
            }
            if (reader.name() != QLatin1String("qeldiagrammodel")) {
                if (!skipElement(reader, depth + 2)) {
                    error->fail(QStringLiteral("broken xml"));
                    return ModelHandle();
                }
                continue;
            }
            ModelHandle sub = readQelDiagramModel(reader, depth + 2, error);
            if (!sub)
                return ModelHandle();
            model->addDiagramModel(sub);
            ++read;
        }
        // Whatever follows the counted models inside the proxy is passed over.
        while (reader.readNextStartElement())
            if (!skipElement(reader, depth + 2)) {
                error->fail(QStringLiteral("broken xml"));
                return ModelHandle();
            }
        // readNextStartElement returns false both at the end of the proxy and on an XML error, so
        // the error has to be asked for separately.
        if (reader.hasError()) {
            error->fail(QStringLiteral("broken xml"));
            return ModelHandle();
        }
    } else if (name == QLatin1String("qeldiagrammodel")) {
        model = readQelDiagramModel(reader, depth + 1, error);
        if (!model)
            return ModelHandle();
    } else if (name == QLatin1String("qeltemplatestub")) {
        model = bindTemplateStub(reader, error);
        if (!model)
            return ModelHandle();
        *fromTemplate = true;
        if (!skipElement(reader, depth + 1)) {
            error->fail(QStringLiteral("broken xml"));
            return ModelHandle();
        }
    } else {
        error->fail(QStringLiteral("malformed xml"));
        return ModelHandle();
    }
    // Applied to whichever model was chosen, including a bound one, which is the caller's own
    // object and not a copy. With scaling off the model's present setting stays untouched.
    if (scalling)
        model->setUseScalling(true, mode, normmax);
    // The rest of <model> is passed over.
    while (reader.readNextStartElement())
        if (!skipElement(reader, depth + 1)) {
            error->fail(QStringLiteral("broken xml"));
            return ModelHandle();
        }
    if (reader.hasError()) {
        error->fail(QStringLiteral("broken xml"));
        return ModelHandle();
    }
    return model;
}

/// Moves from where ParameterSet::update left the reader to the end of <diagramsection>.
bool finishSection(QXmlStreamReader &reader)
{
    if (reader.isEndElement() && reader.name() == QLatin1String("diagramsection"))
        return true;
    int level = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (++level > MaxDepth)
                return false;
        } else if (reader.isEndElement()) {
            if (level == 0)
                return reader.name() == QLatin1String("diagramsection");
            --level;
        }
    }
    return false;
}

// Returns null for a type that is no decorator, without taking the diagram. The caller has already
// released its pointer by then, so this list must name the same types as isDecorator.
Diagram *wrapIn(const std::type_info &type, Diagram *diagram)
{
    if (type == typeid(XYAxis))
        return new XYAxis(diagram, true, true, true);
    if (type == typeid(DiagramLegend))
        return new DiagramLegend(diagram);
    if (type == typeid(HeadLine))
        return new HeadLine(diagram);
    if (type == typeid(Background))
        return new Background(diagram);
    return nullptr;
}

bool isDecorator(const std::type_info &type)
{
    return type == typeid(XYAxis) || type == typeid(DiagramLegend) || type == typeid(HeadLine) ||
           type == typeid(Background);
}

} // namespace

Diagram *DiagramHandler::load(QXmlStreamReader *reader)
{
    return loadWith(reader, ModelHandle());
}

// Reads one <diagram> in document order: the range, the model, then sections from the inside out.
// The first section names the kind, and each later decorator section wraps what exists so far
// before its own options are read. When it succeeds the reader stands on </diagram> and the caller
// owns the result; otherwise the result is null and the partial diagram is destroyed.
Diagram *DiagramHandler::loadWith(QXmlStreamReader *reader, ModelHandle bound)
{
    if (!reader)
        return nullptr;
    // The next start element, unless the reader stands on a <diagram> already.
    if (!(reader->isStartElement() && reader->name() == QLatin1String("diagram"))) {
        // Moves to the next start element and no further. If that is not a <diagram>, the answer
        // is null, which is also how a template loop learns that there are no more.
        do
            reader->readNext();
        while (!reader->atEnd() && !reader->isStartElement());
    }
    if (!reader->isStartElement() || reader->name() != QLatin1String("diagram"))
        return nullptr;

    ReadError error;
    const QXmlStreamAttributes attributes = reader->attributes();
    quint64 from = 0, to = 0;
    bool fromPresent = false, toPresent = false;
    // A present but invalid bound refuses the diagram before any content is read, while a missing
    // one is merely logged and taken as 0.
    if (!readUnsigned(attributes, "from", &from, &fromPresent) || !readUnsigned(attributes, "to", &to, &toPresent)) {
        QEL_LOG(2000, "Diagram", "invalid range: from and to must be non-negative integers");
        return nullptr;
    }
    if (!fromPresent)
        QEL_LOG(2000, "Diagram", "from not found - set 0");
    if (!toPresent)
        QEL_LOG(2000, "Diagram", "to not found - set 0");

    ModelHandle model;
    // Holds the outermost object built so far, so that leaving early on an error frees the
    // diagram.
    std::unique_ptr<Diagram> diagram;
    bool fromTemplate = false;
    bool ended = false;
    while (!error.set() && !reader->atEnd()) {
        reader->readNext();
        if (reader->isEndElement()) {
            // The branches below consume a child up to its own end, so an end element met here
            // should be that of <diagram>; any other name means the nesting was lost.
            ended = reader->name() == QLatin1String("diagram");
            if (!ended)
                error.fail(QStringLiteral("broken diagram"));
            break;
        }
        if (!reader->isStartElement())
            continue;
        const auto name = reader->name();
        if (name == QLatin1String("model")) {
            model = readModel(*reader, 1, &fromTemplate, bound, &error);
        } else if (name == QLatin1String("diagramsection")) {
            const QXmlStreamAttributes sectionAttributes = reader->attributes();
            if (!sectionAttributes.hasAttribute(QLatin1String("name"))) {
                error.fail(QStringLiteral("diagram with no name..."));
                break;
            }
            const std::type_info *type = getTypeByName(sectionAttributes.value(QLatin1String("name")).toString());
            if (!type) {
                error.fail(QStringLiteral("unknown diagram"));
                break;
            }
            if (!diagram) {
                // The kind is constructed over the model, so <model> must come before the first
                // section.
                if (!model) {
                    error.fail(QStringLiteral("diagram section before the model"));
                    break;
                }
                // createKind knows no decorators and would return null for one, and loadSection
                // below would then be called on a null pointer.
                if (isDecorator(*type)) {
                    error.fail(QStringLiteral("the first diagram section names a decorator"));
                    break;
                }
                diagram.reset(createKind(*type, model));
            } else if (isDecorator(*type)) {
                // release hands the inner diagram to its wrapper, and reset then makes the wrapper
                // the one that is held. Sections in the order BarDiagram, XYAxis, DiagramLegend
                // give a legend around an axis around the bars.
                diagram.reset(wrapIn(*type, diagram.release()));
            }
            // Runs after the wrapping, so a decorator's section is read by the new wrapper and not
            // by the diagram inside it.
            diagram->loadSection(*reader);
            if (!finishSection(*reader))
                error.fail(QStringLiteral("broken diagram section"));
        } else if (!skipElement(*reader, 1)) {
            error.fail(QStringLiteral("broken diagram"));
        }
    }
    // The loop also stops when the text runs out or the XML is broken. Then no reason has been set
    // yet, and only the missing end tag shows that the diagram is incomplete.
    if (!error.set() && !ended)
        error.fail(QStringLiteral("the diagram ends before its end element"));
    if (!error.set() && !diagram)
        error.fail(QStringLiteral("diagram without diagram section"));
    if (error.set()) {
        QEL_LOG(2000, "Diagram", "%s", qPrintable(error.text));
        return nullptr;
    }
    // A template stub is bound to the scene of the moment, so the stored from and to are ignored
    // for it. A bound model does not go through the stub branch, so a diagram read with one does
    // get its range.
    if (!fromTemplate)
        diagram->setRangeLimit(from, to);
    // The base values come last, once the range, the wrappers and the options read from the
    // sections are in place.
    diagram->updateParameters();
    diagram->calculatePaintBaseValues();
    return diagram.release();
}

// Writes a bar diagram with axis and legend over a template stub, in the form that load reads
// back. The kind's section has to come first and the decorators follow from the inside out,
// because loadWith wraps in that order.
QString DiagramHandler::defaultTemplate()
{
    QString text;
    QXmlStreamWriter w(&text);
    w.writeStartElement(QStringLiteral("reporttemplate"));
    w.writeStartElement(QStringLiteral("diagram"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("0.1"));
    w.writeAttribute(QStringLiteral("from"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("to"), QStringLiteral("0"));
    w.writeStartElement(QStringLiteral("model"));
    w.writeAttribute(QStringLiteral("scalling"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("sumstepscalling"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("normmax"), QStringLiteral("400"));
    w.writeAttribute(QStringLiteral("scalerate"), QStringLiteral("1"));
    // An empty element closes itself, yet attributes written directly after it still belong to it.
    // The writeEndElement that follows therefore closes <model>, not the stub.
    w.writeEmptyElement(QStringLiteral("qeltemplatestub"));
    w.writeAttribute(QStringLiteral("option"), QStringLiteral("1"));
    w.writeAttribute(QStringLiteral("single"), QStringLiteral("0"));
    w.writeEndElement();
    // Leaves two elements open, diagramsection and parameterset, so a call has to be followed by
    // two writeEndElement calls after its parameters.
    auto section = [&w](const char *name, const char *set) {
        w.writeStartElement(QStringLiteral("diagramsection"));
        w.writeAttribute(QStringLiteral("name"), QLatin1String(name));
        w.writeStartElement(QStringLiteral("parameterset"));
        w.writeAttribute(QStringLiteral("name"), QLatin1String(set));
        w.writeAttribute(QStringLiteral("id"), QStringLiteral("0"));
    };
    // The default and the value are stored separately: the X-axis colour has the default #ff0000
    // but is set to #000000.
    auto parameter = [&w](const char *name, const char *description, const char *def, const char *value) {
        w.writeEmptyElement(QStringLiteral("parameter"));
        w.writeAttribute(QStringLiteral("name"), QLatin1String(name));
        w.writeAttribute(QStringLiteral("description"), QLatin1String(description));
        w.writeAttribute(QStringLiteral("question"), QString());
        w.writeAttribute(QStringLiteral("default"), QLatin1String(def));
        w.writeAttribute(QStringLiteral("value"), QLatin1String(value));
    };
    section("BarDiagram", "");
    w.writeEndElement();
    w.writeEndElement();
    section("XYAxis", "XY-axis options");
    parameter("Show Y-axis", "Show Y-axis", "1", "1");
    parameter("Enable cross beams", "Show cross beams in the diagram", "1", "1");
    parameter("Enable axis arrows", "Show axis arrows in the diagram", "1", "1");
    parameter("Cross beam count", "The number of cross beams", "10", "10");
    parameter("X-axis color", "The color for the X-axis", "#ff0000", "#000000");
    parameter("Y-axis color", "The color for the Y-axis", "#0000ff", "#000000");
    parameter("X-axis inscription", "X-axis inscription", "", "");
    parameter("Y-axis inscription", "Y-axis inscription", "", "");
    parameter("X-axis unit", "X-axis unit", "steps", "steps");
    parameter("Y-axis unit", "Y-axis unit", "qmm", "qmm");
    w.writeEndElement();
    w.writeEndElement();
    section("DiagramLegend", "Legend options");
    parameter("Legend text color", "The text color of the diagram legend", "#000000", "#000000");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    return text;
}

QList<Diagram *> DiagramHandler::generateFromSettings()
{
    // The default applies when the setting was never written. A setting stored as an empty text is
    // used as it is and ends in the "no reporttemplate" warning.
    const QString text =
        qel::main::qelSettings()->value(QStringLiteral("settings/reporttemplate"), defaultTemplate()).toString();
    return generateFromTemplate(text);
}

QList<Diagram *> DiagramHandler::generateFromTemplate(const QString &text)
{
    QList<Diagram *> diagrams;
    if (text.isEmpty()) {
        QEL_LOG(2000, "Diagram", "There is no reporttemplate defined!");
        return diagrams;
    }
    QXmlStreamReader reader(text.toUtf8());
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("reporttemplate")) {
        QEL_LOG(2000, "Diagram", "Not a valid reporttemplate!");
        return diagrams;
    }
    // Stops at the first null, whether no <diagram> is left or one could not be read; the diagrams
    // built before that are still returned, and the caller owns them.
    while (Diagram *diagram = load(&reader)) {
        const std::type_info *type = diagram->getTypeInfo();
        if (type && *type == typeid(HierarchyDiagram)) {
            diagrams.append(splitHierarchyDiagram(diagram));
            // The split returns newly built diagrams, so the multi-model original is no longer
            // needed and is not handed to the caller.
            delete diagram;
        } else {
            diagrams.append(diagram);
        }
        // On to the next <diagram>: past the end element just read.
        reader.readNext();
    }
    return diagrams;
}

// Makes the copies by writing the diagram out once per model and reading that text back, so
// decorators and options come along. The diagram passed in stays with the caller and has its own
// model again on return. Null or a diagram without a multi model gives an empty list.
QList<Diagram *> DiagramHandler::splitHierarchyDiagram(Diagram *diagram)
{
    QList<Diagram *> result;
    if (!diagram)
        return result;
    // This handle keeps the multi model alive while the diagram temporarily holds one of its
    // parts.
    ModelHandle whole = diagram->getModel();
    if (!whole || !whole->isMulti())
        return result;
    // Each model is bound directly (not looked up again by name, which would find the
    // first of two same-named models twice): the section is read with a stand-in name
    // and the new diagram then takes the model itself.
    const DiagramModel::ModelDeque subs = whole->getDiagramModels();
    for (const ModelHandle &sub : subs) {
        auto *single = dynamic_cast<QelDiagramModel *>(sub.get());
        // Skips parts that are not a QelDiagramModel or have no collision groups. Of three models
        // with one lacking groups, two diagrams result.
        if (!single || !single->getCollisionGroups())
            continue;
        // The part is swapped in so that the saved text describes a diagram of one model, and the
        // multi model is put back before the text is read.
        diagram->replaceModel(sub);
        QString text;
        {
            QXmlStreamWriter writer(&text);
            diagram->save(&writer);
        }
        diagram->replaceModel(whole);
        QXmlStreamReader reader(text.toUtf8());
        // With sub bound, the model content in the text is skipped and the copy shares the part
        // itself. A copy that cannot be read is left out, and the remaining models are still
        // tried.
        if (Diagram *copy = loadWith(&reader, sub))
            result.append(copy);
    }
    diagram->replaceModel(whole);
    return result;
}

} // namespace diagram
} // namespace qel
