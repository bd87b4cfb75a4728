/*
 * Opens stored documents through the document manager and checks the subwindows that appear in the
 * main window's workspace. The openers and the document "doc" are set up once before the tests,
 * and the tests that open windows need both. Windows are opened by posted calls, so the tests poll
 * while the event loop runs instead of looking straight after the call.
 */
#include "quarrow/RenderTestSupport.h"

#include "kernel/main/app/MainWindow.h"
#include "kernel/main/app/Overseer.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/ReportWindows.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "kernel/util/WorkerDelegate.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QMdiSubWindow>
#include <QPointer>
#include <QtTest>

#include <thread>

using namespace qel::diagram::report;

namespace {

// The static cast is unchecked and relies on the application's main window being a MainWindow.
QMdiArea *workspace()
{
    auto *window = static_cast<qel::main::MainWindow *>(qel::main::Overseer::getInstance()->getMainWindow());
    return window->getWorkspace();
}

// Gives the first subwindow holding a W, or null. It reads the window list afresh on each call, so
// it can serve as the condition of a polling check.
template <class W>
QMdiSubWindow *windowOf()
{
    for (QMdiSubWindow *window : workspace()->subWindowList())
        if (qobject_cast<W *>(window->widget()))
            return window;
    return nullptr;
}

} // namespace

class TestReportWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->getMainWindow()->show();
        qel::gui::diagram::installReportWindowOpeners();
        QVERIFY(DocumentManager::getInstance()->save(rendertest::colouredForm({QSizeF(100, 100)}).get(),
                                                      QStringLiteral("doc")));
    }

    // A window left open would answer the next test's search, or spoil the check for an empty
    // workspace.
    void cleanup() { workspace()->closeAllSubWindows(); }

    void editFromACommandThreadOpensTheEditorLater()
    {
        // Joined without serving this thread's events: edit must not wait for them.
        std::thread command([] { DocumentManager::getInstance()->edit(QStringLiteral("doc")); });
        command.join();
        // Posted: nothing yet, until the application thread runs its events.
        QVERIFY(!windowOf<gui::ReportEditor>());
        // The 20 seconds are an upper bound; polling stops as soon as the editor is there.
        QTRY_VERIFY_WITH_TIMEOUT(windowOf<gui::ReportEditor>(), 20000);
        QMdiSubWindow *window = windowOf<gui::ReportEditor>();
        // The editor's window names the document and marks its changes.
        QCOMPARE(window->windowTitle(), QStringLiteral("doc[*] - Document"));
        QVERIFY(!window->isWindowModified());
        QVERIFY(window->isMaximized());
        auto *editor = qobject_cast<gui::ReportEditor *>(window->widget());
        QCOMPARE(editor->getName(), QStringLiteral("project://doc"));
        // The flag is set on the editor, and the surrounding subwindow has to follow it in both
        // directions.
        editor->setWindowModified(true);
        QTRY_VERIFY(window->isWindowModified());
        editor->setWindowModified(false);
        QTRY_VERIFY(!window->isWindowModified());
    }

    void showOpensAViewerThatGoesWithItsWindow()
    {
        DocumentManager::getInstance()->show(QStringLiteral("doc"));
        QTRY_VERIFY_WITH_TIMEOUT(windowOf<gui::ReportViewer>(), 20000);
        QMdiSubWindow *window = windowOf<gui::ReportViewer>();
        QCOMPARE(window->windowTitle(), QStringLiteral("Document"));
        QVERIFY(window->isMaximized());
        QVERIFY(!window->windowIcon().isNull());
        // Becomes null when the viewer is destroyed, which tells a deleted viewer from one that is
        // merely hidden.
        QPointer<QWidget> viewer(window->widget());
        QCOMPARE(qobject_cast<gui::ReportViewer *>(viewer.data())->getForm()->getPages().size(), size_t(1));
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!viewer, 20000);
    }

    void newFormsSizeTextWithTheScreen()
    {
        // Installs a provider that forms share; the last line of the test puts an empty one back
        // so that later forms are not affected.
        qel::gui::diagram::installReportEditing();
        const Form::Handle form(new Form());
        QPaintDevice *device = form->getPaintDevice();
        QVERIFY(device);
        const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
        // Pixels per millimetre times 25.4 gives dots per inch: 960 pixels over 254 mm make 96.
        QVERIFY(qAbs(device->height() * 25.4 / device->heightMM() - dpi) < 0.1);
        qel::diagram::report::Form::setDefaultPaintDeviceProvider(qel::diagram::report::Form::PaintDeviceProvider());
    }

    void unknownNamesOpenNothing()
    {
        // An empty workspace right after these calls would prove nothing, since a window would
        // open only later.
        DocumentManager::getInstance()->show(QStringLiteral("nothing"));
        DocumentManager::getInstance()->edit(QStringLiteral("nothing"));
        // Anything the calls posted runs before this marker.
        bool marked = false;
        qel::util::WorkerDelegate::invoke([&marked] { marked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(marked, 20000);
        QVERIFY(workspace()->subWindowList().isEmpty());
    }
};

QTEST_MAIN(TestReportWindows)
#include "tst_reportwindows.moc"
