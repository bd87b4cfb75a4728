/*
 * Checks saving a project and loading it back: what a round trip keeps, how the archive is laid
 * out, which events are announced, and what is left of file and scene when something is damaged.
 * The tests share process-wide state, namely the global scene, the project settings, the
 * savepoints, the event manager and the console, so they put it into a known state before they
 * compare. Most damage is made by saving a good project, reading its entries into memory, changing
 * them and writing them to a second file, which a Load command then reads. ProjectEventLog shows
 * how far a command got, and FailingSource makes a save break off in the middle of an entry.
 */
#include "ToolProcess.h"
#include "harrowby/ProjectTestSupport.h"

#include "harrowby/ProjectEvents.h"
#include "harrowby/ProjectSettings.h"
#include "harrowby/io/ProjectFile.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/HistoryHandler.h"
#include "marrable/Savepoint.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/mesh/MeshEntry.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace projecttest;
using qel::commands::project::Load;
using qel::commands::project::Save;
namespace projectevents = qel::project::projectevents;

namespace {

/// Records the "Project" events in the order they arrive.
class ProjectEventLog
{
public:
    // The handlers hold the address of this object, so a log has to stay where it was built. It
    // records only what fires after its construction, which is why the tests create it just before
    // the command they watch.
    ProjectEventLog()
    {
        auto *events = qel::main::EventManager::getInstance();
        const std::pair<qel::events::EventId, const char *> ids[] = {
            {projectevents::PROJECT_NEW, "NEW"},       {projectevents::PROJECT_OPENED, "OPENED"},
            {projectevents::PROJECT_LOADING, "LOADING"}, {projectevents::PROJECT_LOADED, "LOADED"},
            {projectevents::PROJECT_SAVING, "SAVING"}, {projectevents::PROJECT_SAVED, "SAVED"}};
        for (const auto &id : ids) {
            // Copied into the handler, so the label does not depend on the local table, which is
            // gone when the events fire.
            const QString name = QString::fromLatin1(id.second);
            events->registerEventFunction(id.first, [this, name](qel::main::Event *) { fired << name; }, this);
        }
    }
    // Runs on every way out of a test, also when a failed QVERIFY returns early; without it the
    // event manager would go on calling handlers that write to a destroyed list.
    ~ProjectEventLog() { qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this); }
    QStringList fired;
};

/// A source that breaks off after a number of bytes, as a full disk or a dead peer does.
class FailingSource : public QIODevice
{
public:
    // size is what the device announces, failAt the number of bytes it really delivers. It opens
    // itself, so it can be handed over for reading at once.
    FailingSource(qint64 size, qint64 failAt) : m_Size(size), m_FailAt(failAt) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return m_Size; }
    // Random access together with size() lets a reader learn the full length beforehand, so the
    // shortfall shows up only while the data is being read.
    bool isSequential() const override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // An error (-1) and not an end of data (0). With failAt 100000, a request for 65536 bytes
        // at position 65536 still gets the remaining 34464; the next one, at 100000, fails.
        if (pos() >= m_FailAt)
            return -1;
        const qint64 n = std::min(maxSize, m_FailAt - pos());
        memset(data, 'x', size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_Size;
    qint64 m_FailAt;
};

/// The names of the global scene's elements.
QStringList elementNames()
{
    QStringList names;
    for (const auto &element : qel::scene::GlobalScene::get()->getElementList())
        names << element->getName();
    return names;
}

// Lists the entries in archive order. A file that cannot be opened gives a single text with the
// reason instead of an empty list, so a failed comparison prints why.
QStringList entriesOf(const QString &fileName)
{
    qel::project::ProjectFileReader reader;
    if (!reader.open(fileName))
        return {QStringLiteral("unreadable: ") + reader.errorString()};
    return reader.archive()->fileNames();
}

} // namespace

// Each test builds its own scene and files. The data-driven ones take their damage or their names
// from the function of the same name ending in _data.
class TestProjectSaveLoad : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object goes. All files of the tests share this
    // folder, so rows that reuse a file name delete the old file first.
    QTemporaryDir m_Dir;
    QString path(const QString &name) const { return m_Dir.filePath(name); }

    /// Fills the scene, saves it as name and reads the file's entries; false when it cannot.
    bool saveFilledScene(const QString &name, ProjectEntries &project)
    {
        // The scene stays filled afterwards; callers that load next empty or refill it themselves,
        // depending on what they want to prove.
        fillScene();
        Save save;
        return run(save, {path(name)}) && readEntries(path(name), project);
    }

private slots:
    // Qt Test calls this before every test function and before every data row. It clears settings
    // and savepoints only; the scene is left to the tests.
    void init()
    {
        qel::project::ProjectSettings::getInstance()->reset();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
    }

    void roundTripKeepsEverything()
    {
        fillScene();
        // Settings, savepoint, matrices and windows are stored in different ways, so each gets a
        // value of its own that is looked up again after loading.
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("collisiondistance"), 0.35);
        auto *savepoint = new qel::history::Savepoint(QStringLiteral("before"));
        savepoint->addData(QStringLiteral("probe"), QByteArray("state before the save"));
        qel::history::HistoryHandler::getInstance()->addSavepoint(savepoint);
        const QStringList before = elementSummary();
        // Copies of the matrices, keyed by element name, because the elements themselves are gone
        // once the scene is emptied. The later lookup with at() throws for a name that was not
        // there before.
        std::map<QString, Matrix> matrices;
        for (const auto &e : qel::scene::GlobalScene::get()->getElementList())
            matrices[e->getName()] = *e->getTransformMatrix();

        qel::gui::Viewer *viewer = qel::gui::Viewer::getInstance();
        // Starts from no windows, whatever an earlier test left. The count may drop only once
        // events are handled, so QTRY_COMPARE keeps the event loop running until it reaches 0.
        viewer->cleanUpWindows();
        QTRY_COMPARE(viewer->getNumberOfSceneWindows(), 0);
        QVERIFY(viewer->createSceneWindow());
        QVERIFY(viewer->createSceneWindow());
        const QString file = path(QStringLiteral("round trip.qelproject"));
        ProjectEventLog log;
        Save save;
        QString error;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        // The whole list is compared, so an additional event or a changed order fails as well.
        QCOMPARE(log.fired, QStringList({QStringLiteral("SAVING"), QStringLiteral("SAVED")}));

        ProjectEntries saved;
        QVERIFY(readEntries(file, saved));
        // Both windows are written with id 0, so the number of these tags tells how many windows
        // were saved.
        QCOMPARE(saved.data.value(QStringLiteral("scenetree.xml")).count("<window id=\"0\">"), 2);

        // Everything the project should bring back is removed first; otherwise the comparisons
        // below could be met by what was still there from before the save.
        emptyScene();
        viewer->cleanUpWindows();
        QTRY_COMPARE(viewer->getNumberOfSceneWindows(), 0);
        qel::project::ProjectSettings::getInstance()->reset();
        qel::history::HistoryHandler::getInstance()->clearSavepoints();
        // Drops SAVING and SAVED, so that the list compared next holds the events of the load
        // alone.
        log.fired.clear();
        Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        // NEW comes first because loading gives up the current project before it announces the
        // opened one.
        QCOMPARE(log.fired, QStringList({QStringLiteral("NEW"), QStringLiteral("OPENED"), QStringLiteral("LOADING"),
                                         QStringLiteral("LOADED")}));

        QCOMPARE(elementSummary(), before);
        QCOMPARE(viewer->getNumberOfSceneWindows(), 2);
        // Closes the restored windows again, so that they do not stay open for the tests that
        // follow.
        viewer->cleanUpWindows();
        QTRY_COMPARE(viewer->getNumberOfSceneWindows(), 0);
        const qel::util::VyrPointer<Scene> scene = qel::scene::GlobalScene::get();
        // Compared bit by bit, so even a rounding in the last digit, as from a detour through
        // decimal text, would fail.
        for (const auto &e : scene->getElementList())
            QVERIFY2(bitEqual(*e->getTransformMatrix(), matrices.at(e->getName())), qPrintable(e->getName()));
        // The cast also proves that the element came back as its own class. The raw pointer is
        // only borrowed: the scene owns the element.
        auto *lower = dynamic_cast<qel::scene::SceneVCGModel *>(scene->getSceneElement(QStringLiteral("lower jaw")).get());
        QVERIFY(lower);
        // The mesh is a grid of 6 x 6 vertices: 5 x 5 cells of two triangles each give 50 faces.
        QCOMPARE(int(lower->getMeshModel()->m_LoadedMesh.face.size()), 50);
        // The faces keep their selection marks; the element's own selection set is the
        // mesh element's to rebuild.
        int marked = 0;
        for (const auto &face : lower->getMeshModel()->m_LoadedMesh.face)
            marked += face.IsFaceSelected() ? 1 : 0;
        QCOMPARE(marked, 3);
        QCOMPARE(int(scene->getSelectedPoints().size()), 2);
        // A loaded point has to be tied to the loaded element again, not merely carry its
        // coordinates; hence the checks of the element's name and that it is not taken for
        // deleted.
        QCOMPARE(scene->getSelectedPoints().front()->getElementName(), QStringLiteral("lower jaw"));
        QVERIFY(!scene->getSelectedPoints().front()->isElementDeleted());
        QCOMPARE(qel::project::ProjectSettings::getInstance()->getValue(QStringLiteral("collisiondistance")).toDouble(), 0.35);
        QCOMPARE(int(qel::history::HistoryHandler::getInstance()->getSavepoints().size()), 1);
        // A scene that has just been loaded matches its file, so it must not count as changed.
        QVERIFY(!scene->isChanged());
    }

    void entriesInOrderForTar()
    {
        fillScene();
        const QString file = path(QStringLiteral("listed.qelproject"));
        Save save;
        QVERIFY(run(save, {file}));
        // The mesh entries come before the tree that refers to them, and the settings come last.
        // The order is part of what is checked, not just the set of names.
        const QStringList expected = {qel::scene::MeshEntry::entryName(QStringLiteral("lower jaw")),
                                      qel::scene::MeshEntry::entryName(QStringLiteral("upper, \"jaw\"")),
                                      QStringLiteral("scenetree.xml"),
                                      QStringLiteral("infos.xml"),
                                      QStringLiteral("history/savepoints.bin"),
                                      QStringLiteral("projectsettings.bin")};
        QCOMPARE(entriesOf(file), expected);
        // Any tar lists the multi-member gzip stream the same way.
        QProcess tar;
        tar.setProcessEnvironment(testsupport::toolEnvironment());
        tar.start(QStringLiteral("tar"), {QStringLiteral("tzf"), file});
        // Also false when tar could not be started, so a machine without the tool fails here and
        // not in the comparison of the output.
        QVERIFY(tar.waitForFinished(30000));
        QCOMPARE(tar.exitCode(), 0);
        // The output ends with a line feed, which would add an empty last name if empty parts were
        // kept.
        QCOMPARE(QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }

    void failedSaveKeepsTheOldFileAndFiresNothing()
    {
        fillScene();
        const QString file = path(QStringLiteral("kept.qelproject"));
        Save first;
        QVERIFY(run(first, {file}));
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        // Closed so that the second save finds the file unused. Opening it again later goes by
        // name, so it would show a file put in its place.
        original.close();

        // A module whose entry breaks off half-way makes the whole save fail.
        auto *events = qel::main::EventManager::getInstance();
        // Only its address matters: it is the key under which the listener is registered and later
        // removed, apart from the log's own handlers.
        int owner = 0;
        events->registerEventFunction(
            projectevents::PROJECT_SAVING,
            [](qel::main::Event *event) {
                // While PROJECT_SAVING is fired the event's data is the archive being written,
                // which is how modules add their own entries.
                auto *archive = static_cast<qel::io::VyrTarFile *>(event->getData());
                // Announces 1048576 bytes and breaks off after 100000, when part of the entry has
                // already been read. The listener reports nothing itself; the save has to notice.
                FailingSource source(1 << 20, 100000);
                archive->addFile(&source, QStringLiteral("broken/entry.bin"));
            },
            &owner);
        ProjectEventLog log;
        Save second;
        QString error;
        QVERIFY(!run(second, {file}, &error));
        events->unregisterAllEventFunctionsOf(&owner);
        QVERIFY(!error.isEmpty());
        // SAVING without SAVED: the failure came after the announcement, and a save that failed
        // must not be reported as done.
        QCOMPARE(log.fired, QStringList({QStringLiteral("SAVING")}));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), bytes);
        // The old project is the only file with "kept" in its name, so the failed save left no
        // partial file of that name beside it.
        QCOMPARE(QDir(m_Dir.path()).entryList(QDir::Files).filter(QStringLiteral("kept")).size(), 1);

        // A folder that cannot be written: nothing is created and nothing is announced.
        log.fired.clear();
        // Fails earlier than the second save: the target is opened before SAVING is announced, so
        // the log stays empty here.
        Save third;
        QVERIFY(!run(third, {path(QStringLiteral("missing/folder/x.qelproject"))}, &error));
        QVERIFY(error.contains(QStringLiteral("Couldn't open file")));
        QVERIFY(log.fired.isEmpty());
    }

    void brokenProjectsLeaveTheSceneAlone_data()
    {
        // damage selects the change made to a good project, expected is a part of the error
        // message. It is matched literally, so it must follow the wording of the message exactly.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not a file") << "missing" << "does not exists";
        QTest::newRow("truncated") << "truncate" << "truncated";
        QTest::newRow("not gzip") << "garbage" << "Not a gzip file";
        QTest::newRow("no scenetree") << "drop scenetree.xml" << "scenetree.xml not found";
        QTest::newRow("unknown version") << "version" << "version is not supported";
        QTest::newRow("cycle") << "cycle" << "its own ancestor";
        QTest::newRow("broken xml") << "xml" << "damaged";
        QTest::newRow("model entry of the wrong size") << "model size" << "header announces";
        QTest::newRow("model corner out of range") << "model corner" << "refers to a vertex that does not exist";
        QTest::newRow("missing model entry") << "drop model" << "is missing";
        QTest::newRow("settings of a non-plain type") << "settings" << "not a plain value";
    }

    // Each row breaks one thing in a good project, loads the result over a filled scene and
    // expects an error while scene, settings and events stay untouched.
    void brokenProjectsLeaveTheSceneAlone()
    {
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        const QString good = path(QStringLiteral("good.qelproject"));
        // Rebuild the archive with one thing broken.
        ProjectEntries project;
        QVERIFY(saveFilledScene(QStringLiteral("good.qelproject"), project));
        // References, so the edits below change project itself. An entry is dropped by taking its
        // name out of the order; its bytes stay in the map.
        QStringList &order = project.order;
        QMap<QString, QByteArray> &entries = project.data;
        const QString modelEntry = qel::scene::MeshEntry::entryName(QStringLiteral("lower jaw"));
        QByteArray &tree = entries[QStringLiteral("scenetree.xml")];
        if (damage == QLatin1String("drop scenetree.xml"))
            order.removeAll(QStringLiteral("scenetree.xml"));
        else if (damage == QLatin1String("version"))
            tree.replace("version=\"0.2\"", "version=\"7.0\"");
        else if (damage == QLatin1String("parent"))
            tree.replace("<item id=\"2\" parent=\"1\"/>", "<item id=\"2\" parent=\"77\"/>");
        else if (damage == QLatin1String("cycle"))
            tree.replace("<item id=\"1\" parent=\"0\"/>", "<item id=\"1\" parent=\"2\"/>");
        else if (damage == QLatin1String("duplicate"))
            tree.replace("<element id=\"2\"", "<element id=\"1\"");
        else if (damage == QLatin1String("xml"))
            tree.replace("</scenetree>", "</scenetre>");
        else if (damage == QLatin1String("model size"))
            entries[modelEntry].chop(40);
        else if (damage == QLatin1String("model corner")) {
            QByteArray &mesh = entries[modelEntry];
            // Skips 8 bytes and the 36 vertex records of 52 bytes each: 8 + 1872 = 1880. The two
            // bytes set to 0xff there turn the first corner into a number far above 35, the last
            // valid vertex index.
            const int face = 8 + 36 * 52; // first face record of the 6 x 6 grid
            mesh[face] = char(0xff);
            mesh[face + 1] = char(0xff);
        } else if (damage == QLatin1String("drop model"))
            order.removeAll(modelEntry);
        else if (damage == QLatin1String("settings")) {
            QByteArray settings;
            QDataStream out(&settings, QIODevice::WriteOnly);
            // The version decides how the stream encodes its values, so it has to be set before
            // the first one is written.
            out.setVersion(10);
            // A QRect inside a QVariant is written without trouble, so the stream is well formed
            // and only the check of the value's type can refuse it.
            out << qel::project::ProjectSettings::Magic << qint32(1) << QStringLiteral("c") << QVariant(QRect(1, 2, 3, 4));
            entries[QStringLiteral("projectsettings.bin")] = settings;
        }
        QVERIFY(tree.contains("scenetree") || damage == QLatin1String("xml"));

        const QString broken = path(QStringLiteral("broken.qelproject"));
        // The rows share this file name. Without the removal the "missing" row could find the file
        // of an earlier row.
        QFile::remove(broken);
        // These two damage the finished file as a whole, whereas the others change entries and
        // have the archive written anew, so that its compression stays intact.
        if (damage == QLatin1String("truncate") || damage == QLatin1String("garbage")) {
            QFile in(good);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray bytes = in.readAll();
            bytes = damage == QLatin1String("truncate") ? bytes.left(bytes.size() / 2) : QByteArray("PK\x03\x04 not a project");
            // Closed at the end of this block, which writes out buffered bytes before the load
            // opens the file.
            QFile out(broken);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        } else if (damage != QLatin1String("missing")) {
            QVERIFY(writeEntries(broken, project));
        }

        // The state that has to survive. The scene is filled after the save above, so it counts as
        // changed, and the failed load must leave it so.
        fillScene();
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("kept"), 1);
        const QStringList before = elementSummary();
        ProjectEventLog log;
        Load load;
        QString error;
        QVERIFY(!run(load, {broken}, &error));
        QVERIFY2(error.contains(broken), qPrintable(error));
        QVERIFY2(error.contains(expected), qPrintable(error));
        // Not even NEW: the project is checked completely before the current one is given up.
        QVERIFY(log.fired.isEmpty());
        QCOMPARE(elementSummary(), before);
        QCOMPARE(qel::project::ProjectSettings::getInstance()->getValue(QStringLiteral("kept")).toInt(), 1);
        QVERIFY(qel::scene::GlobalScene::get()->isChanged());
    }

    // A tree that names what does not exist loses no more than that: an item naming no
    // element is passed over, an element under a parent that does not exist stays out of the
    // scene, each told on the console, and the rest of the project loads.
    void treeGapsAreToldAndTheLoadGoesOn_data()
    {
        // from is replaced by to in the saved tree; told holds parts of the lines expected on the
        // console.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QStringList>("told");
        QTest::addColumn<QString>("missing"); // the element not in the loaded scene
        // The upper jaw (element 2) takes the lower jaw's id: the later element is left
        // out, and the tree's item of id 2 then names nothing.
        QTest::newRow("an id taken twice, the tree naming the lost one")
            << QByteArray("<element id=\"2\"") << QByteArray("<element id=\"1\"")
            << QStringList{QStringLiteral("Element \"upper, \"jaw\"\" (SceneVCGModel, scenetree.xml"),
                           QStringLiteral("the tree names element 2, which does not exist; that item was passed over")}
            << QStringLiteral("upper, \"jaw\"");
        QTest::newRow("a parent that does not exist")
            << QByteArray("<item id=\"2\" parent=\"1\"/>") << QByteArray("<item id=\"2\" parent=\"77\"/>")
            << QStringList{QStringLiteral("Element \"upper, \"jaw\"\" (SceneVCGModel) stays out of the scene with what "
                                          "hangs below it: its parent 77 does not exist")}
            << QStringLiteral("upper, \"jaw\"");
    }

    void treeGapsAreToldAndTheLoadGoesOn()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QStringList, told);
        QFETCH(QString, missing);
        ProjectEntries project;
        QVERIFY(saveFilledScene(QStringLiteral("gaps.qelproject"), project));
        QByteArray &tree = project.data[QStringLiteral("scenetree.xml")];
        // Without this a change in how the tree is written would make the replacement do nothing,
        // and the row would load an undamaged project.
        QVERIFY(tree.contains(from));
        tree.replace(from, to);
        const QString gaps = path(QStringLiteral("gaps-%1.qelproject").arg(QTest::currentDataTag()));
        QFile::remove(gaps);
        QVERIFY(writeEntries(gaps, project));

        emptyScene();
        // The console keeps the lines of earlier tests, so only those after this count are
        // searched.
        const int lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
        Load load;
        QString error;
        QVERIFY2(run(load, {gaps}, &error), qPrintable(error));
        const QStringList console = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(lines);
        for (const QString &line : told)
            QVERIFY2(!console.filter(line).isEmpty(), qPrintable(line + QStringLiteral("\n---\n") + console.join('\n')));
        QVERIFY(elementNames().contains(QStringLiteral("lower jaw")));
        QVERIFY(!elementNames().contains(missing));
    }

    // A name comes back exactly as it was saved, whatever it holds: XML readers turn a
    // carriage return into a line feed, and cannot hold most control characters at all.
    void namesComeBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("carriage return") << QStringLiteral("a\rb");
        QTest::newRow("carriage return and line feed") << QStringLiteral("a\r\nb");
        QTest::newRow("tab, line feed and outer blanks") << QStringLiteral(" a\tb\nc ");
        // Put together from parts because a hexadecimal escape takes in all hex digits that
        // follow: "\x01b" would be the one character 0x1b.
        QTest::newRow("control character") << QStringLiteral("a") + QChar(0x01) + QStringLiteral("b");
        QTest::newRow("text that looks escaped") << QStringLiteral("a\\u000db\\\\");
        QTest::newRow("markup characters") << QStringLiteral("<a & \"b\">");
    }

    void namesComeBackExactly()
    {
        QFETCH(QString, name);
        fillScene();
        const SceneElement::Handle lower =
            qel::scene::GlobalScene::get()->getRootNode()->findChildWithName(QStringLiteral("lower jaw"), true);
        QVERIFY(lower);
        // Renamed after filling, so that the exact text has to pass through both the save and the
        // load.
        lower->setName(name);
        const QString file = path(QStringLiteral("named.qelproject"));
        Save save;
        QString error;
        QVERIFY2(run(save, {file}, &error), qPrintable(error));
        emptyScene();
        Load load;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        QVERIFY2(elementNames().contains(name), qPrintable(elementNames().join(QLatin1Char('|'))));
    }

    // Two elements of one id: the first is the one loaded, the load goes on and the console
    // names the one left out.
    void aDuplicateIdLoadsTheFirstElement()
    {
        ProjectEntries project;
        QVERIFY(saveFilledScene(QStringLiteral("twice.qelproject"), project));
        // Taken while the scene is still the filled one; the load must give the same summary, as
        // if the second element were not in the file.
        const QStringList before = elementSummary();
        QByteArray &tree = project.data[QStringLiteral("scenetree.xml")];
        // The closing quote belongs to the search, so that id 10 is not taken for id 1.
        const int start = tree.indexOf("<element id=\"1\"");
        QVERIFY(start >= 0);
        const int tagEnd = tree.indexOf('>', start);
        // end is the position just behind the element. A tag ending in "/>" is the whole element;
        // otherwise the closing tag is searched and its 10 characters are added, sizeof counting
        // the terminating zero as an eleventh.
        const int end = tree.at(tagEnd - 1) == '/' ? tagEnd + 1 : tree.indexOf("</element>", start) + int(sizeof("</element>") - 1);
        QString copy = QString::fromUtf8(tree.mid(start, end - start));
        // Anchored at the start and not crossing a '>', the pattern reaches only the opening tag.
        // The copy keeps its id and differs in its name, which tells the two apart.
        copy.replace(QRegularExpression(QStringLiteral("^(<element[^>]*) name=\"[^\"]*\"")),
                     QStringLiteral("\\1 name=\"impostor\""));
        QVERIFY(copy.contains(QStringLiteral("impostor")));
        // Inserted right behind the original, so the copy is the second element of that id in
        // reading order.
        tree.insert(end, "\n        " + copy.toUtf8());
        const QString twice = path(QStringLiteral("twice-again.qelproject"));
        QFile::remove(twice);
        QVERIFY(writeEntries(twice, project));

        emptyScene();
        const int lines = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().size();
        Load load;
        QString error;
        QVERIFY2(run(load, {twice}, &error), qPrintable(error));
        QCOMPARE(elementSummary(), before);
        const QStringList console = qel::main::Overseer::getInstance()->getOutputConsole()->getLines().mid(lines);
        // Filtering twice asks for a single line that has both the name and the words "left out".
        QVERIFY2(!console.filter(QStringLiteral("Element \"impostor\"")).filter(QStringLiteral("left out")).isEmpty(),
                 qPrintable(console.join('\n')));
    }

    void loadedIsAnnouncedOnEveryWayOut_data()
    {
        QTest::addColumn<bool>("throwing");
        QTest::newRow("aborted after opening") << false;
        QTest::newRow("a module fails while loading") << true;
    }

    // Once NEW has been fired, LOADED must follow exactly once and last, whether a listener aborts
    // the load or throws during it.
    void loadedIsAnnouncedOnEveryWayOut()
    {
        QFETCH(bool, throwing);
        fillScene();
        const QString file = path(QStringLiteral("listeners.qelproject"));
        Save save;
        QVERIFY(run(save, {file}));
        // Declared before the listeners because one of them calls abort() on it from within the
        // run.
        Load load;
        int owner = 0;
        auto *events = qel::main::EventManager::getInstance();
        if (throwing)
            events->registerEventFunction(
                projectevents::PROJECT_LOADING,
                [](qel::main::Event *) { QEL_THROW(QStringLiteral("the module's entry is damaged")); }, &owner);
        else
            events->registerEventFunction(projectevents::PROJECT_OPENED, [&load](qel::main::Event *) { load.abort(); },
                                          &owner);
        ProjectEventLog log;
        QString error;
        // Kept in a variable so that the listeners, which refer to locals of this test, are
        // removed before a failing comparison can return.
        const bool loaded = run(load, {file}, &error);
        events->unregisterAllEventFunctionsOf(&owner);
        // An abort after opening still counts as a successful run; only the exception makes the
        // command fail, and its text has to reach the error message.
        QCOMPARE(loaded, !throwing);
        QCOMPARE(log.fired.first(), QStringLiteral("NEW"));
        QCOMPARE(log.fired.last(), QStringLiteral("LOADED"));
        QCOMPARE(log.fired.count(QStringLiteral("LOADED")), 1);
        if (throwing)
            QVERIFY2(error.contains(QStringLiteral("the module's entry is damaged")), qPrintable(error));
    }

    void unknownElementKindIsLeftOutWithItsChildren()
    {
        fillScene();
        const QString file = path(QStringLiteral("unknown.qelproject"));
        Save save;
        QVERIFY(run(save, {file}));
        ProjectEntries project;
        QVERIFY(readEntries(file, project));
        // A kind of a module that is not loaded here: the lower jaw and its child stay out.
        project.data[QStringLiteral("scenetree.xml")].replace("type=\"SceneVCGModel\" name=\"lower jaw\"",
                                                              "type=\"Trajectorygroup\" name=\"lower jaw\"");
        QVERIFY(writeEntries(file, project, 1, 2));
        // The scene is not emptied here. The load has to replace the filled one, or the old jaws
        // would still be found below.
        Load load;
        QString error;
        QVERIFY2(run(load, {file}, &error), qPrintable(error));
        const QStringList summary = elementSummary();
        // Both jaws have "jaw" in their names, so this covers the unknown element and the child
        // below it; the clipping plane shows that the rest was loaded.
        QVERIFY(!summary.join(QLatin1Char(' ')).contains(QStringLiteral("jaw")));
        QVERIFY(summary.join(QLatin1Char(' ')).contains(QStringLiteral("ClippingPlane")));
    }
};

// Supplies main() with an application object, which the viewer windows and the waiting for events
// need.
QTEST_MAIN(TestProjectSaveLoad)
#include "tst_projectsaveload.moc"
