// "setlod": simplified copies as the variable mesh, putting the loaded mesh back,
// refusals, aborting, and runs at the same time.

#include "tests/tessik/commands/LodCommandSupport.h"

#include "ostrel/elements/ClippingPlane.h"
#include "kernel/main/parameters/Parameter.h"
#include "tessik/commands/SetLod.h"

#include <QtTest>

#include <cmath>
#include <thread>

using namespace lodcommandtest;
using qel::commands::lod::SetLod;

namespace {

/// setlod by name with the fraction as text.
QString setlod(const QString &name, const QString &fraction)
{
    // The fraction stays text, so that a row decides its exact spelling, such as "1" or "1.0".
    return run(QStringLiteral("setlod(%1,%2)").arg(name, fraction));
}

// A command with its parameters set but not yet run, for handing to Started, which deletes it. A
// refusal ends the program, since the QtTest check macros cannot be used in a function that
// returns a value.
SetLod *setlodCommand(const QString &name, double fraction)
{
    auto *command = new SetLod();
    // 17 significant digits bring any double back unchanged from its text; 0.1 is written as
    // 0.10000000000000001.
    if (!command->setParameters({name, QString::number(fraction, 'g', 17)}))
        qFatal("setlod refused its parameters");
    return command;
}

} // namespace

// Runs "setlod" on bumpy grids in a fresh scene and checks which mesh the model shows and how many
// live faces the variable mesh has. Results and refusals go through script lines in the test's own
// thread; aborting and parallel runs go through Started, which hands commands to command threads
// and waits for them. Throughout, the loaded mesh is the source, and the variable mesh is a copy
// that may be missing.
class TestSetLod : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each data row as well, so every row can name its model "M" again.
    void init() { commandtest::resetScene(); }

    void fractions_data();
    void fractions();
    void refusals_data();
    void refusals();
    void nonFiniteFractionIsAParameterFailure_data();
    void nonFiniteFractionIsAParameterFailure();
    void sceneTreeEntryFollowsTheFocus();
    void abortShowsTheLoadedMesh();
    void runsAtTheSameTime();
};

// An n x n grid has 2 n^2 faces, and the expected count is the fraction of that. A fraction of
// exactly 1 leaves no variable mesh, while any other accepted one makes a copy, even when no face
// is removed.
void TestSetLod::fractions_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<QStringList>("runs");      // fractions, one "setlod" each
    QTest::addColumn<int>("expected");          // live faces of the variable mesh, -1: none
    QTest::addColumn<bool>("variableShown");
    // 20 x 20 cells: 800 faces.
    QTest::newRow("1 after a simplification") << 20 << QStringList{"0.5", "1"} << -1 << false;
    QTest::newRow("1.0 as the first run") << 20 << QStringList{"1.0"} << -1 << false;
    // 40 x 40 cells have 3200 faces, and 0.999 of them is 3196.8, expected as 3197. A fraction
    // this close to 1 must not be taken for 1.
    QTest::newRow("0.999 simplifies") << 40 << QStringList{"0.999"} << 3197 << true;
    QTest::newRow("half") << 20 << QStringList{"0.5"} << 400 << true;
    QTest::newRow("above 1: an unchanged copy") << 20 << QStringList{"2.5"} << 800 << true;
    QTest::newRow("0 keeps two faces") << 20 << QStringList{"0"} << 2 << true;
    // 0.8 of the loaded 800 faces is 640; working on the first result of 400 would give 320.
    QTest::newRow("0.5 then 0.8 works on the loaded mesh") << 20 << QStringList{"0.5", "0.8"} << 640 << true;
    // 0.1 of two faces is less than one face, yet both stay, as in the row for 0.
    QTest::newRow("one cell of two faces at 0.1") << 1 << QStringList{"0.1"} << 2 << true;
}

void TestSetLod::fractions()
{
    QFETCH(int, cells);
    QFETCH(QStringList, runs);
    QFETCH(int, expected);
    QFETCH(bool, variableShown);
    SceneVCGModel *model = addBumpyModel(QStringLiteral("M"), cells);
    // All runs act on the same model in order, and only the state after the last one is checked.
    for (const QString &fraction : runs)
        QCOMPARE(setlod(QStringLiteral("M"), fraction), QString());
    const int faces = variableFaces(model);
    // A collapse removes one or two faces, so the count may end one below the target.
    QVERIFY2(expected < 0 ? faces == -1 : (faces <= expected && faces >= expected - 1), qPrintable(QString::number(faces)));
    QCOMPARE(model->getMeshModel()->isVariableMeshActive(), variableShown);
    QCOMPARE(model->getMeshModel()->m_LoadedMesh.fn, 2 * cells * cells);
    if (variableShown)
        QCOMPARE(model->getMeshModel()->boundMesh(), model->getMeshModel()->m_VariableMesh);
    else
        QCOMPARE(model->getMeshModel()->boundMesh(), &model->getMeshModel()->m_LoadedMesh);
}

// Lines without a name act on the focused element. An empty focus column leaves the scene without
// a focus.
void TestSetLod::refusals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("focus"); // element focused before the run
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown name") << "setlod(nobody,0.5)" << "" << "name not found";
    QTest::newRow("negative") << "setlod(M,-0.5)" << "" << "Parameter failure";
    QTest::newRow("no focus") << "setlod(0.5)" << "" << "no model selected";
    QTest::newRow("focused clipping plane") << "setlod(0.5)" << "plane" << "a level of detail for this element is not possible";
    QTest::newRow("named clipping plane") << "setlod(plane,0.5)" << "" << "a level of detail for this element is not possible";
}

void TestSetLod::refusals()
{
    QFETCH(QString, line);
    QFETCH(QString, focus);
    QFETCH(QString, message);
    // The mesh model is there in each row, so "no focus" also shows that the only mesh is not
    // picked by default.
    SceneVCGModel *model = addBumpyModel(QStringLiteral("M"), 4);
    auto *plane = new qel::scene::ClippingPlane();
    plane->setName(QStringLiteral("plane"));
    commandtest::scene()->addElement(plane);
    if (!focus.isEmpty())
        commandtest::scene()->setFocus(commandtest::scene()->getSceneElement(focus));
    const commandtest::ConsoleLines console;
    QCOMPARE(run(line), message);
    QCOMPARE(console.lines(), QStringList{message});
    // A refused run must not have started a copy on the mesh model.
    QCOMPARE(variableFaces(model), -1);
}

void TestSetLod::nonFiniteFractionIsAParameterFailure_data()
{
    QTest::addColumn<double>("fraction");
    QTest::newRow("not a number") << double(NAN);
    QTest::newRow("infinite") << double(INFINITY);
}

void TestSetLod::nonFiniteFractionIsAParameterFailure()
{
    // Script text never gets such a value past the number converter; values handed over
    // natively (by other modules) do.
    QFETCH(double, fraction);
    SceneVCGModel *model = addBumpyModel(QStringLiteral("M"), 4);
    SetLod command;
    // A valid fraction is needed first: it gets a parameter set selected, whose second parameter
    // is then overwritten with the value under test.
    QVERIFY(command.setParameters({QStringLiteral("M"), QStringLiteral("0.5")}));
    static_cast<qel::main::Parameter<double> *>(command.getSelectedParameterSet()->getParameter(1))
        ->updateValue(new double(fraction));
    const commandtest::ConsoleLines console;
    // Executed directly rather than through run(), so that the exception itself reaches the test.
    QVERIFY_EXCEPTION_THROWN(command.execute(), qel::Exception);
    QCOMPARE(console.lines(), QStringList{QStringLiteral("Parameter failure")});
    QCOMPARE(variableFaces(model), -1);
}

void TestSetLod::sceneTreeEntryFollowsTheFocus()
{
    SceneVCGModel *model = addBumpyModel(QStringLiteral("M"), 4);
    auto *plane = new qel::scene::ClippingPlane();
    plane->setName(QStringLiteral("plane"));
    commandtest::scene()->addElement(plane);
    SetLod command; // made on the application thread: it carries the scene-tree entry
    QCOMPARE(int(command.getCommandGUIDescriptors().size()), 1);
    qel::main::CommandGUIDescriptor *entry = command.getCommandGUIDescriptors().front();
    QCOMPARE(entry->getMenu(), QStringLiteral("scenetree"));
    QCOMPARE(entry->getUseOnly(), 1);
    // The entry is usable for a focused mesh model only; a clipping plane or no focus at all
    // disables it.
    commandtest::scene()->setFocus(model);
    QVERIFY(entry->isQActionEnabled());
    commandtest::scene()->setFocus(plane);
    QVERIFY(!entry->isQActionEnabled());
    commandtest::scene()->setFocus(nullptr);
    QVERIFY(!entry->isQActionEnabled());

    // Made in a command thread, as for a script line: no entry.
    std::size_t descriptors = 99;
    // The start value of 99 shows that the 0 really comes from the worker. Joining before the
    // comparison makes the read of the shared variable well ordered.
    std::thread worker([&descriptors] { descriptors = SetLod().getCommandGUIDescriptors().size(); });
    worker.join();
    QCOMPARE(descriptors, std::size_t(0));
}

void TestSetLod::abortShowsTheLoadedMesh()
{
    SceneVCGModel *model = addBumpyModel(QStringLiteral("big"), 400); // 320,000 faces
    // Leaves a variable mesh behind first, so that the abort has to take away an existing copy and
    // not merely fail to add one.
    QCOMPARE(setlod(QStringLiteral("big"), QStringLiteral("0.9")), QString());
    QVERIFY(variableFaces(model) > 0);
    // Going down to 0.01, 3,200 of 320,000 faces, keeps the run busy long enough to be aborted
    // midway.
    Started run(setlodCommand(QStringLiteral("big"), 0.01));
    // The abort has to hit the simplification itself, so the test waits for the command's text to
    // say that it has begun.
    QTRY_VERIFY_WITH_TIMEOUT(run.command().getText() == QStringLiteral("Simplifying..."), 30000);
    run.command().abort();
    QVERIFY(run.wait());
    QCOMPARE(variableFaces(model), -1);
    QVERIFY(model->getMeshModel()->isOriginalMeshActive());
    QCOMPARE(model->getMeshModel()->boundMesh(), &model->getMeshModel()->m_LoadedMesh);
}

// Runs on different models must not disturb each other, and two runs on one model must leave one
// complete result, whichever it is.
void TestSetLod::runsAtTheSameTime()
{
    SceneVCGModel *a = addBumpyModel(QStringLiteral("a"), 120);
    SceneVCGModel *b = addBumpyModel(QStringLiteral("b"), 120);
    const int faces = 2 * 120 * 120;
    {
        // Two models at once, and two runs on one of them.
        Started first(setlodCommand(QStringLiteral("a"), 0.25));
        Started second(setlodCommand(QStringLiteral("b"), 0.5));
        // Targets the same model as the first run, which may still be working.
        Started third(setlodCommand(QStringLiteral("a"), 0.5));
        QVERIFY(first.wait() && second.wait() && third.wait());
        // Only the end bits are compared, so other bits in the state do not matter.
        QCOMPARE(first.state() & qel::main::Future::EndBits, uint32_t(qel::main::Future::Finished));
        QCOMPARE(third.state() & qel::main::Future::EndBits, uint32_t(qel::main::Future::Finished));
    }
    // Read after the block above, whose end waits for the three commands and deletes them. Model
    // "b" had one run, so its count is certain: half of 28,800 is 14,400.
    QVERIFY(std::abs(variableFaces(b) - faces / 2) <= 1);
    // Whichever run on "a" came last decides; either way its copy is whole.
    const int left = variableFaces(a);
    // On "a" either 7,200 or 14,400 faces are right, each give or take one.
    QVERIFY2(std::abs(left - faces / 4) <= 1 || std::abs(left - faces / 2) <= 1, qPrintable(QString::number(left)));
    const CMeshO &copy = *a->getMeshModel()->m_VariableMesh;
    int live = 0;
    // Deleted faces stay in the container with a flag, so the live ones are counted here and
    // compared with the mesh's own count. A live face with a deleted corner would mean that two
    // runs had mixed their results.
    for (const qel::scene::CFaceO &f : copy.face) {
        if (f.IsD())
            continue;
        ++live;
        for (int j = 0; j < 3; ++j)
            QVERIFY(!f.cV(j)->IsD());
    }
    QCOMPARE(live, left);
}

QTEST_MAIN(TestSetLod)
#include "tst_setlod.moc"
