/*
 * Saves a mesh element to the project's XML and archive and restores it from there. Settings go
 * into the XML as small elements, while the mesh is written to a temporary file, added to the
 * archive and referenced by a "filename" element. Loading handles one XML element per call, and
 * "filename" leads to readModelEntry, which builds a complete new mesh before replacing the old
 * one. Write failures abandon the archive, damaged entries throw, and too little memory sets the
 * abort flag.
 */
#include "ostrel/elements/SceneVCGModel.h"

#include "ostrel/mesh/MeshEntry.h"
#include "ostrel/elements/MeshModel.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/io/WholeWrite.h"

#include <QObject>
#include <QTemporaryFile>
#include <QWriteLocker>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace qel {
namespace scene {

namespace {

const char *const LOG_CATEGORY = "Scene";

void writeColor(QXmlStreamWriter *writer, const QString &name, const QColor &color)
{
    writer->writeStartElement(name);
    writer->writeAttribute(QStringLiteral("r"), QString::number(color.red()));
    writer->writeAttribute(QStringLiteral("g"), QString::number(color.green()));
    writer->writeAttribute(QStringLiteral("b"), QString::number(color.blue()));
    writer->writeEndElement();
}

// Takes only the attributes and leaves the reader on the start tag. A missing channel reads as 0,
// and alpha is always 255 because writeColor stores none.
QColor readColor(const QXmlStreamReader *reader)
{
    const QXmlStreamAttributes a = reader->attributes();
    return QColor(a.value(QLatin1String("r")).toInt(), a.value(QLatin1String("g")).toInt(),
                  a.value(QLatin1String("b")).toInt(), 255);
}

} // namespace

void SceneVCGModel::saveTo(QXmlStreamWriter *writer, qel::io::VyrTarFile *archive, const bool &abort)
{
    const QString entryName = MeshEntry::entryName(getName());
    SceneElement::saveTo(writer, archive, abort);
    // The model's own draw mode wins over m_DrawMode, which only holds the value from the last
    // load until a model takes it over.
    writer->writeTextElement(QStringLiteral("drawmode"),
                             QString::number(mp_MeshModel ? mp_MeshModel->m_DrawMode : m_DrawMode));
    writer->writeTextElement(QStringLiteral("wireframe"), m_Settings.wireframe ? QStringLiteral("1") : QStringLiteral("0"));
    writeColor(writer, QStringLiteral("modelColor"), m_Settings.modelColor);
    writeColor(writer, QStringLiteral("clippingColor"), m_Settings.clippingColor);
    writeColor(writer, QStringLiteral("ambientColor"), m_Settings.ambientColor);
    writeColor(writer, QStringLiteral("diffuseColor"), m_Settings.diffuseColor);
    writeColor(writer, QStringLiteral("specularColor"), m_Settings.specularColor);
    // Six significant digits are kept, here and for the centre below: 1234.5678 is stored as
    // 1234.57.
    writer->writeTextElement(QStringLiteral("shininess"), QString::number(m_Settings.shininess, 'g', 6));
    writer->writeTextElement(QStringLiteral("advancedColoring"),
                             m_Settings.advancedColoring ? QStringLiteral("1") : QStringLiteral("0"));
    writer->writeStartElement(QStringLiteral("preSetCenter"));
    writer->writeAttribute(QStringLiteral("x"), QString::number(m_PreSetCenter[0], 'g', 6));
    writer->writeAttribute(QStringLiteral("y"), QString::number(m_PreSetCenter[1], 'g', 6));
    writer->writeAttribute(QStringLiteral("z"), QString::number(m_PreSetCenter[2], 'g', 6));
    writer->writeEndElement();

    // An element without a mesh has no bulk data: no entry and no reference to one.
    if (mp_MeshModel == nullptr || archive == nullptr)
        return;

    // A model whose entry cannot be written leaves the archive incomplete with the reason,
    // so the save fails and the old project stays: a project without the mesh would load
    // as a model without data.
    QTemporaryFile temporary;
    if (!temporary.open()) {
        const QString reason = QObject::tr("Couldn't write the model entry %1 of '%2' %3")
                                   .arg(entryName, getName(), qel::io::temporaryFileFailure(temporary));
        QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(reason));
        archive->abandon(reason);
        return;
    }
    // The entry is written first and referenced only once it is complete: a reference
    // to an entry that a full disk kept from being stored would make the whole project
    // unreadable.
    MeshEntry::WriteResult result = MeshEntry::write(temporary, mp_MeshModel->m_LoadedMesh, abort);
    // Buffered data may reach the disk only now, so a full disk can show up here although the
    // write itself succeeded.
    if (result == MeshEntry::WriteResult::Written && !temporary.flush())
        result = MeshEntry::WriteResult::DeviceError;
    if (result == MeshEntry::WriteResult::DeviceError) {
        const QString reason = QObject::tr("Couldn't write the model entry %1 of '%2' %3")
                                   .arg(entryName, getName(), qel::io::temporaryFileFailure(temporary));
        QEL_LOG(log::Warning, LOG_CATEGORY, "%s", qPrintable(reason));
        archive->abandon(reason);
        return;
    }
    writer->writeTextElement(QStringLiteral("filename"), entryName);
    if (result != MeshEntry::WriteResult::Written)
        return;
    // Writing left the position at the end of the file, and the archive needs the entry from its
    // first byte.
    temporary.seek(0);
    // The flag is a reference and is read again here, so a cancel during the copy is not reported
    // as an archive failure.
    if (!archive->addFile(&temporary, entryName, abort) && !abort)
        archive->abandon(QObject::tr("Couldn't add the model entry %1 of '%2': %3")
                             .arg(entryName, getName(), archive->errorString()));
    temporary.close();
}

void SceneVCGModel::loadFrom(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, Scene *scene, bool &abort)
{
    SceneElement::loadFrom(reader, archive, scene, abort);
    // Refers to the reader's own text and is valid only until the reader advances, so each branch
    // finishes its comparison before reading on.
    const auto name = reader->name();
    if (name == QLatin1String("drawmode")) {
        // Reaches the mesh only through readModelEntry, so this element has to come before
        // "filename", as saveTo writes it.
        m_DrawMode = reader->readElementText().toInt();
    } else if (name == QLatin1String("wireframe")) {
        m_Settings.wireframe = reader->readElementText().toInt() != 0;
    } else if (name == QLatin1String("modelColor")) {
        m_Settings.modelColor = readColor(reader);
    } else if (name == QLatin1String("clippingColor")) {
        m_Settings.clippingColor = readColor(reader);
    } else if (name == QLatin1String("ambientColor")) {
        m_Settings.ambientColor = readColor(reader);
    } else if (name == QLatin1String("diffuseColor")) {
        m_Settings.diffuseColor = readColor(reader);
    } else if (name == QLatin1String("specularColor")) {
        m_Settings.specularColor = readColor(reader);
    } else if (name == QLatin1String("preSetCenter")) {
        const QXmlStreamAttributes a = reader->attributes();
        m_PreSetCenter = Vector3(a.value(QLatin1String("x")).toFloat(), a.value(QLatin1String("y")).toFloat(),
                                 a.value(QLatin1String("z")).toFloat());
    } else if (name == QLatin1String("shininess")) {
        // Goes through single precision: 30.5 stays exact, while 0.1 becomes about 0.1000000015.
        // Text that is not a number gives 0.
        m_Settings.shininess = double(reader->readElementText().toFloat());
    } else if (name == QLatin1String("advancedColoring")) {
        m_Settings.advancedColoring = reader->readElementText().toInt() != 0;
    } else if (name == QLatin1String("filename")) {
        readModelEntry(reader, archive, abort);
    }
}

void SceneVCGModel::readModelEntry(QXmlStreamReader *reader, qel::io::VyrTarFile *archive, bool &abort)
{
    const QString entryName = reader->readElementText();
    // The element owns the returned device from here on, so it is freed on every exit, including
    // the throws. Without an archive the result is the same error as for a missing entry.
    std::unique_ptr<QIODevice> device(archive ? archive->getFile(entryName) : nullptr);
    if (!device)
        QEL_THROW(QStringLiteral("Could not find file %1 in project file").arg(entryName));
    if (!device->isOpen() && !device->open(QIODevice::ReadOnly))
        QEL_THROW(QStringLiteral("Could not open %1 in project file").arg(entryName));

    MeshEntry::Header header;
    QString error;
    // The header is read on its own so that the counts are known before memory is taken for the
    // mesh.
    if (!MeshEntry::readHeader(*device, header, &error))
        QEL_THROW(QStringLiteral("The model entry %1 is damaged: %2").arg(entryName, error));

    QEL_LOG(log::Notice, LOG_CATEGORY, "%s: %s, %s", qPrintable(getName()),
            qPrintable(QObject::tr("# Vertices: %1").arg(header.vertexCount)),
            qPrintable(QObject::tr("# Triangles: %1").arg(header.faceCount)));

    // For 1,000,000 vertices and 2,000,000 faces the check counts 104 and 128 million bytes, adds
    // 824 and doubles the sum, so it refuses below 464,001,648 available bytes.
    if (!checkForMemory(header.vertexCount, header.faceCount)) {
        QEL_LOG(log::Warning, LOG_CATEGORY, "Couldn't allocate enough memory to load model - abort (%s)",
                qPrintable(entryName));
        // Stops the load through the flag instead of an exception; the element keeps the mesh it
        // had.
        abort = true;
        return;
    }

    // The mesh is built completely before the element sees it; a damaged entry leaves
    // the element as it was.
    auto model = std::make_unique<MeshModel>();
    if (!MeshEntry::readBody(*device, header, model->m_LoadedMesh, &error))
        QEL_THROW(QStringLiteral("The model entry %1 is damaged: %2").arg(entryName, error));
    model->m_DrawMode = m_DrawMode;

    // An empty entry gives an empty mesh that is adopted like any other, so the element
    // does not stay "loading" for ever.
    MeshModel *previous = mp_MeshModel;
    {
        // The selection holds raw pointers into the old mesh, so it must be emptied before that
        // mesh goes. The write lock waits for a draw that is still reading the faces, and the new
        // version makes the next draw replace its display list.
        QWriteLocker lock(&m_SelectionLock);
        m_SelectedFaces.clear();
        ++m_SelectionVersion;
    }
    initMeshModel(model.release());
    // Until this is cleared, drawGL shows only the bounding box.
    mp_MeshModel->m_Loading = false;
    // Comes last, once the element uses the new model. On a first load the pointer is null and the
    // delete does nothing.
    delete previous;
}

} // namespace scene
} // namespace qel
