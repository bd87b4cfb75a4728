#include "bench/ProcStatus.h"
#include "tests/CapturedLog.h"
#include "tests/harrowby/ProjectTestSupport.h"

#include "kernel/main/app/MainWindow.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/util/AddressSanitizer.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/gui/ReportWindows.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/scripts/ScriptRun.h"
#include "quarrow/report/scripts/ScriptSandbox.h"
#include "quarrow/report/scripts/ScriptedFormSize.h"

#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

using namespace qel::diagram::report;

namespace {

constexpr int BudgetMs = 1000;
/// Only a run that hangs takes this much longer than its budget and the process's start.
constexpr int HangMs = 10000;
/// What the program may grow by in showing the report: the viewer, its page scene, the form.
constexpr qint64 ProgramGrowthBytes = qint64(64) << 20;

QMdiArea *workspace()
{
    auto *window = static_cast<qel::main::MainWindow *>(qel::main::Overseer::getInstance()->getMainWindow());
    return window->getWorkspace();
}

gui::ReportViewer *viewer()
{
    for (QMdiSubWindow *window : workspace()->subWindowList())
        if (auto *shown = qobject_cast<gui::ReportViewer *>(window->widget()))
            return shown;
    return nullptr;
}

} // namespace

/// Documents → Show of a project's report whose script holds the program in one native
/// call of the script engine, or returns more than a report can use: the program waits at
/// most the budget and the process's start, and keeps its memory; the viewer shows the form
/// as it was before the script ran.
class TestReportScriptShow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->getMainWindow()->show();
        qel::gui::diagram::installReportWindowOpeners();
    }

    void cleanup()
    {
        workspace()->closeAllSubWindows();
        ScriptRun::setBudgetMs(0);
    }

    void showingAHostileReportEndsWithinItsLimits_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("budgetMs");
        const QString text = QStringLiteral("var s = 'x'; for (var i = 0; i < 23; ++i) s += s; s = s.slice(0);");
        QTest::newRow("sort of long texts") << text + QStringLiteral("var a = []; for (var i = 0; i < 1024; i++) a.push(s); a.sort();") << BudgetMs;
        QTest::newRow("indexOf over long texts")
            << text + QStringLiteral("var t = s.slice(1) + 'y'; var a = []; for (var i = 0; i < 16384; i++) a.push(s); a.indexOf(t);") << BudgetMs;
        QTest::newRow("text grown in a function's property")
            << QStringLiteral("function f() {} f.s = 'x'; for (var i = 0; i < 31; i++) f.s += f.s; var c = f.s[1];") << BudgetMs;
        // Within the run's own limits and its whole budget, but more than a report can use:
        // the program would lay it out on its application thread.
        QTest::newRow("a page cloned two thousand times")
            << QStringLiteral("var p = this.getPage(0); for (var i = 0; i < 2000; i++) this.add(p.clone());")
            << int(ScriptRun::DefaultBudgetMs);
        // What a slow machine meets in the row above: the budget ends the script first.
        QTest::newRow("a page cloned, then a loop stopped by its budget")
            << QStringLiteral("this.add(this.getPage(0).clone()); for (;;) {}") << BudgetMs;
        QTest::newRow("a text of a quarter million characters")
            << QStringLiteral("var t = 'x'; for (var i = 0; i < 18; i++) t += t; t = t.slice(0);"
                              "this.getPage(0).getElementById('out').setText(t);")
            << int(ScriptRun::DefaultBudgetMs);
    }

    void showingAHostileReportEndsWithinItsLimits()
    {
        QFETCH(QString, code);
        QFETCH(int, budgetMs);
        QTemporaryDir folder;
        const QString project = folder.filePath(QStringLiteral("hostile.qelproject"));
        {
            const Form::Handle form(new Form());
            QVERIFY(form->load(QStringLiteral("<form version=\"0.1\"><page><text id=\"out\">before</text></page>"
                                              "<script execute=\"afterLoad\"><![CDATA[this.getPage(0).getElementById('out')"
                                              ".setText('changed');%1]]></script></form>")
                                   .arg(code)));
            projecttest::emptyScene();
            QVERIFY(DocumentManager::getInstance()->save(form.get(), QStringLiteral("hostile")));
            qel::commands::project::Save save;
            QString error;
            QVERIFY2(projecttest::run(save, {project}, &error), qPrintable(error));
            // A fresh store, as a program that opens the project has.
            DocumentManager::destroyInstance();
            DocumentManager::getInstance();
            qel::commands::project::Load load;
            QVERIFY2(projecttest::run(load, {project}, &error), qPrintable(error));
        }

        ScriptRun::setBudgetMs(budgetMs);
        testsupport::CapturedLog log;
        bench::resetPeak();
        const qint64 before = bench::statusBytes("VmRSS");
        QElapsedTimer clock;
        clock.start();
        DocumentManager::getInstance()->show(QStringLiteral("hostile"));
        QTRY_VERIFY_WITH_TIMEOUT(viewer(), qel::diagram::report::scriptsandbox::StartLimitMs + budgetMs
                                                + qel::diagram::report::scriptsandbox::AnswerSlackMs + HangMs);
        const qint64 took = clock.elapsed();
        const qint64 peak = bench::statusBytes("VmHWM");
        qInfo("%s: shown after %lld ms, program resident peak %+lld KiB", QTest::currentDataTag(), took, (peak - before) >> 10);
        QVERIFY2(log.sink->contains(QStringLiteral("Report script stopped:")), "the stop is told");
#ifndef QEL_ADDRESS_SANITIZER
        QVERIFY2(peak - before < ProgramGrowthBytes, qPrintable(QStringLiteral("the program grew by %1 MiB").arg((peak - before) >> 20)));
#endif
        // What the viewer shows: the form as it was before its script ran when the process was
        // stopped, as the script left it when the engine's own checks stopped the script.
        auto *scene = qobject_cast<qel::diagram::report::graphics::GraphicsScene *>(viewer()->getView()->scene());
        QVERIFY(scene);
        const Form::Handle shown = scene->getForm();
        const bool processStopped = log.sink->contains(QStringLiteral("the form is shown as it was before its scripts ran"));
        // Stopped by its budget, the script leaves the pages it made by then: within what a
        // report may hold, and on a slow machine fewer than it asked for.
        const size_t pages = shown->getPages().size();
        if (processStopped)
            QCOMPARE(pages, size_t(1));
        else
            QVERIFY2(pages <= size_t(1 + scriptedform::MaxAddedPages), qPrintable(QStringLiteral("%1 pages shown").arg(pages)));
        auto *out = dynamic_cast<ElementText *>(shown->getPages().front()->findElement(QStringLiteral("out")).get());
        QVERIFY(out);
        QCOMPARE(out->getDocument()->toPlainText(), processStopped ? QStringLiteral("before") : QStringLiteral("changed"));
        DocumentManager::destroyInstance();
        projecttest::emptyScene();
    }
};

QTEST_MAIN(TestReportScriptShow)
#include "tst_reportscriptshow.moc"
