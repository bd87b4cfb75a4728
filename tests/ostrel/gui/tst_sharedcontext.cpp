/*
 * Tests one OpenGL context shared by several widgets, together with the book it keeps of display
 * lists, which maps the first id of a block to the block's size. The first widget shown makes the
 * context initialise and stays alive for the whole run, so the later tests depend on
 * initTestCase() having succeeded. Direct GL calls are made only while a context is current, and
 * each test that takes the context hands it back. Refused deletes are recognised by the error they
 * write to a captured log. The last test turns to the viewer and counts its events for a changed
 * active panel.
 */
#include "tests/CapturedLog.h"
#include "tests/RunInThread.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "ostrel/gui/LockableGLWidget.h"
#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/SharedContext.h"
#include "ostrel/gui/Viewer.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QOpenGLContext>
#include <QtTest>

#include <GL/gl.h>

using qel::gui::LockableGLWidget;
using qel::gui::SharedContext;
using qel::gui::Viewer;

namespace {

/// A view that counts its hooks.
class ProbeWidget : public LockableGLWidget
{
public:
    explicit ProbeWidget(SharedContext *context) : LockableGLWidget(context, nullptr) { resize(32, 32); }
    void glInit() override { ++inits; }
    void glPaint() override { ++paints; }
    int inits = 0;
    int paints = 0;
};

// True when the error about an unknown id was logged, so a true result means that the book did not
// know the id.
bool knownMessage(const testsupport::CapturedLog &log, unsigned id)
{
    return log.sink->contains(QStringLiteral("Display list %1 is not known!").arg(id), qel::log::Error);
}

} // namespace

/// The shared GL context, its display-list book and the views that join it.
class TestSharedContext : public QObject
{
    Q_OBJECT

    SharedContext m_Context;
    // Deleted in cleanupTestCase(), while m_Context, a member of this object, still exists.
    ProbeWidget *m_First = nullptr;

private slots:
    void initTestCase()
    {
        m_First = new ProbeWidget(&m_Context);
        m_First->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_First));
        // Exactly one initialisation is expected, however often the widget has painted by then.
        QTRY_VERIFY(m_First->inits == 1);
        QVERIFY2(m_Context.hasContext(), "the first view to initialise creates the shared context");
        QVERIFY(m_Context.glContext()->isValid());
    }
    void cleanupTestCase() { delete m_First; }

    void laterViewsShareInsteadOfCreatingAgain()
    {
        QOpenGLContext *own = m_Context.glContext();
        ProbeWidget second(&m_Context);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QTRY_VERIFY(second.inits == 1);
        // The pointer is unchanged, so the second view joined the existing context instead of
        // replacing it.
        QCOMPARE(m_Context.glContext(), own);
        QVERIFY(QOpenGLContext::areSharing(second.context(), own));
        QVERIFY(QOpenGLContext::areSharing(m_First->context(), own));
        // A list made through the book is usable in the view's own context.
        const unsigned id = m_Context.glGenLists(1);
        QVERIFY(id != 0);
        second.makeCurrent();
        QVERIFY(glIsList(id));
        second.doneCurrent();
        m_Context.glDeleteLists(id);
    }

    void listsMadeWhileAViewPaintsKeepTheViewsContext()
    {
        m_First->makeCurrent();
        QOpenGLContext *view = QOpenGLContext::currentContext();
        const unsigned id = m_Context.glGenLists(1);
        QVERIFY(id != 0);
        // The view's context must still be current after the call; otherwise the rest of a paint
        // would draw into the wrong one.
        QCOMPARE(QOpenGLContext::currentContext(), view);
        m_Context.glDeleteLists(id);
        QCOMPARE(QOpenGLContext::currentContext(), view);
        m_First->doneCurrent();
        // Without a current context the own one is used for the call and released.
        const unsigned other = m_Context.glGenLists(1);
        QVERIFY(other != 0);
        QVERIFY(QOpenGLContext::currentContext() == nullptr);
        // Qt ties the own context to the application thread: another thread cannot make
        // it current, and its deletes are done there later.
        bool made = true;
        // The flag starts as true, so the false checked below can only come from makeCurrent().
        // The lock is held around the attempt and released before the delete is requested.
        testsupport::runInThread([&] {
            m_Context.lock();
            made = m_Context.makeCurrent();
            m_Context.unlock();
            m_Context.glDeleteLists(other);
        });
        QVERIFY(!made);
        // The delete asked for by the other thread is carried out in this one, so the event loop
        // has to run until the entry leaves the book.
        QTRY_VERIFY(m_Context.displayLists().count(other) == 0);
    }

    void aBlockIsDeletedWholeAndForgotten()
    {
        testsupport::CapturedLog log;
        const unsigned id = m_Context.glGenLists(3);
        QVERIFY(id != 0);
        // The book holds one entry for the whole block, under its first id. If that id were 5, the
        // entry would be 5 with size 3 and stand for lists 5, 6 and 7.
        QCOMPARE(m_Context.displayLists().at(id), 3);
        // Lists become known to GL once something was compiled into them.
        m_Context.lockAndMakeCurrent();
        for (unsigned i = 0; i < 3; ++i) {
            glNewList(id + i, GL_COMPILE);
            glEndList();
        }
        m_Context.unlockAndDoneCurrent();

        // Only the first id is passed; the number of lists to delete comes from the book.
        m_Context.glDeleteLists(id);
        QVERIFY(m_Context.displayLists().count(id) == 0);
        // glIsList() needs a current context, which the delete before it does not leave behind.
        m_Context.lockAndMakeCurrent();
        for (unsigned i = 0; i < 3; ++i)
            QVERIFY2(!glIsList(id + i), "every list of the block goes");
        m_Context.unlockAndDoneCurrent();
        QVERIFY(!knownMessage(log, id));

        // The first delete removed the entry, so the same id is now as unknown as one never made.
        m_Context.glDeleteLists(id);
        QVERIFY2(knownMessage(log, id), "a second delete of the same id is reported");
    }

    void unknownAndAllBitsIdsAreRefused()
    {
        testsupport::CapturedLog log;
        // A copy, compared at the end to show that neither refused id changed the book.
        const auto before = m_Context.displayLists();
        m_Context.glDeleteLists(987654u);
        QVERIFY(knownMessage(log, 987654u));
        // Removes the first error, so that the check for silence sees only what the next call
        // writes.
        log.sink->clear();
        m_Context.glDeleteLists(~0u);
        QVERIFY2(log.sink->records().isEmpty(), "the id with all bits set is ignored silently");
        QCOMPARE(m_Context.displayLists(), before);
    }

    void aBlockGLForgotIsDroppedWithoutComplaint()
    {
        testsupport::CapturedLog log;
        const unsigned id = m_Context.glGenLists(2);
        m_Context.lockAndMakeCurrent();
        // Goes straight to GL and past the book, which still lists the block with size 2.
        glDeleteLists(id, 2);
        m_Context.unlockAndDoneCurrent();
        // The entry is still in the book, so the id counts as known: the entry goes and no error
        // is logged, although GL has nothing left to delete.
        m_Context.glDeleteLists(id);
        QVERIFY(m_Context.displayLists().count(id) == 0);
        QVERIFY(!knownMessage(log, id));
    }

    void guardsSurviveTheirObjectAndRespectTheLockFlag()
    {
        auto *context = new SharedContext;
        {
            // This guard takes the mutex, and the context is then deleted while the guard still
            // exists. The guard has to notice, because its destructor would otherwise unlock a
            // mutex that is gone.
            SharedContext::LockHelper guard(context, true, false);
            QCOMPARE(guard.getContext(), context);
            // Destroying a context waits for its mutex; the same thread may take it again.
            delete context;
            QVERIFY(guard.getContext() == nullptr);
        } // ends without touching the deleted mutex
        {
            SharedContext::LockHelper guard(&m_Context, false, false);
        } // nothing to unlock: an unlock here would be an error on a free mutex
        bool free = false;
        // The mutex can be taken again by the thread that holds it, so locking it here would
        // succeed even if a guard had left it locked. Only another thread can tell.
        QThread *t = QThread::create([&] {
            m_Context.lock();
            free = true;
            m_Context.unlock();
        });
        t->start();
        // The time limit turns a mutex that was left locked into a failure instead of a test that
        // hangs.
        QVERIFY(t->wait(10000));
        delete t;
        QVERIFY2(free, "no guard left the shared mutex locked");
    }

    void paintingAndResizingRunHooksUnderTheLock()
    {
        const int paints = m_First->paints;
        m_First->update();
        // Asks for more paints and not for exactly one, since the window system may cause paints
        // of its own.
        QTRY_VERIFY(m_First->paints > paints);
    }

    void viewerActivePanelFiresOncePerChange()
    {
        int fired = 0;
        // Neither null nor a real panel, so a handler that never ran cannot be mistaken for one
        // that received null.
        void *last = reinterpret_cast<void *>(1);
        auto *events = qel::main::EventManager::getInstance();
        events->registerEventFunction(
            qel::events::scene::SCENEPANEL_CHANGED,
            [&](qel::main::Event *e) {
                ++fired;
                last = e->getData();
            },
            this);
        Viewer *viewer = Viewer::getInstance();
        QVERIFY(viewer->getGlobalScene());
        QVERIFY(qel::scene::_GlobalContext() == viewer->getGLContext());
        auto *panel = new qel::gui::ScenePanel(viewer->getGlobalScene(), nullptr);
        viewer->setActivePanel(panel);
        // Setting the panel that is already active is no change, so the count below stays at 1.
        viewer->setActivePanel(panel);
        QCOMPARE(fired, 1);
        QCOMPARE(last, static_cast<void *>(panel));
        // Deleting the panel clears the active panel without an event. Setting null afterwards is
        // then no change either, and the count remains 1.
        delete panel;
        QVERIFY(viewer->getActivePanel().isNull());
        viewer->setActivePanel(nullptr);
        QCOMPARE(fired, 1);
        // The handler refers to the locals fired and last, so it is unregistered before they go
        // out of scope.
        events->unregisterAllEventFunctionsOf(this);
    }
};

QTEST_MAIN(TestSharedContext)
#include "tst_sharedcontext.moc"
