// The project reader from arbitrary bytes, taken as a project file (gzip members, tar
// archive, "scenetree.xml", model entries, "projectsettings.bin") and checked the way
// "loadproject" checks a file before it gives up the open scene. A file that passes the
// check must then read without a failure: the open scene is already gone by then.
// Bytes that are no gzip stream are taken as the archive below the compression (a tar) and
// compressed here, so the fuzzer mutates the entries themselves (the scene tree, module
// entries, documents) rather than bytes every member's checksum refuses; gzip input still
// reaches the compressed layer.
// The same file as a project whose folders a module could not read: the record of unread
// parts takes each folder's entries by name and size (naming what a save cannot write
// again), and the next save streams them from the file into a new archive, byte for byte.
#include "fuzz/FuzzSupport.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/io/GzipMembers.h"
#include "harrowby/io/ProjectFile.h"
#include "harrowby/io/SceneTreeReader.h"
#include "kernel/util/Exception.h"
#include "kernel/util/io/VyrTarFile.h"

#include "kernel/main/events/UnreadProjectParts.h"

#include <QBuffer>
#include <QSet>
#include <QTemporaryFile>

namespace {

constexpr qint64 ComparedEntrySize = 1 << 20;

void keepUnreadFolders(const QByteArray &bytes)
{
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return;
    qel::project::ProjectFileReader reader;
    if (!reader.open(file.fileName()))
        return;
    qel::io::VyrTarFile *archive = reader.archive();
    QSet<QString> folders;
    for (const QString &name : archive->fileNames())
        folders.insert(name.left(name.indexOf(QLatin1Char('/')) + 1));
    qel::main::UnreadProjectParts &unread = qel::main::UnreadProjectParts::instance();
    unread.clear();
    unread.setSource(file.fileName(), reader.handle());
    for (const QString &folder : folders)
        if (!folder.isEmpty()) // entries at the top belong to no module
            unread.leftOut(folder, archive, folder);
    // Entries at the top belong to no module: kept or named.
    unread.keepEntriesOfNoModule(archive, {});
    const qel::main::UnreadProjectParts::SavePlan plan = unread.plan({});
    // Whatever of a kept folder the save leaves behind was named at the load; every entry
    // of no folder is kept or named.
    const QString named = (plan.dropped + unread.lost()).join(QLatin1Char('\n'));
    const bool keptWhole = plan.source && plan.lost.isEmpty();
    for (const QString &name : archive->fileNames()) {
        const bool inFolder = name.contains(QLatin1Char('/'));
        if (((keptWhole && inFolder) || !inFolder) && !plan.entries.contains(name)
            && !named.contains(QStringLiteral("'%1'").arg(name)))
            fuzz::broken(QStringLiteral("entry %1 is neither kept nor named").arg(name));
    }
    if (plan.source) {
        QByteArray saved;
        QBuffer target(&saved);
        qel::io::VyrTarFile copy(&target);
        bool abort = false;
        QString error;
        if (!copy.open(QIODevice::WriteOnly)
            || !qel::project::copyProjectEntries(plan.source->file.get(), plan.entries, &copy, abort, &error)
            || !copy.close())
            fuzz::broken(QStringLiteral("the entries of a checked project were not kept: ") + error);
        qel::io::VyrTarFile copied(&target);
        if (!copied.open(QIODevice::ReadOnly) || copied.fileNames().size() != plan.entries.size())
            fuzz::broken(QStringLiteral("the kept entries do not read back"));
        for (const QString &name : plan.entries)
            if (copied.fileSize(name) != archive->fileSize(name)
                || (archive->fileSize(name) <= ComparedEntrySize && copied.getFileData(name) != archive->getFileData(name)))
                fuzz::broken(QStringLiteral("kept entry %1 changed").arg(name));
    }
    unread.clear();
}

/// The input as a project file: gzip input as it is, anything else compressed as the tar.
QByteArray projectFile(const QByteArray &input)
{
    if (input.startsWith("\x1f\x8b"))
        return input;
    QByteArray compressed;
    QBuffer target(&compressed);
    target.open(QIODevice::WriteOnly);
    qel::project::GzipMembersWriter gzip(&target, 1, 1);
    if (!gzip.open(QIODevice::WriteOnly) || gzip.write(input) != input.size() || !gzip.finish())
        fuzz::broken(QStringLiteral("an archive cannot be compressed in memory"));
    return compressed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    // The settings entry on its own.
    QMap<QString, QVariant> settings;
    qel::project::ProjectSettings::deserialize(input, settings);

    const QByteArray bytes = projectFile(input);

    QBuffer device;
    device.setData(bytes);
    qel::project::ProjectFileReader reader;
    if (!reader.open(&device))
        return 0;
    keepUnreadFolders(bytes);
    qel::project::SceneTreeReader tree;
    QString error;
    if (!tree.check(reader.archive(), &error))
        return 0;
    bool abort = false;
    try {
        tree.load(reader.archive(), nullptr, abort);
    } catch (const qel::Exception &e) {
        fuzz::broken(QStringLiteral("a checked project failed to load: ") + e.getMessage());
    }
    return 0;
}
