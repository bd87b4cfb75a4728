// The real program on projects with one damaged module entry each: the load names the part
// it left out in its console line, and saving over the file never drops that part: the
// entries go back as they were, or the save is refused with the reason.
#include "tests/harrowby/ProjectTestSupport.h"
#include "tests/launcher/QelProcess.h"

#include "harrowby/io/GzipMembers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace projecttest;

namespace {

/// The entries below folder, by name.
QMap<QString, QByteArray> entriesBelow(const QString &fileName, const QString &folder)
{
    // An unreadable file gives an empty map, the same as a folder with no entries, so a caller
    // comparing two results must first know that one of them is not empty. The map is keyed by
    // name, so it shows neither the order of entries nor a name stored twice.
    QMap<QString, QByteArray> below;
    ProjectEntries entries;
    if (readEntries(fileName, entries))
        for (const QString &name : entries.order)
            if (name.startsWith(folder))
                below.insert(name, entries.data.value(name));
    return below;
}

/// The largest resident size of every child process that ended so far, in bytes.
qint64 childrenPeak()
{
    // Linux counts ru_maxrss in KiB, hence the factor 1024. The value is a high-water mark over
    // children already waited for and never falls, so a baseline has to be taken before the run it
    // is compared with, and it includes whatever larger child ran earlier in this process, tar
    // among them.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

/// One entry of a hand-made project: a file, or a link ('1' hard, '2' symbolic) to target.
struct RawEntry
{
    // The tests fill this by position as {name, data, type, target}, so the order of the fields
    // matters. Only type '0' has its data written to the archive; a link carries just its target.
    QString name;
    QByteArray data;
    char type = '0';
    QString target;
};

// Builds the 512-byte ustar block that goes before an entry's data. The block starts as zeros, and
// each field is written one byte short of its width, so the NUL that ends it is already there.
// Names and targets are cut to 99 bytes for the same reason, with no check of what they say.
QByteArray ustarHeader(const RawEntry &entry)
{
    QByteArray header(512, '\0');
    // Copies without a bounds check: offset plus text must stay within the 512 bytes.
    const auto put = [&header](int at, const QByteArray &text) { memcpy(header.data() + at, text.constData(), size_t(text.size())); };
    // Numbers are stored as octal text padded with zeros. A size of 5192 with 11 digits becomes
    // "00000012110".
    const auto octal = [](qint64 value, int digits) { return QByteArray::number(value, 8).rightJustified(digits, '0'); };
    put(0, entry.name.toUtf8().left(99));
    put(100, octal(0644, 7));
    put(108, octal(0, 7));
    put(116, octal(0, 7));
    // A link is given size 0 because no data blocks follow its header; any other size would make a
    // reader skip over the next header.
    put(124, octal(entry.type == '0' ? entry.data.size() : 0, 11));
    put(136, octal(0, 11));
    // The checksum is defined over the header with its own eight bytes taken as spaces, so they
    // are filled in before the sum and replaced by the result afterwards.
    put(148, QByteArray(8, ' '));
    header[156] = entry.type;
    put(157, entry.target.toUtf8().left(99));
    // The literal is split because "\000" would be read as one octal escape, a single NUL. The
    // explicit length 8 keeps the bytes after the NUL, which a plain C string would lose.
    put(257, QByteArray("ustar\0" "00", 8));
    // Summed as unsigned bytes: where char is signed, a UTF-8 name with bytes above 127 would
    // otherwise lower the sum and the header would be rejected.
    int sum = 0;
    for (const char c : header)
        sum += uchar(c);
    put(148, octal(sum, 6) + QByteArray("\0 ", 2));
    return header;
}

/// A project file of the entries as they are, links and names a write refuses included
/// (which the program's own writer never makes).
bool writeRawProject(const QString &fileName, const QList<RawEntry> &entries)
{
    // The whole archive is built in memory, then compressed in one write, so this suits small
    // entries only.
    QByteArray tar;
    for (const RawEntry &entry : entries) {
        tar += ustarHeader(entry);
        // Data is padded to a full 512-byte block. 5192 bytes leave 72 in the last block and get
        // 440 zeros; the outer remainder makes an exact multiple get 0 rather than 512.
        if (entry.type == '0')
            tar += entry.data + QByteArray((512 - entry.data.size() % 512) % 512, '\0');
    }
    // Two zero blocks mark the end of a tar archive.
    tar += QByteArray(1024, '\0');
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    qel::project::GzipMembersWriter gzip(&file, 6, 1);
    // The file counts as written only if finish() succeeds too, since that call completes the
    // compressed stream.
    return gzip.open(QIODevice::WriteOnly) && gzip.write(tar) == tar.size() && gzip.finish();
}

// Returns the first matching line, or an empty string when there is none. A check that the line
// contains some text therefore also fails when the line is missing, while a check with isEmpty()
// proves the absence of a message.
QString lineWith(const QStringList &lines, const QString &fragment)
{
    for (const QString &line : lines)
        if (line.contains(fragment))
            return line;
    return QString();
}

} // namespace

// Lets QList<RawEntry> be a column of test data. The macro has to stand at global scope, outside
// the unnamed namespace that holds the type.
Q_DECLARE_METATYPE(RawEntry)

class TestUnreadParts : public QObject
{
    Q_OBJECT

private:
    // One directory serves all tests of the run. Their project files carry the test's own prefix
    // and, where there are rows, the data tag, so that one row does not load what another wrote.
    QTemporaryDir m_Dir;
    // Filled once in initTestCase() and only copied or read afterwards; each damaged project
    // starts from these entries.
    ProjectEntries m_Plain;

    QelRun runScript(const QString &script) { return runQelScript(m_Dir.path(), script); }
    // Writes the plain project's entries as files below folder, for tar to pack with others;
    // members gets their names in the project's order.
    bool writePlainEntries(const QString &folder, QStringList &members) const
    {
        // Parent folders are created before each file because opening a QFile for writing does not
        // create them. The names are appended to members, so the caller passes an empty list if it
        // wants only these. On failure the files and names made so far remain.
        for (const QString &name : m_Plain.order) {
            if (!QDir(folder).mkpath(QFileInfo(name).path()))
                return false;
            QFile file(QDir(folder).filePath(name));
            const QByteArray &data = m_Plain.data[name];
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
                return false;
            members << name;
        }
        return true;
    }

private slots:
    // Runs before all other tests; a skip or a failure here keeps the rest from running. The plain
    // project is saved inside this process, while the tests load it in the separate program.
    void initTestCase()
    {
        // The sanitizer build makes the readers and their tests, not the program.
        if (!QFile::exists(qEnvironmentVariable("QEL_BIN_DIR") + QStringLiteral("/qel")))
            QSKIP("the program qel is not built");
        fillScene();
        const QString plain = m_Dir.filePath(QStringLiteral("plain.qelproject"));
        qel::commands::project::Save save;
        QString error;
        QVERIFY2(run(save, {plain}, &error), qPrintable(error));
        // The reference comes from the saved file and not from the scene, so it has the entry
        // names, order and bytes that the program will meet.
        QVERIFY(readEntries(plain, m_Plain));
    }

    void damagedEntries_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<QByteArray>>("contents");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("kept"); // else the save over the file is refused

        // These two indexes are well formed and point to an entry that is present, so in the rows
        // using them the damage lies only in doc_1.bin or job_1.xml. The rows named after an index
        // cut the index itself off in the middle of a tag.
        const QByteArray documentIndex = "<?xml version=\"1.0\"?><documents version=\"0.1\">"
                                         "<document name=\"Report\" ref=\"doc_1.bin\"/></documents>";
        const QByteArray jobIndex = "<?xml version=\"1.0\"?><indentationdata version=\"0.2\" count=\"1\">"
                                    "<job ref=\"job_1.xml\"/></indentationdata>";
        QTest::newRow("collision settings entry")
            << QStringList{"collision/generalcollisiondata.bin", "collision/lower jaw.qelcollision"}
            << QList<QByteArray>{"\x01\x02 not a record", "\x05\x00\x00\x00 not a model entry"}
            << "collision/" << "collision data" << false;
        QTest::newRow("trajectory entry") << QStringList{"trajectory/infos.xml"}
                                          << QList<QByteArray>{"<trajectoryinfos version=\"0.1\"><point x="}
                                          << "trajectory/" << "trajectory data" << false;
        QTest::newRow("indentation index") << QStringList{"indentation/data.xml"}
                                           << QList<QByteArray>{"<indentationdata version=\"0.2\"><job ref="}
                                           << "indentation/" << "indentation jobs" << true;
        QTest::newRow("indentation job") << QStringList{"indentation/data.xml", "indentation/job_1.xml"}
                                         << QList<QByteArray>{jobIndex, "<indentationjob version=\"0.1\"><job name="}
                                         << "indentation/" << "indentation jobs" << true;
        QTest::newRow("document index") << QStringList{"documents/master.xml"}
                                        << QList<QByteArray>{"<documents version=\"0.1\"><document name=\"Rep"}
                                        << "documents/" << "report documents" << true;
        QTest::newRow("document entry") << QStringList{"documents/master.xml", "documents/doc_1.bin"}
                                        << QList<QByteArray>{documentIndex, "damaged document"} << "documents/"
                                        << "report documents" << true;
    }

    void damagedEntries()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<QByteArray>, contents);
        QFETCH(QString, folder);
        QFETCH(QString, part);
        QFETCH(bool, kept);

        // All sound entries of the folder go first, so that below it the project holds nothing but
        // the row's damaged ones.
        ProjectEntries damaged = withoutFolder(m_Plain, folder);
        for (int i = 0; i < names.size(); ++i) {
            // The position is worked out anew on each pass, so the last entry stays last and the
            // added ones keep their order: a, b go into [x, last] as [x, a, b, last].
            damaged.order.insert(damaged.order.size() - 1, names[i]); // before the project settings
            damaged.data.insert(names[i], contents[i]);
        }
        const QString file = m_Dir.filePath(QStringLiteral("damaged %1.qelproject").arg(QTest::currentDataTag()));
        QVERIFY(writeEntries(file, damaged));
        const QMap<QString, QByteArray> before = entriesBelow(file, folder);
        // Makes sure the damaged entries really are in the file. Without this, an unreadable file
        // would give two empty maps and the comparison at the end would pass.
        QCOMPARE(before.size(), names.size());

        // arg() replaces every %1, so the same path is loaded and then saved over.
        const QelRun run = runScript(QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\n").arg(file));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        const QString loaded = lineWith(run.lines, QStringLiteral(" loaded: "));
        QVERIFY2(loaded.contains(QStringLiteral("left out")) && loaded.contains(part), qPrintable(all));
        // Either outcome has to name the part, whether the entries were written back or the save
        // was refused.
        if (kept)
            QVERIFY2(lineWith(run.lines, QStringLiteral("Kept as they were")).contains(part), qPrintable(all));
        else
            QVERIFY2(lineWith(run.lines, QStringLiteral("The project was not saved")).contains(part), qPrintable(all));
        // Holds in both cases: a kept folder is written back byte for byte, and a refused save
        // leaves the old one in place.
        QCOMPARE(entriesBelow(file, folder), before);
    }

    // A few MiB of project holding a thousand MiB of zeros twice in a folder its module
    // cannot read: more than is kept for the next save. The program names the part, holds
    // none of it (its peak stays that of a run on the plain project) and refuses to save
    // over the file, which stays as it was.
    void decompressionBomb_data()
    {
        // The entries in damaged make the module fail to read its folder; the zeros are added by
        // the test itself. The refusal column is a piece of the reason expected in the line about
        // the refused save, which differs between the two modules.
        QTest::addColumn<QStringList>("damaged");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("refusal");
        // The report module writes nothing where its documents were left out; the collision
        // module writes its entries anew, which would replace the unread ones.
        QTest::newRow("report documents") << QStringList{"documents/master.xml"} << "report documents"
                                          << "cannot keep them";
        QTest::newRow("collision data")
            << QStringList{"collision/generalcollisiondata.bin", "collision/lower jaw.qelcollision"} << "collision data"
                                        << "would replace them";
    }

    void decompressionBomb()
    {
        QFETCH(QStringList, damaged);
        QFETCH(QString, part);
        QFETCH(QString, refusal);
        // Takes the folder with its slash from the first name: in "documents/master.xml" the slash
        // is at 9, so left(10) gives "documents/".
        const QString folder = damaged.first().left(damaged.first().indexOf('/') + 1);
        const QString plain = m_Dir.filePath(QStringLiteral("plain.qelproject"));
        // The baseline does the same work, a load and a save, but saves under another name so that
        // plain.qelproject stays as it is for the other tests.
        const QelRun plainRun = runScript(QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%2\")\n")
                                              .arg(plain, m_Dir.filePath(QStringLiteral("plain again.qelproject"))));
        QVERIFY2(plainRun.finished, qPrintable(plainRun.errors));
        // Has to be read before the program meets the zeros, because the peak of ended children
        // can only grow.
        const qint64 plainPeak = childrenPeak();

        ProjectEntries bomb = withoutFolder(m_Plain, folder);
        for (const QString &name : damaged) {
            bomb.order.insert(bomb.order.size() - 1, name);
            bomb.data.insert(name, "\x05\x01\x02 not what the module writes");
        }
        const QString file = m_Dir.filePath(QStringLiteral("bomb %1.qelproject").arg(QTest::currentDataTag()));
        // 1,048,576,000 bytes for each of the two entries, together the 2000 MiB that the load
        // line is expected to report.
        const qint64 entry = qint64(1000) * 1024 * 1024;
        QVERIFY(writeBomb(file, bomb, {folder + QStringLiteral("zeros_1.bin"), folder + QStringLiteral("zeros_2.bin")},
                          entry));
        // Taken over the whole file, so the later comparison shows that a refused save changed
        // nothing at all, not just nothing in this folder.
        const QByteArray before = md5Of(file);

        QElapsedTimer timer;
        timer.start();
        const QelRun run = runScript(QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\n").arg(file));
        const qint64 ms = timer.elapsed();
        QVERIFY2(run.finished, qPrintable(run.errors));
        const qint64 bombPeak = childrenPeak();
        // The time is only logged; no check depends on it, so a slow machine does not fail the
        // test.
        qInfo("%lld-byte project with 2 x 1000 MiB of zeros: load and refused save in %lld ms; peak resident of the "
              "program %lld MiB (on the plain project %lld MiB)",
              QFileInfo(file).size(), ms, bombPeak >> 20, plainPeak >> 20);
        const QString all = run.lines.join('\n');
        const QString loaded = lineWith(run.lines, QStringLiteral(" loaded: "));
        QVERIFY2(loaded.contains(QStringLiteral("left out")) && loaded.contains(part), qPrintable(all));
        QVERIFY2(loaded.contains(QStringLiteral("not kept for the next save: %1 (2000 MiB").arg(part)), qPrintable(all));
        const QString refused = lineWith(run.lines, QStringLiteral("The project was not saved"));
        QVERIFY2(refused.contains(part) && refused.contains(refusal), qPrintable(all));
        QCOMPARE(md5Of(file), before);
        // The 32 MiB allow for normal variation between runs. Holding even one of the two entries
        // would add about 1000 MiB and go far beyond it.
        QVERIFY2(bombPeak < plainPeak + 32 * 1024 * 1024, qPrintable(all));
    }

    // A kept folder holding what no save can write again (a name leaving its folder, the
    // earlier of two entries of one name, links): the load names it, the rest of the folder
    // goes back into every later save, and no save fails for it.
    void whatNoSaveCanKeepIsNamedAtTheLoad_data()
    {
        QTest::addColumn<QList<RawEntry>>("extra");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("keptNames");
        QTest::addColumn<QList<QByteArray>>("keptData");
        // The index cannot be parsed, which makes the report module leave out its folder; that is
        // what brings the entries beside it into the set kept for the next save.
        const RawEntry index{QStringLiteral("documents/master.xml"), "\x01\x13 not an index <<<", '0', {}};
        // The odd size of 5192 bytes turns up again in the message for the duplicate name, which
        // shows that the message speaks of the first entry and not of the four bytes of "late".
        const RawEntry document{QStringLiteral("documents/doc_1.bin"), QByteArray(5192, 'd'), '0', {}};
        const QStringList both{index.name, document.name};
        QTest::newRow("an entry leaving its folder")
            << QList<RawEntry>{index, document, {QStringLiteral("documents/../../../x"), "out", '0', {}}}
            << "'documents/../../../x' (entry name leaves its folder)" << both
            << QList<QByteArray>{index.data, document.data};
        // The later entry wins, as it does when tar unpacks: doc_1.bin is kept as "late", and the
        // earlier 5192 bytes are what the load names as lost.
        QTest::newRow("two entries of one name")
            << QList<RawEntry>{index, document, {document.name, "late", '0', {}}}
            << "'documents/doc_1.bin' (an earlier entry of the same name (5192 bytes))" << both
            << QList<QByteArray>{index.data, "late"};
        // A symbolic link's target is relative to the link's own folder, so it reads 'doc_1.bin',
        // while the hard link in the next row gives the full entry name 'documents/doc_1.bin'.
        QTest::newRow("a symbolic link")
            << QList<RawEntry>{index, document, {QStringLiteral("documents/link"), {}, '2', QStringLiteral("doc_1.bin")}}
            << "'documents/link' (a symbolic link to 'doc_1.bin')" << both << QList<QByteArray>{index.data, document.data};
        QTest::newRow("a hard link")
            << QList<RawEntry>{index, document, {QStringLiteral("documents/hard"), {}, '1', document.name}}
            << "'documents/hard' (a hard link to 'documents/doc_1.bin')" << both
            << QList<QByteArray>{index.data, document.data};
    }

    void whatNoSaveCanKeepIsNamedAtTheLoad()
    {
        QFETCH(QList<RawEntry>, extra);
        QFETCH(QString, named);
        QFETCH(QStringList, keptNames);
        QFETCH(QList<QByteArray>, keptData);
        const ProjectEntries plain = withoutFolder(m_Plain, QStringLiteral("documents/"));
        QList<RawEntry> entries;
        for (const QString &name : plain.order)
            entries << RawEntry{name, plain.data.value(name), '0', {}};
        // The rows' order survives the insertion, so a hard link comes after the file it refers to
        // and the duplicate comes after the first entry of that name.
        for (const RawEntry &entry : extra)
            entries.insert(entries.size() - 1, entry); // before the project settings
        const QString file = m_Dir.filePath(QStringLiteral("unkeepable %1.qelproject").arg(QTest::currentDataTag()));
        const QString other = m_Dir.filePath(QStringLiteral("unkeepable %1 again.qelproject").arg(QTest::currentDataTag()));
        // The raw writer is needed here since these rows hold links, repeated names and a name
        // that climbs out of its folder.
        QVERIFY(writeRawProject(file, entries));

        // The second save, to another file, follows from the same load and shows that the first
        // save did not use up the kept entries.
        const QelRun run = runScript(
            QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\nsaveproject(\"%2\")\n").arg(file, other));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        QVERIFY2(lineWith(run.lines, QStringLiteral(" loaded: "))
                     .contains(QStringLiteral("not kept for the next save: report documents: ") + named),
                 qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("not saved")).isEmpty(), qPrintable(all));
        // The save repeats what is missing: its line about the kept entries has to say "without"
        // followed by the same text as the load line.
        QVERIFY2(lineWith(run.lines, QStringLiteral("Kept as they were")).contains(QStringLiteral("without ") + named),
                 qPrintable(all));
        QMap<QString, QByteArray> kept;
        for (int i = 0; i < keptNames.size(); ++i)
            kept.insert(keptNames[i], keptData[i]);
        // The maps must match exactly, so an extra entry fails as much as a missing one. The
        // folder test only compares the start of a name, so "documents/../../../x" would count as
        // being below it if it had been written.
        QCOMPARE(entriesBelow(file, QStringLiteral("documents/")), kept);
        QCOMPARE(entriesBelow(other, QStringLiteral("documents/")), kept);
    }

    // Entries of no module's folder whose names every write refuses: no save can keep them,
    // so the load names them, and the saves after it go on without them.
    void entriesOfNoFolderThatNoSaveKeepsAreNamed_data()
    {
        // The entry column is the name as stored in the archive; named is the quoted name with its
        // reason, exactly as the load line has to end.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("named");
        QTest::newRow("an absolute name") << "/notes/abs.txt" << "'/notes/abs.txt' (entry name is absolute)";
        QTest::newRow("a backslash") << "notes\\back.txt" << "'notes\\back.txt' (entry name holds a NUL or a backslash)";
    }

    void entriesOfNoFolderThatNoSaveKeepsAreNamed()
    {
        QFETCH(QString, entry);
        QFETCH(QString, named);
        QList<RawEntry> entries;
        for (const QString &name : m_Plain.order)
            entries << RawEntry{name, m_Plain.data.value(name), '0', {}};
        entries.insert(entries.size() - 1, RawEntry{entry, "notes", '0', {}});
        const QString file = m_Dir.filePath(QStringLiteral("no folder %1.qelproject").arg(QTest::currentDataTag()));
        QVERIFY(writeRawProject(file, entries));

        const QelRun run = runScript(QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\n").arg(file));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        // endsWith() pins the rest of the line: the entry is named directly after the colon, with
        // no part before it as for a module's folder, and nothing else follows.
        QVERIFY2(lineWith(run.lines, QStringLiteral(" loaded: "))
                     .endsWith(QStringLiteral("; not kept for the next save: ") + named),
                 qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("not saved")).isEmpty(), qPrintable(all));
        ProjectEntries saved;
        // Reading the file again also shows that the save left a whole project behind, so the
        // missing name is not just the result of an unreadable file.
        QVERIFY(readEntries(file, saved));
        QVERIFY(!saved.order.contains(entry));
    }

    // A folder no module reads, in a project built by tar: its plain file goes back into every
    // later save as it was; its links and an entry beyond what is kept are named at the load
    // with their reason, and nothing of that entry is held in memory.
    void entriesOfAFolderNoModuleReads()
    {
        const QelRun plainRun = runScript(QStringLiteral("loadproject(\"%1\")\n").arg(m_Dir.filePath(QStringLiteral("plain.qelproject"))));
        QVERIFY2(plainRun.finished, qPrintable(plainRun.errors));
        // Read before tar and the second run of the program, since both count towards the peak
        // checked at the end.
        const qint64 plainPeak = childrenPeak();
        QTemporaryDir content;
        QVERIFY(content.isValid());
        QStringList members;
        QVERIFY(writePlainEntries(content.path(), members));
        QVERIFY(QDir(content.path()).mkpath(QStringLiteral("notes")));
        const QByteArray note = "a note of the user's";
        QFile ok(content.filePath(QStringLiteral("notes/ok.txt")));
        QVERIFY(ok.open(QIODevice::WriteOnly) && ok.write(note) == note.size());
        // Closing flushes the note to disk before tar reads it.
        ok.close();
        // The target is stored as given, relative to the link, which is why the load line shows
        // 'ok.txt' and not a path in the temporary directory.
        QCOMPARE(::symlink("ok.txt", qPrintable(content.filePath(QStringLiteral("notes/link")))), 0);
        // Both names now share one file. Tar stores the data under the name it meets first and
        // makes the other a link to it, so notes/ok.txt has to come before notes/hard in the
        // member list.
        QCOMPARE(::link(qPrintable(ok.fileName()), qPrintable(content.filePath(QStringLiteral("notes/hard")))), 0);
        QFile zero(content.filePath(QStringLiteral("notes/zero.bin")));
        // resize() extends the file without writing data, so making it is quick. Tar is run
        // without --sparse here and therefore stores all 1000 MiB as zeros, which compress to
        // little.
        QVERIFY(zero.open(QIODevice::WriteOnly) && zero.resize(qint64(1000) * 1024 * 1024)); // sparse
        zero.close();
        // Before the project settings, as a module's entries would be; the hard link after
        // the file it links to.
        const QStringList notes{"notes/ok.txt", "notes/hard", "notes/link", "notes/zero.bin"};
        for (int i = 0; i < notes.size(); ++i)
            members.insert(members.size() - 1, notes[i]);
        const QString file = m_Dir.filePath(QStringLiteral("notes.qelproject"));
        const QString other = m_Dir.filePath(QStringLiteral("notes again.qelproject"));
        QProcess tar;
        // With -C tar takes the members relative to the content folder, so the entry names match
        // those of a real project.
        tar.start(QStringLiteral("tar"), QStringList{"czf", file, "-C", content.path()} + members);
        QVERIFY(tar.waitForFinished(300000) && tar.exitCode() == 0); // a guard, not a speed measure

        const QelRun run = runScript(
            QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\nsaveproject(\"%2\")\n").arg(file, other));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        const QString loaded = lineWith(run.lines, QStringLiteral(" loaded: "));
        // The order is part of the check: the entry that is too large comes first although it is
        // last in the archive, then the two links in archive order.
        QVERIFY2(loaded.endsWith(QStringLiteral("; not kept for the next save: "
                                                "'notes/zero.bin' (1000 MiB, more than the 512 MiB kept in all), "
                                                "'notes/hard' (a hard link to 'notes/ok.txt'), "
                                                "'notes/link' (a symbolic link to 'ok.txt')")),
                 qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("not saved")).isEmpty(), qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("Kept as they were")).contains(QStringLiteral("'notes/ok.txt'")),
                 qPrintable(all));
        // Only the plain file may remain below notes/; a link or the zeros written back would make
        // the maps differ.
        const QMap<QString, QByteArray> kept{{QStringLiteral("notes/ok.txt"), note}};
        QCOMPARE(entriesBelow(file, QStringLiteral("notes/")), kept);
        QCOMPARE(entriesBelow(other, QStringLiteral("notes/")), kept);
        // The limit covers tar as well as the program, since both are children that have ended by
        // now.
        QVERIFY2(childrenPeak() < plainPeak + 32 * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 MiB, %2 MiB on the plain project").arg(childrenPeak() >> 20).arg(plainPeak >> 20)));
    }

    // A sparse entry (as tar --sparse stores it) in a folder no module reads: the project
    // loads with it, and the saves keep it with its holes as zeros.
    void aSparseEntryLoadsAndIsKept_data()
    {
        // The two rows store the map of holes differently: the old GNU format in the tar headers,
        // pax sparse 1.0 at the start of the entry's data.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("old GNU format") << QStringList{"--format=gnu"};
        QTest::newRow("pax sparse 1.0") << QStringList{"--format=pax", "--sparse-version=1.0"};
    }

    void aSparseEntryLoadsAndIsKept()
    {
        QFETCH(QStringList, options);
        QTemporaryDir content;
        QVERIFY(content.isValid());
        QStringList members;
        QVERIFY(writePlainEntries(content.path(), members));
        QVERIFY(QDir(content.path()).mkpath(QStringLiteral("notes")));
        // One file all hole (as truncate makes it), one with pieces of data between holes.
        const QByteArray holes(3 * 1024 * 1024, '\0');
        // This file is never written to, only extended, so it consists of one hole. The array of
        // zeros above gives its size and is also the content expected after the save.
        QFile sparse(content.filePath(QStringLiteral("notes/sparse.bin")));
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(holes.size()));
        sparse.close();
        QByteArray piecesData(3 * 1024 * 1024, '\0');
        QFile pieces(content.filePath(QStringLiteral("notes/pieces.bin")));
        QVERIFY(pieces.open(QIODevice::WriteOnly) && pieces.resize(piecesData.size()));
        // The same text goes into the file and into the expected bytes. At 100000 it is 36 bytes
        // long, so it ends at 100035, and the hole then runs to 2000000. replace() swaps equal
        // lengths, so piecesData stays at 3 MiB, as large as the file.
        for (const qint64 at : {qint64(100000), qint64(2000000)}) {
            const QByteArray piece = QByteArray("a piece of the user's data at ") + QByteArray::number(at);
            QVERIFY(pieces.seek(at) && pieces.write(piece) == piece.size());
            piecesData.replace(int(at), piece.size(), piece);
        }
        pieces.close();
        members.insert(members.size() - 1, QStringLiteral("notes/sparse.bin"));
        members.insert(members.size() - 1, QStringLiteral("notes/pieces.bin"));
        const QString file = m_Dir.filePath(QStringLiteral("sparse %1.qelproject").arg(QTest::currentDataTag()));
        QProcess tar;
        // --sparse makes tar record the holes instead of storing their zeros; the row's options
        // choose the format in which it does so.
        tar.start(QStringLiteral("tar"), QStringList{"--sparse", "-czf", file, "-C", content.path()} + options + members);
        QVERIFY(tar.waitForFinished(300000) && tar.exitCode() == 0); // a guard, not a speed measure
        QVERIFY(QFileInfo(file).size() < 1024 * 1024);

        const QelRun run = runScript(QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\n").arg(file));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        QVERIFY2(!lineWith(run.lines, QStringLiteral(" loaded: ")).isEmpty(), qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("Script line failed")).isEmpty(), qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("Kept as they were")).contains(QStringLiteral("'notes/sparse.bin'")),
                 qPrintable(all));
        ProjectEntries saved;
        QVERIFY(readEntries(file, saved));
        // A sparse entry that is read to the wrong length would put the reader out of step with
        // the headers after it, so the plain entries are looked for as well.
        for (const QString &name : m_Plain.order)
            QVERIFY2(saved.order.contains(name), qPrintable(name));
        // A name missing from the project gives an empty array here, which fails the comparison
        // just like wrong content.
        QVERIFY(saved.data.value(QStringLiteral("notes/sparse.bin")) == holes);
        QVERIFY(saved.data.value(QStringLiteral("notes/pieces.bin")) == piecesData);
    }

    // The counterpart of the tests above: without damage, neither the load nor the save may report
    // anything left out. It saves over plain.qelproject itself, whose entries m_Plain has already
    // taken.
    void aSoundProjectLeavesNothingOut()
    {
        const QString file = m_Dir.filePath(QStringLiteral("plain.qelproject"));
        const QelRun run = runScript(QStringLiteral("loadproject(\"%1\")\nsaveproject(\"%1\")\n").arg(file));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        // The load line has to be there first; otherwise a run that printed nothing would pass the
        // two checks for absent text.
        QVERIFY2(!lineWith(run.lines, QStringLiteral(" loaded: ")).isEmpty(), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("left out")) && !all.contains(QStringLiteral("not saved")), qPrintable(all));
    }
};

QTEST_MAIN(TestUnreadParts)
#include "tst_unreadparts.moc"
