/*
 * Runs the selectface command against small grid models in the global scene and checks which faces
 * end up selected and what is logged. Script lines cover argument parsing and the modes toggle,
 * select and unselect; filterFaces gets a hand-built candidate map plus scene points; processFaces
 * is followed through the macro recorder and the command processor. Menu entries are triggered
 * with a bounding box and a sphere in focus. Work handed to the command processor needs
 * waitForIdle before the selection is read. The scene is shared, so it is released after each test
 * function and data row.
 */
#include "tests/CapturedLog.h"
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/MacroRecorder.h"
#include "ostrel/commands/SelectFace.h"
#include "ostrel/elements/SceneBoundingBox.h"
#include "ostrel/elements/SceneSphere.h"

#include <QtTest>

using namespace commandtest;
using qel::commands::scene::SelectFace;
using qel::scene::FaceMap;
using Indices = std::vector<unsigned int>;

// Column types of a data table go through Qt's meta-type system, so the index vector has to be
// declared at global scope before addColumn<Indices> and QFETCH use it.
Q_DECLARE_METATYPE(std::vector<unsigned int>)

namespace {

/// Faces of the cells in columns [x0, x1) of a grid w wide and h high, ascending.
Indices columns(int w, int h, int x0, int x1)
{
    Indices out;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) {
            // Each cell holds two consecutive faces, counted row by row. In a grid 6 wide, cell
            // (4,0) gives 8 and 9, and cell (1,1) gives 2 * (6 + 1) = 14 and 15.
            out.push_back(unsigned(2 * (y * w + x)));
            out.push_back(unsigned(2 * (y * w + x) + 1));
        }
    std::sort(out.begin(), out.end());
    return out;
}

Indices joined(Indices a, const Indices &b)
{
    // Appends without sorting or dropping duplicates, because filterFaces is expected to repeat a
    // region that is hit twice.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Indices listOf(const FaceMap &map, const qel::scene::SceneElement *element)
{
    // Compares the raw pointer behind each key. A missing element and one with an empty list both
    // give {}, so callers cannot tell the two apart.
    for (const auto &entry : map)
        if (entry.first.get() == element)
            return entry.second;
    return {};
}

} // namespace

class TestSelectFace : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { qel::scene::GlobalScene::release(); }

    void execute_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Indices>("selected");
        QTest::addColumn<QString>("logged");

        QTest::newRow("set 0 toggles one face") << QStringList{"selectface(A,2)"} << Indices{2} << QString();
        QTest::newRow("set 0 twice restores") << QStringList{"selectface(A,2)", "selectface(A,2)"} << Indices{}
                                              << QString();
        QTest::newRow("select") << QStringList{"selectface(A,[1,2,3],1)"} << Indices{1, 2, 3} << QString();
        QTest::newRow("select then unselect")
            << QStringList{"selectface(A,[1,2,3],1)", "selectface(A,[2],2)"} << Indices{1, 3} << QString();
        // Face 2 appears in both lists and is toggled twice, so it ends up clear, while 1 and 3
        // are toggled once and stay selected.
        QTest::newRow("toggle lists") << QStringList{"selectface(A,[1,2],0)", "selectface(A,[2,3],0)"}
                                      << Indices{1, 3} << QString();
        QTest::newRow("repeated indices select once") << QStringList{"selectface(A,[4,4,4],1)"} << Indices{4}
                                                       << QString();
        QTest::newRow("invalid mode") << QStringList{"selectface(A,[1],3)"} << Indices{} << "Invalid mode";
        QTest::newRow("unknown element") << QStringList{"selectface(Z,1)"} << Indices{}
                                         << "Sceneelement 'Z' was not found";
        QTest::newRow("not a model") << QStringList{"selectface(G,1)"} << Indices{} << "Sceneelement is not a model";
        // Model A has 4 x 1 cells and so faces 0 to 7. Index 99 is logged and skipped, and the
        // valid index 1 after it is still selected.
        QTest::newRow("face outside the model") << QStringList{"selectface(A,[99,1],1)"} << Indices{1}
                                                << "Given face isn't part of that model!";
        // The comma belongs to the name, so the quotes must keep the parser from splitting there.
        // The selected column stays empty because it describes A; execute checks the face on the
        // quoted model separately.
        QTest::newRow("quoted name") << QStringList{"selectface(\"jaw, upper\",[0],1)"} << Indices{} << QString();
    }

    void execute()
    {
        QFETCH(QStringList, lines);
        QFETCH(Indices, selected);
        QFETCH(QString, logged);
        auto *model = addGridModel("A", 4, 1);
        auto *quoted = addGridModel("jaw, upper", 2, 1);
        addTestElement("G");
        testsupport::CapturedLog log;
        // The lines share one scene and run in order, since the toggle and unselect rows build on
        // the state the previous line left.
        for (const QString &line : lines)
            QVERIFY_REFUSED_WITH(line, logged);
        QCOMPARE(selectedFaces(model), selected);
        QCOMPARE(selectedFaces(quoted), QTest::currentDataTag() == QByteArray("quoted name") ? Indices{0} : Indices{});
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
        else
            QVERIFY(!loggedWarnings(*log.sink));
    }

    void filterFaces_data()
    {
        QTest::addColumn<bool>("faceFace");
        QTest::addColumn<QString>("points");
        QTest::addColumn<Indices>("onA");
        QTest::addColumn<Indices>("onB");
        QTest::addColumn<QString>("logged");

        // Model A is a 6 x 2 grid whose candidates are columns 0-1 and 4-5; B a 2 x 1 grid,
        // all candidates. Cell (0,0) holds faces 0 and 1, cell (4,0) faces 8 and 9.
        const Indices left = columns(6, 2, 0, 2), right = columns(6, 2, 4, 6);
        // Each row runs on models built with and without face adjacency and expects the same
        // lists, so the result may not depend on that adjacency being there beforehand.
        for (bool faceFace : {true, false}) {
            const char *t = faceFace ? "ff" : "no adjacency";
            QTest::addRow("%s: no points keeps every candidate", t)
                << faceFace << "" << joined(left, right) << Indices{0, 1, 2, 3} << QString();
            // Once a point exists, only regions holding a point survive. Face 1 lies in the left
            // block of A, so the right block goes, and B, which has no point, is emptied.
            QTest::addRow("%s: point with face on A", t) << faceFace << "A:1" << left << Indices{} << QString();
            QTest::addRow("%s: point on the right block", t) << faceFace << "A:8" << right << Indices{} << QString();
            QTest::addRow("%s: points in both blocks", t) << faceFace << "A:0 A:9" << joined(left, right) << Indices{}
                                                          << QString();
            // Faces 0 and 3 both lie in the left block. The region is added once per point, so its
            // eight faces 0-3 and 12-15 appear twice, 16 entries in total.
            QTest::addRow("%s: two points in one region repeat it", t)
                << faceFace << "A:0 A:3" << joined(left, left) << Indices{} << QString();
            QTest::addRow("%s: point off the candidates", t) << faceFace << "A:5" << Indices{} << Indices{}
                                                             << QString();
            // The @ form sets coordinates only. With no face index to go by, the point at x 4.8
            // has to be matched by position, and the result is the block of columns 4-5.
            QTest::addRow("%s: point without face", t) << faceFace << "A@4.8,0.2" << right << Indices{} << QString();
            QTest::addRow("%s: face index beyond the model", t)
                << faceFace << "A:500" << Indices{} << Indices{} << "Index of face overflows size.";
            QTest::addRow("%s: point on an element without candidates", t)
                << faceFace << "G:0 B:0" << Indices{} << Indices{0, 1, 2, 3} << QString();
        }
    }

    void filterFaces()
    {
        QFETCH(bool, faceFace);
        QFETCH(QString, points);
        QFETCH(Indices, onA);
        QFETCH(Indices, onB);
        QFETCH(QString, logged);
        auto *a = addGridModel("A", 6, 2, faceFace);
        auto *b = addGridModel("B", 2, 1, faceFace);
        auto *g = addTestElement("G");
        // Makes sure the model starts without vertex-face adjacency, so the test shows filterFaces
        // working from that state.
        QVERIFY(!a->getMeshModel()->m_LoadedMesh.hasVFAdjacency());
        for (const QString &point : points.split(' ', Qt::SkipEmptyParts)) {
            qel::scene::SceneElement *element = point.startsWith('A') ? static_cast<qel::scene::SceneElement *>(a)
                                                : point.startsWith('B') ? static_cast<qel::scene::SceneElement *>(b)
                                                                        : g;
            if (point.contains(':')) {
                // The coordinates stay at the origin even for faces in the right block, so the
                // expected result follows from the face index and not from the position.
                addPoint(element, 0, 0, 0, point.section(':', 1).toUInt());
            } else {
                const QStringList xy = point.section('@', 1).split(',');
                addPoint(element, xy[0].toDouble(), xy[1].toDouble(), 0.5);
            }
        }
        FaceMap map;
        map[Handle(a)] = joined(columns(6, 2, 0, 2), columns(6, 2, 4, 6));
        map[Handle(b)] = {0, 1, 2, 3};
        testsupport::CapturedLog log;
        SelectFace::filterFaces(map);
        QCOMPARE(listOf(map, a), onA);
        QCOMPARE(listOf(map, b), onB);
        if (!logged.isEmpty())
            QVERIFY2(log.sink->contains(logged), qPrintable(logged));
        else
            QVERIFY(!loggedWarnings(*log.sink));
    }

    void scriptLineQuotesTheName()
    {
        QCOMPARE(SelectFace::scriptLine("Model", {3, 4, 9}, 1), QString("selectface(Model,[3,4,9],1)"));
        // A comma or closing bracket in the name could end the argument early when the line is
        // parsed, so this name gets quotes while a plain one does not.
        QCOMPARE(SelectFace::scriptLine("a,b)", {0}, 2), QString("selectface(\"a,b)\",[0],2)"));
    }

    void processFacesRunsAndRecordsOneLinePerModel()
    {
        auto *a = addGridModel("A", 2, 1);
        auto *b = addGridModel("B", 2, 1);
        auto *c = addGridModel("C", 2, 1);
        FaceMap map;
        map[Handle(a)] = {0, 2};
        map[Handle(b)] = {1};
        map[Handle(c)] = {};
        qel::main::MacroRecorder::getInstance()->start();
        SelectFace::processFaces(map, 1);
        QStringList recorded;
        // Recording stops before the wait, so the lines have to be recorded by the time
        // processFaces returns; running them may take longer.
        QVERIFY(qel::main::MacroRecorder::getInstance()->stop(&recorded));
        QVERIFY(qel::main::CommandProcessor::getInstance()->waitForIdle(10000));
        QCOMPARE(selectedFaces(a), (Indices{0, 2}));
        QCOMPARE(selectedFaces(b), (Indices{1}));
        QCOMPARE(selectedFaces(c), Indices{});
        QStringList expected{"selectface(A,[0,2],1)", "selectface(B,[1],1)"};
        // Compared as sets because the order of the lines is not fixed by the test. C has no faces
        // and must yield no line.
        QCOMPARE(QSet<QString>(recorded.begin(), recorded.end()), QSet<QString>(expected.begin(), expected.end()));
        // Replaying the recorded lines unselects nothing and selects the same faces.
        for (const QString &line : recorded)
            QVERIFY(run(line));
        QCOMPARE(selectedFaces(a), (Indices{0, 2}));
    }

    void contextActionsFollowTheFocus()
    {
        SelectFace command;
        auto enabled = [&command] {
            QList<bool> out;
            for (auto *descriptor : command.getCommandGUIDescriptors())
                out << descriptor->isQActionEnabled();
            return out;
        };
        QCOMPARE(enabled(), (QList<bool>{false, false}));
        auto *box = new qel::scene::SceneBoundingBox();
        scene()->addElement(box);
        scene()->setFocus(box);
        QCOMPARE(enabled(), (QList<bool>{true, true}));
        auto *model = addGridModel("A", 1, 1);
        scene()->setFocus(model);
        QCOMPARE(enabled(), (QList<bool>{false, false}));

        // A bounding box offers the entries but selects nothing.
        scene()->setFocus(box);
        testsupport::CapturedLog log;
        command.getCommandGUIDescriptors().front()->getGUIOpenFunction()();
        QVERIFY(log.sink->contains("BoundingBox selection is not (yet) available!"));
        // Waits so that a line queued by mistake would have run before the empty selection is
        // checked.
        QVERIFY(qel::main::CommandProcessor::getInstance()->waitForIdle(10000));
        QCOMPARE(selectedFaces(model), Indices{});
    }

    void sphereSelectsAndUnselectsFacesInside()
    {
        auto *model = addGridModel("A", 4, 1);
        auto *sphere = new qel::scene::SceneSphere();
        scene()->addElement(sphere);
        // Radius 1.5 around the origin: the faces at the grid's first corners.
        sphere->getChilds().front()->setTransformMatrix(scenetest::translation(1.5, 0, 0));
        scene()->setFocus(sphere);
        SelectFace command;
        // Taken before the command runs and used as its expected result, so the test need not
        // spell out the faces. The check for a non-empty list keeps the later comparison from
        // passing with nothing selected.
        const FaceMap inside = sphere->getFacesInside();
        QVERIFY(!listOf(inside, model).empty());
        command.getCommandGUIDescriptors().front()->getGUIOpenFunction()();
        QVERIFY(qel::main::CommandProcessor::getInstance()->waitForIdle(10000));
        QCOMPARE(selectedFaces(model), listOf(inside, model));
        command.getCommandGUIDescriptors().back()->getGUIOpenFunction()();
        QVERIFY(qel::main::CommandProcessor::getInstance()->waitForIdle(10000));
        QCOMPARE(selectedFaces(model), Indices{});
    }
};

QTEST_MAIN(TestSelectFace)
#include "tst_selectface.moc"
