/*
 * Stacks three layers to write or read a project file: a tar archive on a gzip device on a file.
 * When writing, entries put into archive() run through the gzip members into a QSaveFile, and
 * commit() ends the layers from the top down before the file takes its place. When reading, the
 * archive pulls from the gzip reader, which pulls from a file or from the caller's device.
 * copyProjectEntries() uses such a reader to stream chosen entries into another archive.
 */
#include "harrowby/io/ProjectFile.h"

#include "harrowby/io/GzipMembers.h"
#include "kernel/util/io/VyrTarFile.h"
#include "kernel/util/io/WholeWrite.h"

#include <QFile>
#include <QSaveFile>

namespace qel {
namespace project {

// Declaration order matters: members are destroyed in reverse, so the archive goes before the gzip
// device it points to, and that before the file.
struct ProjectFileWriter::Private
{
    std::unique_ptr<QSaveFile> file;
    std::unique_ptr<GzipMembersWriter> gzip;
    std::unique_ptr<qel::io::VyrTarFile> archive;
    QString error;
    // True while there is nothing to commit or cancel. open() clears it on success; commit() and
    // cancel() set it again, so a second call of either does nothing.
    bool done = true;
};

ProjectFileWriter::ProjectFileWriter() : d(new Private) {}

ProjectFileWriter::~ProjectFileWriter()
{
    if (!d->done)
        cancel();
}

bool ProjectFileWriter::open(const QString &fileName, int compressionLevel, int threads)
{
    d->error.clear();
    d->file.reset(new QSaveFile(fileName));
    if (!d->file->open(QIODevice::WriteOnly)) {
        d->error = d->file->errorString();
        d->file.reset();
        return false;
    }
    d->gzip.reset(new GzipMembersWriter(d->file.get(), compressionLevel, threads));
    d->archive.reset(new qel::io::VyrTarFile(d->gzip.get()));
    if (!d->gzip->open(QIODevice::WriteOnly) || !d->archive->open(QIODevice::WriteOnly)) {
        // If the gzip device fails to open, the archive is not opened at all, so the gzip message
        // is taken whenever the archive has none.
        d->error = d->archive->errorString().isEmpty() ? d->gzip->errorString() : d->archive->errorString();
        // cancel() returns at once while done is true, so it is cleared first to have the
        // half-opened layers taken down.
        d->done = false;
        cancel();
        return false;
    }
    d->done = false;
    return true;
}

qel::io::VyrTarFile *ProjectFileWriter::archive() const
{
    return d->archive.get();
}

bool ProjectFileWriter::commit()
{
    if (d->done)
        return false;
    // The archive must end first, because closing it still writes into the gzip device, whose
    // finish() then writes the last member into the file.
    bool ok = d->archive->close();
    if (!ok)
        d->error = d->archive->errorString();
    // finish() stands before ok in the condition so that it runs even after the archive failed. An
    // error already recorded is kept, since the later one is usually its consequence.
    if (!d->gzip->finish() && ok) {
        d->error = d->gzip->errorString();
        ok = false;
    }
    // The last flush is checked on its own: one that fails inside the save file's commit
    // would not keep the file from replacing the target.
    if (ok && !d->file->flush()) {
        d->error = qel::io::writeFailure(*d->file);
        ok = false;
    }
    if (ok && !d->file->commit()) {
        d->error = qel::io::writeFailure(*d->file);
        ok = false;
    }
    if (!ok)
        d->file->cancelWriting();
    d->archive.reset();
    d->gzip.reset();
    d->file.reset();
    d->done = true;
    return ok;
}

void ProjectFileWriter::cancel()
{
    if (d->done)
        return;
    // Writing is cancelled before the layers above are closed, so that what they still write
    // cannot end up in the target file.
    if (d->file)
        d->file->cancelWriting();
    // The archive's end marker and the last members go to a file that is dropped.
    if (d->archive)
        d->archive->close();
    d->archive.reset();
    d->gzip.reset();
    if (d->file)
        d->file->commit(); // with writing cancelled this only removes the temporary file
    d->file.reset();
    d->done = true;
}

QString ProjectFileWriter::errorString() const
{
    return d->error;
}

// Same order as in the writer: the archive is destroyed before the gzip reader, and that before
// the file.
struct ProjectFileReader::Private
{
    std::unique_ptr<QFile> file;
    std::unique_ptr<GzipMembersReader> gzip;
    std::unique_ptr<qel::io::VyrTarFile> archive;
    QString error;
    // Survives close(), so a limit set once holds for later opens too; a change does not reach an
    // archive that is already open.
    qint64 cacheLimit = qel::io::VyrTarFile::DefaultCacheLimit;
};

ProjectFileReader::ProjectFileReader() : d(new Private) {}

ProjectFileReader::~ProjectFileReader()
{
    close();
}

bool ProjectFileReader::open(const QString &fileName)
{
    close();
    d->file.reset(new QFile(fileName));
    if (!d->file->open(QIODevice::ReadOnly)) {
        d->error = d->file->errorString();
        d->file.reset();
        return false;
    }
    return open(d->file.get());
}

// Does not call close() at the start, because the device may be the QFile that open(fileName) has
// just stored in d->file. Only the old archive is dropped before the gzip reader it points to is
// replaced.
bool ProjectFileReader::open(QIODevice *compressed)
{
    if (d->archive)
        d->archive.reset();
    d->gzip.reset(new GzipMembersReader(compressed));
    if (!d->gzip->open(QIODevice::ReadOnly)) {
        // The message is copied before close() destroys the device that holds it.
        d->error = d->gzip->errorString();
        close();
        return false;
    }
    d->archive.reset(new qel::io::VyrTarFile(d->gzip.get()));
    d->archive->setCacheLimit(d->cacheLimit);
    if (!d->archive->open(QIODevice::ReadOnly)) {
        // Damage in the compressed stream reaches the archive only as a failed read, so the gzip
        // message is preferred. QIODevice answers "Unknown error" when no message was set; then
        // the archive's own is used.
        d->error = d->gzip->errorString().isEmpty() || d->gzip->errorString() == QLatin1String("Unknown error")
                       ? d->archive->errorString()
                       : d->gzip->errorString();
        close();
        return false;
    }
    return true;
}

qel::io::VyrTarFile *ProjectFileReader::archive() const
{
    return d->archive.get();
}

int ProjectFileReader::handle() const
{
    return d->file && d->archive ? d->file->handle() : -1;
}

void ProjectFileReader::setCacheLimit(qint64 bytes)
{
    d->cacheLimit = bytes;
}

// Leaves the error text alone, so that errorString() still explains an open() that failed and
// closed itself.
void ProjectFileReader::close()
{
    if (d->archive)
        d->archive->close();
    d->archive.reset();
    d->gzip.reset();
    d->file.reset();
}

QString ProjectFileReader::errorString() const
{
    return d->error;
}

const QStringList &entriesReadByModules()
{
    // The table of entries in docs/file-formats.md: the meshes, the scene tree and program
    // information, the savepoints, the collision, trajectory and indentation data, the
    // report documents and the project settings.
    static const QStringList read{QStringLiteral("models/"),      QStringLiteral("scenetree.xml"),
                                  QStringLiteral("infos.xml"),    QStringLiteral("history/"),
                                  QStringLiteral("collision/"),   QStringLiteral("trajectory/"),
                                  QStringLiteral("indentation/"), QStringLiteral("documents/"),
                                  QStringLiteral("projectsettings.bin")};
    return read;
}

bool copyProjectEntries(QIODevice *compressed, const QStringList &entries, qel::io::VyrTarFile *target,
                        const bool &abort, QString *error)
{
    // A sequential device cannot go back and is read from where it stands.
    if (!compressed->isSequential() && !compressed->seek(0)) {
        *error = QStringLiteral("couldn't read the project file again: %1").arg(compressed->errorString());
        return false;
    }
    ProjectFileReader reader;
    reader.setCacheLimit(0); // every entry is streamed; none is wanted in memory
    if (!reader.open(compressed)) {
        *error = QStringLiteral("couldn't read the project file again: %1").arg(reader.errorString());
        return false;
    }
    // readEntries() reports just success or failure; this flag remembers whether the target
    // refused the entry, which decides whose message is passed on.
    bool targetFailed = false;
    const bool copied = reader.archive()->readEntries(
        entries,
        [&](const QString &name, qint64 size, QIODevice *data) {
            targetFailed = !target->addStream(data, size, name, &abort);
            return !targetFailed;
        },
        &abort);
    if (!copied)
        *error = targetFailed && !target->errorString().isEmpty() ? target->errorString()
                                                                  : reader.archive()->errorString();
    return copied;
}

} // namespace project
} // namespace qel
