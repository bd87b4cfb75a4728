// The real program on the sample jaws with collision steps: a model's name comes back from
// a project exactly as it was saved, carriage return and all, and its steps with it; steps
// whose model the scene lacks are named at the load and go back into the next save.
#include "tests/harrowby/ProjectTestSupport.h"
#include "tests/launcher/QelProcess.h"

#include "kernel/main/script/ScriptLine.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace projecttest;

namespace {

/// The collision steps' entries of each model, by entry name.
// The models' step entries by the hash of their model's name: the number after it follows
// the order the save meets the models in, which is not the same from run to run.
QMap<QString, QByteArray> modelSteps(const QString &fileName)
{
    QMap<QString, QByteArray> steps;
    ProjectEntries entries;
    if (readEntries(fileName, entries))
        for (const QString &name : entries.order)
            if (name.startsWith(QStringLiteral("collision/")) && name.endsWith(QStringLiteral(".qelcollision")))
                steps.insert(name.section(QLatin1Char('-'), 0, 0), entries.data.value(name));
    return steps;
}

QString lineWith(const QStringList &lines, const QString &fragment)
{
    for (const QString &line : lines)
        if (line.contains(fragment))
            return line;
    return QString();
}

QString quoted(const QString &text)
{
    return qel::main::ScriptLine::forceQuote(text);
}

} // namespace

class TestNamedCollisionSteps : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QString m_Saved;

    QelRun runScript(const QString &script) { return runQelScript(m_Dir.path(), script); }

    /// The saved project with the upper jaw renamed in the scene tree behind the program's
    /// back, so that its steps name a model the scene lacks; written as fileName in the folder.
    QString renamedProject(const QString &fileName)
    {
        ProjectEntries entries;
        if (!readEntries(m_Saved, entries))
            return QString();
        QByteArray &tree = entries.data[QStringLiteral("scenetree.xml")];
        if (!tree.contains("name=\"upper jaw\"") || !tree.contains("<name>upper jaw</name>"))
            return QString();
        tree.replace("name=\"upper jaw\"", "name=\"upper jaw, renamed\"");
        tree.replace("<name>upper jaw</name>", "<name>upper jaw, renamed</name>");
        const QString renamed = m_Dir.filePath(fileName);
        return writeEntries(renamed, entries) ? renamed : QString();
    }

private slots:
    void initTestCase()
    {
        QEL_REQUIRE_PROGRAM_AND_SAMPLES(m_Dir);
        // The lower jaw's name holds a carriage return; two moves into contact make steps.
        m_Saved = m_Dir.filePath(QStringLiteral("steps.qelproject"));
        const QString samples = qelSource() + QStringLiteral("/samples/");
        const QelRun run = runScript(
            QStringLiteral("loadmodel(%1,%2)\nloadmodel(%3,\"upper jaw\")\nsetrealtimecollision(0,50)\nactivatecollision\n"
                           "translate(\"upper jaw\",0,0,-3.2,0)\ntranslate(\"upper jaw\",0,0,-0.15,0)\nsaveproject(%4)\n")
                .arg(quoted(samples + QStringLiteral("lower-jaw.ply")), quoted(QStringLiteral("lower\rjaw")),
                     quoted(samples + QStringLiteral("upper-jaw.ply")), quoted(m_Saved)));
        QVERIFY2(run.finished, qPrintable(run.errors));
        QVERIFY2(modelSteps(m_Saved).size() == 2, qPrintable(run.lines.join('\n') + run.errors));
    }

    void aNameWithACarriageReturnKeepsItsSteps()
    {
        const QString again = m_Dir.filePath(QStringLiteral("steps again.qelproject"));
        const QelRun run = runScript(QStringLiteral("loadproject(%1)\nsaveproject(%2)\n").arg(quoted(m_Saved), quoted(again)));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n') + run.errors;
        QVERIFY2(!all.contains(QStringLiteral("Couldn't find element")), qPrintable(all));
        QVERIFY2(!lineWith(run.lines, QStringLiteral(" loaded: ")).contains(QStringLiteral("lacks")), qPrintable(all));
        QCOMPARE(modelSteps(again), modelSteps(m_Saved));
    }

    // The upper jaw renamed in the scene tree behind the program's back: its steps name a
    // model the scene lacks. The load says so, and saving over the file keeps them.
    void stepsOfAModelTheSceneLacksAreKept()
    {
        const QString renamed = renamedProject(QStringLiteral("renamed.qelproject"));
        QVERIFY(!renamed.isEmpty());
        const QMap<QString, QByteArray> before = modelSteps(renamed);

        const QelRun run = runScript(QStringLiteral("loadproject(%1)\nsaveproject(%1)\n").arg(quoted(renamed)));
        QVERIFY2(run.finished, qPrintable(run.errors));
        const QString all = run.lines.join('\n');
        QVERIFY2(lineWith(run.lines, QStringLiteral(" loaded: "))
                     .contains(QStringLiteral("collision steps of \"upper jaw\", a model the scene lacks")),
                 qPrintable(all));
        QVERIFY2(lineWith(run.lines, QStringLiteral("not saved")).isEmpty(), qPrintable(all));
        const QMap<QString, QByteArray> after = modelSteps(renamed);
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // Saved again, the kept steps still name their model at the next load, not their entry.
    void keptStepsNameTheirModelAfterASave()
    {
        const QString renamed = renamedProject(QStringLiteral("kept.qelproject"));
        QVERIFY(!renamed.isEmpty());
        const QString again = m_Dir.filePath(QStringLiteral("kept again.qelproject"));
        const QelRun save = runScript(QStringLiteral("loadproject(%1)\nsaveproject(%2)\n").arg(quoted(renamed), quoted(again)));
        QVERIFY2(save.finished, qPrintable(save.errors));
        const QelRun load = runScript(QStringLiteral("loadproject(%1)\n").arg(quoted(again)));
        QVERIFY2(load.finished, qPrintable(load.errors));
        const QString loaded = lineWith(load.lines, QStringLiteral(" loaded: "));
        QVERIFY2(loaded.contains(QStringLiteral("collision steps of \"upper jaw\", a model the scene lacks")),
                 qPrintable(load.lines.join('\n')));
        QVERIFY2(!loaded.contains(QStringLiteral("qelcollision")), qPrintable(loaded));
    }
};

QTEST_MAIN(TestNamedCollisionSteps)
#include "tst_namedcollisionsteps.moc"
