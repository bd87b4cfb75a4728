/*
 * Turns the archive's indentation entries back into grid jobs and hands them to the job manager.
 * execute() fetches the index, finds its "indentationdata" element and passes the reader, still
 * standing there, to the routine for that version; both routines build jobs through readJob(). All
 * XML is stepped through advance(), so a refused document ends every loop in the same way as the
 * end of input. Skipped content sets m_Incomplete, which is reported to UnreadProjectParts when
 * execute() leaves. The manager is touched last, once parsing is over.
 */
#include "dunmire/commands/project/Load.h"

#include "dunmire/grid/XmlReading.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/jobs/GridManager.h"

#include "kernel/main/events/UnreadProjectParts.h"
#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"

#include <QScopeGuard>
#include <QCoreApplication>
#include <QSet>
#include <QXmlStreamReader>

#include <memory>

namespace qel {
namespace commands {
namespace indentation {

using qel::indentation::GridJob;
using qel::indentation::GridManager;

const char *const Load::CommandName = "indentationload";
const QString Load::IndexEntry = QStringLiteral("indentation/data.xml");
const QString Load::EntryFolder = QStringLiteral("indentation/");

namespace {

/// Next token; false at the end of the document or on a document type that declares
/// entities (logged with the source).
bool advance(QXmlStreamReader *reader, const QString &source)
{
    if (reader->atEnd())
        return false;
    // The token must be read before the check, since a document type is known only once the reader
    // stands on it.
    reader->readNext();
    if (qel::indentation::xml::declaresEntities(reader)) {
        QEL_LOG(log::Warning, "Indentation", "%s must not declare entities; it is not read", qPrintable(source));
        // Raising the error makes atEnd() true, so outer loops on the same reader stop too, and
        // hasError() lets the caller count the document as damaged.
        reader->raiseError(QStringLiteral("declares entities"));
        return false;
    }
    // False for the closing end-of-document token and for a token that failed to parse; callers
    // tell the two apart with hasError().
    return !reader->atEnd();
}

} // namespace

// Both pointers are kept as given and not deleted here, so archive and scene root must stay valid
// until execute() has returned.
Load::Load(qel::io::VyrTarFile *archive, const qel::scene::SceneElement *root)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the indentaion data into the project"),
                                               QString::fromLatin1(CommandName))),
      mp_Archive(archive),
      mp_Root(root)
{
}

Load::~Load() = default;

// A copy would share the caller's archive pointer, so the request is refused; callers must be
// ready for null.
qel::main::Command *Load::clone() const
{
    QEL_LOG(log::Misuse, "Indentation", "cloning of this command is not allowed");
    return nullptr;
}

GridJob *Load::readJob(QXmlStreamReader *reader, const QString &source)
{
    QString error;
    QStringList warnings;
    GridJob *job = GridJob::load(reader, mp_Root, &error, &warnings);
    // Warnings are logged before the result is tested, so they also appear for a job that is then
    // skipped.
    for (const QString &warning : warnings)
        QEL_LOG(log::Warning, "Indentation", "%s: %s", qPrintable(source), qPrintable(warning));
    if (!job) {
        QEL_LOG(log::Warning, "Indentation", "A job of %s is skipped: %s", qPrintable(source), qPrintable(error));
        // Setting the flag here covers both index versions; their loops need only drop the null.
        m_Incomplete = true;
    }
    return job;
}

void Load::execute()
{
    updateText(QCoreApplication::translate("qel::commands::indentation::Load", "Loading indentation infos"));
    updateProcessed(-1);
    // A project without the index entry is normal, not incomplete: it returns before the guard
    // exists, so nothing is reported.
    if (!mp_Archive || !mp_Archive->fileExists(IndexEntry))
        return; // the manager cleared its jobs when the project was opened
    // Reset for each run, so that an earlier execute() of the same object cannot mark this one
    // incomplete.
    m_Incomplete = false;
    // Whatever was skipped stays in the project: its entries are kept for the next save.
    const auto sayLeftOut = qScopeGuard([this] {
        if (m_Incomplete)
            qel::main::UnreadProjectParts::instance().leftOut(QStringLiteral("indentation jobs"), mp_Archive, EntryFolder);
    });
    bool ok = false;
    const QByteArray index = mp_Archive->getFileData(IndexEntry, &ok);
    if (!ok) {
        QEL_LOG(log::Warning, "Indentation", "%s cannot be read: %s", qPrintable(IndexEntry),
                qPrintable(mp_Archive->errorString()));
        // The jobs the manager holds stay as they are on this path; the guard still reports the
        // loss.
        m_Incomplete = true;
        return;
    }
    QXmlStreamReader reader(index);
    JobList jobs;
    bool known = true;
    while (advance(&reader, IndexEntry)) {
        if (!reader.isStartElement() || reader.name() != QLatin1String("indentationdata"))
            continue;
        // Compared as text, not as a number: "0.10" or a missing attribute counts as an unknown
        // version.
        const QString version = reader.attributes().value(QLatin1String("version")).toString();
        if (version == QLatin1String("0.1")) {
            QEL_LOG(log::Information, "Indentation", "Indentation version 0.1 found.");
            jobs = readJobs_v01(&reader);
        } else if (version == QLatin1String("0.2")) {
            QEL_LOG(log::Information, "Indentation", "Indentation version 0.2 found.");
            jobs = readJobs_v02(&reader);
        } else {
            QEL_LOG(log::Error, "Indentation", "Read of version %s not yet implemented", qPrintable(version));
            known = false;
            m_Incomplete = true;
        }
        // The version routines read on to the end of the document, so one "indentationdata" is
        // handled at most.
        break;
    }
    // Tested after the loop because the routines share this reader and return normally on an
    // error; the jobs read before the damage are still used.
    if (reader.hasError()) {
        QEL_LOG(log::Warning, "Indentation", "%s is damaged: %s", qPrintable(IndexEntry), qPrintable(reader.errorString()));
        m_Incomplete = true;
    }
    // Leaves before clearJobs(), so an unknown version does not cost the manager its present jobs.
    if (!known)
        return;
    GridManager *manager = GridManager::getInstance();
    manager->clearJobs();
    manager->addJobs(jobs);
}

Load::JobList Load::readJobs_v01(QXmlStreamReader *reader)
{
    JobList jobs;
    // Runs until the document ends rather than to the closing tag; "job" elements are accepted at
    // whatever depth they are met.
    while (advance(reader, IndexEntry))
        if (reader->isStartElement() && reader->name() == QLatin1String("job"))
            if (GridJob *job = readJob(reader, IndexEntry))
                jobs.push_back(job);
    return jobs;
}

Load::JobList Load::readJobs_v02(QXmlStreamReader *reader)
{
    // Copied now, because the reader's attributes belong to the current token and are gone after
    // the next advance().
    const QXmlStreamAttributes attributes = reader->attributes();
    const bool hasCount = attributes.hasAttribute(QLatin1String("count"));
    const quint64 count = attributes.value(QLatin1String("count")).toULongLong();
    JobList jobs;
    QSet<QString> read;
    quint64 met = 0;
    while (advance(reader, IndexEntry)) {
        if (!reader->isStartElement() || reader->name() != QLatin1String("job"))
            continue;
        // Counted before the checks, so skipped references still move the progress on: with a
        // count of 4 and the second entry missing, the reports are 25, 75 and 100.
        ++met;
        const QString reference = reader->attributes().value(QLatin1String("ref")).toString();
        const QString entry = EntryFolder + reference;
        // An empty reference would otherwise name the folder itself.
        if (reference.isEmpty() || !mp_Archive->fileExists(entry)) {
            QEL_LOG(log::Warning, "Indentation", "Indentation file %s was not found!", qPrintable(reference));
            m_Incomplete = true;
            continue;
        }
        // Each entry is read once: a reference repeated many times must not multiply it.
        if (read.contains(reference)) {
            QEL_LOG(log::Warning, "Indentation", "Indentation file %s is referenced twice; read once",
                    qPrintable(reference));
            // Not marked incomplete: the entry was already dealt with at its first reference, and
            // any failure was noted then.
            continue;
        }
        // Entered before the data is fetched, so an unreadable entry is tried once and not again
        // for each repeat.
        read.insert(reference);
        bool ok = false;
        const QByteArray data = mp_Archive->getFileData(entry, &ok);
        if (!ok) {
            QEL_LOG(log::Warning, "Indentation", "Indentation file %s was not found!", qPrintable(reference));
            m_Incomplete = true;
            continue;
        }
        // Each entry has its own reader, so damage inside it ends this inner loop while the index
        // goes on to the next reference.
        QXmlStreamReader document(data);
        while (advance(&document, entry)) {
            if (!document.isStartElement())
                continue;
            // A missing version attribute compares as empty and is refused as well. The root is
            // met before its jobs, so the break comes before any of them is built.
            if (document.name() == QLatin1String("indentationjob")
                && document.attributes().value(QLatin1String("version")) != QLatin1String("0.1")) {
                QEL_LOG(log::Warning, "Indentation", "Version of indentationjob is not supported!");
                m_Incomplete = true;
                break;
            }
            if (document.name() == QLatin1String("job"))
                if (GridJob *job = readJob(&document, entry))
                    jobs.push_back(job);
        }
        // Jobs completed before the damage are already in the list and stay there.
        if (document.hasError()) {
            QEL_LOG(log::Warning, "Indentation", "%s is damaged: %s", qPrintable(entry), qPrintable(document.errorString()));
            m_Incomplete = true;
        }
        // Without a count (or with 0) there is nothing to divide by: the progress stays busy.
        if (hasCount && count > 0)
            updateProcessed(int(double(met) * 100.0 / double(count)));
    }
    return jobs;
}

} // namespace indentation
} // namespace commands
} // namespace qel
