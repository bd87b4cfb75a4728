/*
 * Turns the scene's two collision paths into an XML block and back into loose elements. Writing
 * gives each path that exists its own section, with the parent's name as an attribute and one
 * child element per point or triangle, whose content the element writes itself. Reading walks the
 * tokens in one pass, makes an element for each item tag and hands the tags that follow to that
 * element. The tag names in the two methods must match, and the caller attaches the elements read.
 */
#include "menrith/history/TrajectoryPathBlock.h"

#include "kernel/util/io/XmlExactText.h"
#include "kernel/util/Exception.h"
#include "menrith/elements/ScenePath.h"
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/elements/SceneTriangle.h"
#include "menrith/elements/SceneTrianglePath.h"
#include "ostrel/scene/Scene.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qel {
namespace trajectory {

using qel::scene::SceneElement;
using namespace qel::scene::trajectory;

QByteArray TrajectoryPathBlock::write(qel::scene::Scene &scene)
{
    QByteArray block;
    QXmlStreamWriter writer(&block);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("trajectorypath"));
    bool any = false;
    // saveTo takes a cancel flag; this one is constant, so the writing of a block cannot be
    // cancelled.
    const bool cancel = false;
    auto writePath = [&](const QString &pathType, const char *tag, const QString &itemType, const char *itemTag) {
        const SceneElement::Handle path = scene.getFirstSceneElementByType(pathType);
        // Without the path its section is left out, and points or triangles of that kind are not
        // written either.
        if (!path)
            return;
        writer.writeStartElement(QString::fromLatin1(tag));
        const SceneElement::Handle parent = path->getParentSceneElement();
        qel::io::writeExactAttribute(writer, QStringLiteral("parentname"), parent ? parent->getName() : QString());
        // Items are found by type in the whole scene, not by walking the path's children.
        for (const SceneElement::Handle &item : scene.getSceneElementsOfType(itemType)) {
            writer.writeStartElement(QString::fromLatin1(itemTag));
            item->saveTo(&writer, nullptr, cancel);
            writer.writeEndElement();
            any = true;
        }
        writer.writeEndElement();
    };
    writePath(ScenePath::TypeName, "simple", ScenePathPoint::TypeName, "scenepathpoint");
    writePath(SceneTrianglePath::TypeName, "advanced", SceneTriangle::TypeName, "scenetriangle");
    writer.writeEndElement();
    writer.writeEndDocument();
    // The document is well formed even without items, so its size cannot tell whether it is worth
    // keeping; the flag set in the item loop decides.
    return any ? block : QByteArray();
}

bool TrajectoryPathBlock::read(const QByteArray &block, qel::scene::Scene *scene, TrajectoryPathBlock &out,
                               QString *error)
{
    // The output is emptied first and the parsing fills a local object, which is moved over at the
    // very end. Each early return therefore leaves the output empty.
    out = TrajectoryPathBlock();
    TrajectoryPathBlock read;
    QXmlStreamReader reader(block);
    // The item that receives the tags nested in it. It does not own the element, which the handle
    // in the list keeps alive while the list grows.
    SceneElement *current = nullptr;
    bool abort = false;
    try {
        while (!reader.atEnd() && !abort) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            const QStringRef name = reader.name();
            if (name == QLatin1String("scenepathpoint")) {
                read.points.push_back(SceneElement::Handle(new ScenePathPoint(QStringLiteral("ScenePathPoint"))));
                current = read.points.back().get();
            } else if (name == QLatin1String("scenetriangle")) {
                read.triangles.push_back(SceneElement::Handle(new SceneTriangle(QStringLiteral("SceneTriangle"))));
                current = read.triangles.back().get();
            } else if (name == QLatin1String("simple")) {
                read.pathParent = qel::io::readExactAttribute(reader.attributes(), QStringLiteral("parentname"));
            } else if (name == QLatin1String("advanced")) {
                read.trianglePathParent = qel::io::readExactAttribute(reader.attributes(), QStringLiteral("parentname"));
            } else if (current) {
                // Other tags belong to the item made last. Before the first item there is none, so
                // the root tag, for example, is passed over.
                current->loadFrom(&reader, nullptr, scene, abort);
            }
        }
    } catch (const qel::Exception &refused) {
        // An element refuses its entry by throwing; the line is where the reader stood at that
        // moment.
        if (error)
            *error = QStringLiteral("trajectory path block, line %1: %2").arg(reader.lineNumber()).arg(refused.getMessage());
        return false;
    }
    // Broken XML ends the loop through atEnd(), a cancelling element through the flag; neither
    // throws, so both are checked here.
    if (reader.hasError() || abort) {
        if (error)
            *error = QStringLiteral("trajectory path block, line %1: %2")
                         .arg(reader.lineNumber())
                         .arg(abort ? QStringLiteral("reading was cancelled") : reader.errorString());
        return false;
    }
    out = std::move(read);
    return true;
}

} // namespace trajectory
} // namespace qel
