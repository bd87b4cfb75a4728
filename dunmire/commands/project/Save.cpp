#include "dunmire/commands/project/Save.h"

#include "dunmire/commands/project/Load.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/EntryWriting.h"
#include "kernel/util/io/MD5.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QXmlStreamWriter>

namespace qel {
namespace commands {
namespace indentation {

using qel::indentation::GridJob;
using qel::indentation::GridManager;

const char *const Save::CommandName = "indentationsave";

namespace {

QByteArray jobDocument(const GridJob &job)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral("<!DOCTYPE qelindentationjob>"));
    writer.writeStartElement(QStringLiteral("indentationjob"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("0.1"));
    job.save(&writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes;
}

/// MD5 of the job's name and the time, ".xml"; a counter joins the hashed text when two
/// jobs of one save would get the same name (same name within one millisecond).
QString entryName(const GridJob &job, const qel::io::VyrTarFile &archive, QSet<QString> &used)
{
    const QString base = job.getName() + QString::number(QDateTime::currentMSecsSinceEpoch());
    for (int n = 0;; ++n) {
        const QString text = n ? QStringLiteral("%1-%2").arg(base).arg(n) : base;
        const QString name = qel::util::MD5::calc(text) + QStringLiteral(".xml");
        if (!used.contains(name) && !archive.fileExists(Load::EntryFolder + name)) {
            used.insert(name);
            return name;
        }
    }
}

} // namespace

Save::Save(qel::io::VyrTarFile *archive)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the indentaion data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive)
{
}

Save::~Save() = default;

qel::main::Command *Save::clone() const
{
    QEL_LOG(log::Misuse, "Indentation", "cloning of this command is not allowed");
    return nullptr;
}

void Save::execute()
{
    // A part that fails leaves the archive incomplete with the reason: the save then fails.
    qel::io::writeEntries(mp_Archive, QStringLiteral("The indentation jobs"), [this] { saveEntries(); });
}

void Save::saveEntries()
{
    updateText(QCoreApplication::translate("qel::commands::indentation::Save", "Saving indentation infos"));
    updateProcessed(-1);
    if (!mp_Archive || !GridManager::exists())
        QEL_THROW(QStringLiteral("indentation data not saved: the save was started without its archive or job store"));
    GridManager *manager = GridManager::getInstance();
    QStringList references;
    QList<QByteArray> documents;
    {
        // Written from the list as it stands: a model added or removed elsewhere clears it,
        // a starting run adds its job.
        const std::unique_lock<std::mutex> held = manager->holdJobs();
        QSet<QString> used;
        for (const GridJob *job : manager->getJobs()) {
            // A run's job joins the list before its computation begins, which waits for this
            // save: it has no results yet and goes into the next save, with them.
            if (manager->isRunning(job))
                continue;
            references << entryName(*job, *mp_Archive, used);
            documents << jobDocument(*job);
        }
    }
    if (references.isEmpty())
        return;
    for (int i = 0; i < references.size(); ++i)
        if (!mp_Archive->addData(documents.at(i), Load::EntryFolder + references.at(i)))
            QEL_THROW(QStringLiteral("%1 could not be written: %2")
                          .arg(Load::EntryFolder + references.at(i), mp_Archive->errorString()));
    QByteArray index;
    QBuffer buffer(&index);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral("<!DOCTYPE qelindentation>"));
    writer.writeStartElement(QStringLiteral("indentationdata"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("0.2"));
    // What was written, not what the list held.
    writer.writeAttribute(QStringLiteral("count"), QString::number(references.size()));
    for (const QString &reference : references) {
        writer.writeEmptyElement(QStringLiteral("job"));
        writer.writeAttribute(QStringLiteral("ref"), reference);
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (!mp_Archive->addData(index, Load::IndexEntry))
        QEL_THROW(QStringLiteral("%1 could not be written: %2").arg(Load::IndexEntry, mp_Archive->errorString()));
}

} // namespace indentation
} // namespace commands
} // namespace qel
