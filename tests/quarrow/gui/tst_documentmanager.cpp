// The document list of the dock "Documents" over the real store: rows and their stored
// names, opening by double click and menu, renaming in place (a taken name is refused with
// a warning), deleting with and without the question; and the store's show/edit checks.
#include "tests/CapturedLog.h"
#include "tests/RunInThread.h"

#include "kernel/main/app/Overseer.h"
#include "quarrow/gui/DocumentManager.h"
#include "quarrow/report/documents/Document.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/form/Form.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

using Store = qel::diagram::report::DocumentManager;
using qel::diagram::report::Document;
using qel::diagram::report::Form;
using List = qel::gui::diagram::DocumentManager;

namespace {

// QVERIFY returns from this helper only: a failed load or save marks the running test as failed,
// but the caller still goes on with its next line.
void storeForm(const QString &name)
{
    Form::Handle form(new Form());
    QVERIFY(form->load(QStringLiteral("<form version=\"0.1\"><page/></form>")));
    QVERIFY(Store::getInstance()->save(form.get(), name));
}

// Reads the texts through the model and not from the store, in row order. With the default role it
// gives what the user sees, with NameRole the stored name, so a test can compare both against the
// same list.
QStringList rowTexts(const List &list, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int row = 0; row < list.model()->rowCount(); ++row)
        texts << list.model()->index(row, 0).data(role).toString();
    return texts;
}

// Finds an entry by its visible text and gives null if there is none. Most callers trigger the
// result directly, so they rely on the four entries that listFollowsTheStore checks.
QAction *menuAction(const List &list, const QString &text)
{
    for (QAction *action : list.contextMenu()->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

void selectRow(List &list, int row)
{
    list.setCurrentIndex(list.model()->index(row, 0));
}

/// Answers the next message box with the button and keeps its title and text.
void answerNextBox(QMessageBox::StandardButton button, QStringList *seen)
{
    // A message box blocks its caller in an event loop of its own, so the answer has to be queued
    // before the box opens; the zero timer then fires inside that loop. While no modal box is
    // active the function queues itself again, so arm it only where a box is sure to come, and
    // keep the list behind the pointer alive until then.
    QTimer::singleShot(0, [button, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return answerNextBox(button, seen); // not shown yet: look again
        *seen << box->windowTitle() + QLatin1Char('|') + box->text();
        // The title and text are taken before the click, because the click ends the box's loop and
        // its owner may then destroy it.
        box->button(button)->click();
    });
}

} // namespace

class TestDocumentManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Names handed to the store's viewer and editor openers, in the order of the calls. The
    // openers only record here, so no document window opens during the tests.
    QStringList m_Shown;
    QStringList m_Edited;

private slots:
    void initTestCase()
    {
        // The tests write and remove settings, so these go to a file in the temporary directory
        // and not to the user's own.
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        Store::setViewerOpener([this](const QString &name) { m_Shown << name; });
        Store::setEditorOpener([this](const QString &name) { m_Edited << name; });
    }

    void cleanupTestCase()
    {
        // The openers set in initTestCase capture this object, so they are taken out of the store
        // before the object goes away.
        Store::setViewerOpener({});
        Store::setEditorOpener({});
        Store::destroyInstance();
    }

    void init()
    {
        // Clearing the store can queue reports of the removals. They are delivered here, so that
        // none left from one test reaches the list the next one creates.
        Store::getInstance()->clear();
        QCoreApplication::sendPostedEvents();
        m_Shown.clear();
        m_Edited.clear();
        // Without the key each test starts from the default; deleteAsksFirst writes the value it
        // needs itself.
        qelSettings()->remove(QStringLiteral("settings/minorsecurityquestions"));
    }

    void listFollowsTheStore()
    {
        List list;
        QCOMPARE(list.model()->rowCount(), 0);
        // A right click beside any row shows no menu.
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list.viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list.viewport(), &event);
        QVERIFY(!list.contextMenu()->isVisible());

        storeForm(QStringLiteral("b"));
        storeForm(QStringLiteral("a"));
        // The forms are stored as "b" and then "a", but the rows come sorted by name. The
        // comparison is retried because the list may learn of a change only when the event loop
        // runs.
        QTRY_COMPARE(rowTexts(list), QStringList({"a", "b"}));
        QCOMPARE(rowTexts(list, List::NameRole), QStringList({"a", "b"}));
        // Pins the role's number: 266 is Qt::UserRole (256) plus 10. Code that uses the plain
        // number depends on it.
        QCOMPARE(List::NameRole, 266);
        QVERIFY(!list.model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(list.contextMenu()->actions().size(), 4);
        for (const char *text : {"Show", "Edit", "Rename", "Delete"})
            QVERIFY2(menuAction(list, QLatin1String(text)), text);

        // On a row the menu opens.
        const QRect first = list.visualRect(list.model()->index(0, 0));
        // visualRect gives viewport coordinates. The event needs the same point twice, local and
        // global, and is sent to the viewport, which receives the mouse-related events of an item
        // view.
        QContextMenuEvent onRow(QContextMenuEvent::Mouse, first.center(), list.viewport()->mapToGlobal(first.center()));
        QApplication::sendEvent(list.viewport(), &onRow);
        QTRY_VERIFY(list.contextMenu()->isVisible());
        list.contextMenu()->hide();
    }

    void doubleClickShowsAndEditEdits()
    {
        storeForm(QStringLiteral("report"));
        List list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        // Without a selection "Show" and "Edit" do nothing.
        menuAction(list, QStringLiteral("Show"))->trigger();
        menuAction(list, QStringLiteral("Edit"))->trigger();
        // Opening may be queued, so the event loop runs once before the lists are checked;
        // otherwise a late call would go unnoticed.
        QCoreApplication::processEvents();
        QVERIFY(m_Shown.isEmpty() && m_Edited.isEmpty());

        const QRect row = list.visualRect(list.model()->index(0, 0));
        // A double click is a click followed by the double-click event, as the platform sends it.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QTRY_COMPARE(m_Shown, QStringList("report"));
        QVERIFY(m_Edited.isEmpty());

        selectRow(list, 0);
        menuAction(list, QStringLiteral("Edit"))->trigger();
        QTRY_COMPARE(m_Edited, QStringList("report"));
        menuAction(list, QStringLiteral("Show"))->trigger();
        // Two entries by now: one from the double click and one from the menu. The count is
        // compared, since both carry the same name.
        QTRY_COMPARE(m_Shown.size(), 2);
    }

    // The renamed row is always "mine", the first of "mine" and "other". A free name moves it in
    // the sort order: "third" comes after "other", so the expected list starts with "other". A
    // taken name keeps both and warns, while the row's own name and an empty one change nothing
    // and stay silent.
    void renameInPlace_data()
    {
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("warned");
        QTest::newRow("free name") << "third" << QStringList({"other", "third"}) << false;
        QTest::newRow("taken name") << "other" << QStringList({"mine", "other"}) << true;
        QTest::newRow("own name") << "mine" << QStringList({"mine", "other"}) << false;
        QTest::newRow("empty") << "" << QStringList({"mine", "other"}) << false;
    }

    void renameInPlace()
    {
        QFETCH(QString, newName);
        QFETCH(QStringList, stored);
        QFETCH(bool, warned);
        storeForm(QStringLiteral("mine"));
        storeForm(QStringLiteral("other"));
        List list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_COMPARE(rowTexts(list), QStringList({"mine", "other"}));

        // "Rename" opens the row's editor; typing and Enter commits like a user does.
        selectRow(list, 0);
        menuAction(list, QStringLiteral("Rename"))->trigger();
        QLineEdit *editor = nullptr;
        // Item views create their editors as children of the viewport. The assignment is part of
        // the condition, so every retry searches again until the editor exists and is visible.
        QTRY_VERIFY((editor = list.viewport()->findChild<QLineEdit *>()) && editor->isVisible());
        QStringList boxes;
        // Armed before Enter is sent, because the warning may block inside that key event and
        // nothing after it would run until the box is answered.
        if (warned)
            answerNextBox(QMessageBox::Ok, &boxes);
        editor->selectAll();
        QTest::keyClicks(editor, newName);
        // keyClicks sends nothing for an empty string, so the old name would stay in the editor.
        // Backspace removes the selected text and makes the input really empty.
        if (newName.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);

        QTRY_COMPARE(Store::getInstance()->getNames(), stored);
        QTRY_COMPARE(rowTexts(list), stored);
        // The display text and the stored name are separate roles. Both must match the store after
        // a rename, and also after a refused one, where the typed text must not remain in the row.
        QCOMPARE(rowTexts(list, List::NameRole), stored);
        // The box is compared as title, bar and text, letter by letter, so this string has to
        // change together with the message the program shows.
        if (warned)
            QTRY_COMPARE(boxes, QStringList("Document rename|A document with that name already exists. Renameing was aborted."));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.size(), warned ? 1 : 0);
    }

    // The answer is kept as an int, because the button enum is cast on its way in and out of the
    // column. The 0 in the first row is never used, since no box is expected there.
    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("ask");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("no question") << false << 0 << QStringList("b");
        QTest::newRow("answered No") << true << int(QMessageBox::No) << QStringList({"a", "b"});
        QTest::newRow("answered Yes") << true << int(QMessageBox::Yes) << QStringList("b");
    }

    void deleteAsksFirst()
    {
        QFETCH(bool, ask);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        // With 1 deleting asks first, with 0 it removes the document at once.
        qelSettings()->setValue(QStringLiteral("settings/minorsecurityquestions"), ask ? 1 : 0);
        storeForm(QStringLiteral("a"));
        storeForm(QStringLiteral("b"));
        List list;
        QTRY_COMPARE(rowTexts(list), QStringList({"a", "b"}));
        selectRow(list, 0);

        QStringList boxes;
        if (ask)
            answerNextBox(QMessageBox::StandardButton(answer), &boxes);
        // Counts the rebuilds: every one clears the model.
        int rebuilds = 0;
        connect(list.model(), &QAbstractItemModel::modelReset, this, [&rebuilds] { ++rebuilds; });
        menuAction(list, QStringLiteral("Delete"))->trigger();
        // Compared without retrying: trigger returns only after the box is answered, and by then
        // both the store and the rows must be up to date.
        QCOMPARE(Store::getInstance()->getNames(), left);
        QCOMPARE(rowTexts(list), left);
        QCOMPARE(boxes.size(), ask ? 1 : 0);
        if (ask)
            QCOMPARE(boxes.first(), QStringLiteral("Delete document|Are you sure you want delete the selected document(s)?"));
        // The store's queued reports of the removal change nothing more.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // One name left means the deletion took place and the list was rebuilt exactly once, even
        // after the queued reports. With "No" both names are left and no rebuild may happen.
        QCOMPARE(rebuilds, left.size() == 1 ? 1 : 0);
    }

    void storeChecksWhatItOpens()
    {
        storeForm(QStringLiteral("form"));
        // This document is found by its name, but its type 7 has no editor. It therefore gets past
        // the lookup at which "missing" fails and reaches the check of the type.
        Store::getInstance()->addDocument(QStringLiteral("other kind"), new Document(QStringLiteral("other kind"), 7));
        testsupport::CapturedLog log;
        Store::getInstance()->show(QStringLiteral("missing"));
        Store::getInstance()->edit(QStringLiteral("other kind"));
        QCoreApplication::processEvents();
        QVERIFY(m_Shown.isEmpty() && m_Edited.isEmpty());
        QVERIFY(log.sink->contains(QStringLiteral("A document with name missing was not found.")));
        QVERIFY(log.sink->contains(QStringLiteral("No editor found for unknown document type.")));

        // From another thread the call returns at once; the window comes on this thread.
        QThread *openedOn = nullptr;
        // Replaces the recording opener by one that also notes the thread it runs on.
        Store::setEditorOpener([&](const QString &name) {
            m_Edited << name;
            openedOn = QThread::currentThread();
        });
        testsupport::runInThread([] {
            Store::getInstance()->edit(QStringLiteral("form"));
            Store::getInstance()->edit(QString()); // a new, empty document
        });
        // The retry runs this thread's event loop, which delivers the calls made in the other
        // thread. They must arrive in the order they were made: "form" first, then the empty name.
        QTRY_COMPARE(m_Edited, QStringList({"form", ""}));
        QCOMPARE(openedOn, QThread::currentThread());
        // The opener above refers to a local variable of this test, so the one from initTestCase
        // is put back before the function ends.
        Store::setEditorOpener([this](const QString &name) { m_Edited << name; });
    }
};

QTEST_MAIN(TestDocumentManager)
#include "tst_documentmanager.moc"
