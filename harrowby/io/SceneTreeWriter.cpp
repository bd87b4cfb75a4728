/*
 * Serialises a scene into one XML document held in a byte array, and builds a second, small
 * document with program and memory details. write() goes over the same element list twice: the
 * first pass numbers the elements and lets them write their own content, the second uses those
 * numbers to record which element hangs below which. Points and window data follow the tree. Both
 * documents are begun by one helper, and nothing is kept between calls.
 */
#include "harrowby/io/SceneTreeWriter.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/ProgrammDescription.h"
#include "kernel/util/MemInfo.h"
#include "kernel/util/io/XmlExactText.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneElement.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/scene/SelectedPoint.h"

#include <QBuffer>
#include <QXmlStreamWriter>

#include <map>
#include <typeinfo>

namespace qel {
namespace project {

using qel::scene::Scene;
using qel::scene::SceneElement;

namespace {

// Both passes of write() must use this same test: the tree pass looks ids up with at(), which
// throws for an element the first pass did not number.
bool isWritten(const SceneElement *element)
{
    return !element->isInternal() && !element->isManipulator();
}

QString versionOf(Scene::SCALEMODE mode)
{
    switch (mode) {
    case Scene::SCALE_SMALLEST:
        return QStringLiteral("0.1");
    case Scene::SCALE_LARGEST:
        return QStringLiteral("0.2");
    }
    // A mode outside the two cases gives an empty string, and write() then leaves the version
    // attribute out.
    return QString();
}

// An XML document in the project's layout: declaration, document type, 4-space indent.
void startDocument(QXmlStreamWriter &writer, const QString &doctype)
{
    // The layout is set before the first output because it only affects what is written
    // afterwards.
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeDTD(doctype);
}

} // namespace

SceneTreeWriter::Result SceneTreeWriter::write(Scene &scene, qel::io::VyrTarFile *archive, const bool &abort,
                                               QByteArray &xml, QString *error, const Progress &progress,
                                               const WindowWriter &windows)
{
    // The buffer writes straight into xml, so after Aborted or Failed it can hold an unfinished
    // document.
    xml.clear();
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadWrite | QIODevice::Truncate);
    QXmlStreamWriter writer(&buffer);
    startDocument(writer, QStringLiteral("<!DOCTYPE qelproject>"));

    writer.writeStartElement(QStringLiteral("project"));
    const QString version = versionOf(scene.getScaleMode());
    if (!version.isEmpty())
        writer.writeAttribute(QStringLiteral("version"), version);

    const Scene::HandleList elements = scene.getElementList();
    const auto total = elements.size();
    writer.writeStartElement(QStringLiteral("sceneelements"));
    writer.writeAttribute(QStringLiteral("count"), QString::number(total));

    // Ids are dense over the written elements, in the order they are written.
    std::map<const SceneElement *, unsigned int> ids;
    for (const Scene::Handle &handle : elements) {
        SceneElement *element = handle.get();
        if (!isWritten(element))
            continue;
        if (abort)
            break;
        const QString typeName = element->getTypeName();
        if (typeName.isEmpty()) {
            // With an empty type name, typeid is what is left to tell the user which class is
            // meant.
            if (error)
                *error = QStringLiteral("%1 doesn't specify a typename").arg(QString::fromLatin1(typeid(*element).name()));
            return Result::Failed;
        }
        // The factory is only asked about serializable elements; the others need a type name but
        // no registration.
        if (element->isSerializable() && !qel::scene::SceneElementFactory::getInstance()->isRegistered(typeName)) {
            if (error)
                *error = QStringLiteral("SceneElement with typename %1 is not registerd!").arg(typeName);
            return Result::Failed;
        }
        // The size before the insertion is the next free id. For the list root, manipulator, mesh
        // the root gets 0 and the mesh gets 1, because the manipulator never reaches this line.
        const unsigned int id = unsigned(ids.size());
        ids.emplace(element, id);
        // With a total of 8, the element with id 2 reports int(2 / 8 * 50) = 12. The id is below
        // the total, so the value stays under 50 during this pass.
        if (progress)
            progress(int(double(id) / double(total) * 50.0), QStringLiteral("Saving %1").arg(element->getName()));

        writer.writeStartElement(QStringLiteral("element"));
        writer.writeAttribute(QStringLiteral("id"), QString::number(id));
        writer.writeAttribute(QStringLiteral("type"), typeName);
        // A label for messages; the element's own <name> holds the exact name.
        writer.writeAttribute(QStringLiteral("name"), qel::io::xmlAttributeText(element->getName()));
        // An element that is not serializable still gets its tag with id, type and name, so tree
        // items can refer to it.
        if (element->isSerializable())
            element->saveTo(&writer, archive, abort);
        writer.writeEndElement();
    }
    writer.writeEndElement(); // sceneelements
    // After an early break some elements have no id, and at() in the tree pass would throw for
    // them, so the return has to come before it.
    if (abort)
        return Result::Aborted;

    if (progress)
        progress(50, QStringLiteral("Saving the scenetree"));
    writer.writeStartElement(QStringLiteral("scenetree"));
    for (const Scene::Handle &handle : elements) {
        const SceneElement *element = handle.get();
        if (!isWritten(element))
            continue;
        writer.writeStartElement(QStringLiteral("item"));
        writer.writeAttribute(QStringLiteral("id"), QString::number(ids.at(element)));
        // An element without a parent gets no parent attribute at all, which is different from
        // parent 0. A child of the element with id 1 gets 1.
        const SceneElement::Handle parent = element->getParentSceneElement();
        if (parent) {
            // A parent that is not written itself has no id of its own: it stands as 0.
            const auto it = ids.find(parent.get());
            writer.writeAttribute(QStringLiteral("parent"), QString::number(it == ids.end() ? 0u : it->second));
        }
        writer.writeEndElement();
    }
    writer.writeEndElement(); // scenetree

    if (progress)
        progress(50, QStringLiteral("Saving points"));
    writer.writeStartElement(QStringLiteral("points"));
    for (const Scene::PointHandle &point : scene.getSelectedPoints())
        qel::scene::SelectedPoint::saveTo(point.get(), &writer, abort);
    writer.writeEndElement();

    if (progress)
        progress(50, QStringLiteral("Saving scene windows"));
    // The section is written even without a callback and is then empty. The callback must close
    // every element it opens, or the end tag below would close the wrong one.
    writer.writeStartElement(QStringLiteral("scenewindows"));
    if (windows)
        windows(writer);
    writer.writeEndElement();

    writer.writeEndElement(); // project
    writer.writeEndDocument();
    // The flag is tested once more because it may have been set while points or windows were
    // written.
    return abort ? Result::Aborted : Result::Written;
}

// Without a program description the version, build and architecture tags are still written, with
// empty text, so the document keeps the same structure.
QByteArray SceneTreeWriter::programInformation()
{
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::ReadWrite | QIODevice::Truncate);
    QXmlStreamWriter writer(&buffer);
    startDocument(writer, QStringLiteral("<!DOCTYPE qelinfos>"));
    writer.writeStartElement(QStringLiteral("infos"));
    const qel::main::ProgrammDescription *description = qel::main::Overseer::getInstance()->getProgrammDescription();
    writer.writeTextElement(QStringLiteral("version"), description ? description->getVersion() : QString());
    writer.writeTextElement(QStringLiteral("build"), description ? description->getBuild() : QString());
    writer.writeTextElement(QStringLiteral("architecture"),
                            description ? qel::main::ProgrammDescription::architectureName(description->getArchitecture())
                                        : QString());
    writer.writeTextElement(QStringLiteral("platform"), QStringLiteral("Linux"));
    writer.writeStartElement(QStringLiteral("memory"));
    writer.writeTextElement(QStringLiteral("available"), QString::number(qel::util::MemInfo::getAvailableMemory()));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

} // namespace project
} // namespace qel
