/*
 * Checks both directions between a scene and its tree widget: user actions on items become script
 * lines, and scene changes become item changes. The line runner only records and answers true, so
 * no handed-over line ever alters the scene; tests that need a changed scene change it directly or
 * fire the event themselves. Each test starts with a new scene in which B lies under A and C
 * stands beside them. Some tests work from another thread and expect the items to be up to date as
 * soon as that work returns.
 */
#include "tests/RunInThread.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/main/events/EventManager.h"
#include "ostrel/gui/PickLines.h"
#include "ostrel/gui/SceneTree.h"
#include "ostrel/scene/SceneEvents.h"

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QtTest>

#include <memory>

using qel::gui::SceneTree;
using qel::scene::Scene;
using qel::scene::SceneElement;
using scenetest::TestElement;
using Handle = SceneElement::Handle;

namespace {
/// The tree with its drag-and-drop handlers reachable: a synthetic drop sent through the
/// application never reaches them without a drag in progress.
class DropTree : public SceneTree
{
public:
    using SceneTree::SceneTree;
    using SceneTree::dragMoveEvent;
    using SceneTree::dropEvent;
};
} // namespace

/// The scene tree driven like a user would: the lines it hands over, and how its items
/// follow the scene.
class TestSceneTree : public QObject
{
    Q_OBJECT

    qel::util::VyrPointer<Scene> m_Scene;
    std::unique_ptr<DropTree> m_Tree;
    // Lines in the order the tree handed them over. Selecting items also adds lines, so tests
    // clear the list after preparing a selection and before the action they check.
    QStringList m_Lines;
    TestElement *m_A = nullptr;
    TestElement *m_B = nullptr;
    TestElement *m_C = nullptr;

    // Null for an element that has no item, which the tests use to check that something is left
    // out.
    QTreeWidgetItem *item(SceneElement *e) const { return m_Tree->itemOf(e); }

    /// Closes the warning box the tree is about to show.
    static void closeNextMessageBox(QString *text)
    {
        // Has to be called before the action that opens the box. That action blocks in the box's
        // own event loop, where this timer then fires, reads the text and closes the box so that
        // the action can return. Any other modal widget is closed too, but leaves the text empty.
        QTimer::singleShot(0, [text] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                if (auto *message = qobject_cast<QMessageBox *>(box))
                    *text = message->text();
                box->close();
            }
        });
    }

    // Drops on the middle of the target's row. The mime data is empty: what gets moved is decided
    // by the tree's selection, so callers select items first.
    void drop(QTreeWidgetItem *target)
    {
        const QPoint at = m_Tree->visualItemRect(target).center();
        QMimeData data;
        QDropEvent event(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        m_Tree->dropEvent(&event);
    }

private slots:
    void initTestCase()
    {
        qel::gui::picklines::setRunner([this](const QString &line) {
            m_Lines << line;
            return true;
        });
    }
    void cleanupTestCase() { qel::gui::picklines::setRunner(nullptr); }

    void init()
    {
        m_Scene = new Scene();
        m_A = new TestElement("A");
        m_B = new TestElement("B");
        m_C = new TestElement("C");
        for (TestElement *e : {m_A, m_B, m_C})
            m_Scene->addElement(e);
        // B is already in the scene and moves below A, which gives the tests one nested item.
        m_A->addChild(m_B);
        m_Tree = std::make_unique<DropTree>(m_Scene, nullptr);
        m_Tree->updateTree();
        m_Tree->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_Tree.get()));
        // Building and showing the tree may hand over lines of its own; each test starts counting
        // from none.
        m_Lines.clear();
    }
    void cleanup()
    {
        // The tree works on the scene, so it is destroyed before the scene reference is dropped.
        m_Tree.reset();
        m_Scene = nullptr;
    }

    void itemsMirrorTheFocusableVisibleTree()
    {
        auto *internal = new TestElement("Internal");
        internal->setInternal(true);
        auto *below = new TestElement("BelowInternal");
        auto *hidden = new TestElement("NotFocusable");
        hidden->setFocusable(false);
        m_Scene->addElement(internal);
        m_Scene->addElement(hidden);
        m_Scene->addElement(below);
        // The element below is focusable and not internal itself, so only its parent can be the
        // reason that it gets no item.
        internal->addChild(below);
        m_Tree->updateTree();
        QVERIFY(item(m_A) && item(m_B) && item(m_C));
        QCOMPARE(item(m_B)->parent(), item(m_A));
        QCOMPARE(item(m_A)->text(0), QStringLiteral("A"));
        QVERIFY2(!item(internal) && !item(below) && !item(hidden), "internal and unfocusable subtrees stay out");
    }

    void selectingItemsSelectsTheirElements()
    {
        item(m_A)->setSelected(true);
        item(m_C)->setSelected(true);
        // Each selection change hands over a line with the whole selection, so the last one names
        // both elements.
        QCOMPARE(m_Lines.last(), QStringLiteral("selectsceneelements([A,C])"));
        m_Tree->clearSelection();
        // An empty selection is sent as the bare command, without an empty list.
        QCOMPARE(m_Lines.last(), QStringLiteral("selectsceneelements"));
    }

    void renamingAnItemRenamesItsElementByName()
    {
        item(m_C)->setText(0, "Upper jaw");
        QCOMPARE(m_Lines, QStringList{"renamesceneelement(C,Upper jaw)"});
        QCOMPARE(item(m_C)->text(0), QStringLiteral("Upper jaw"));
        m_Lines.clear();
        // The recorded rename was not run, so the element is still called C although its item
        // reads "Upper jaw". Typing C again therefore matches the element's name and yields no
        // line.
        item(m_C)->setText(0, "C");
        QVERIFY2(m_Lines.isEmpty(), "the same name is no rename");
    }

    void refusedNamesRestoreTheItem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("full stop") << "C.1" << "Element can only contain alphanumeric signs, '_', '-' and spaces.";
        QTest::newRow("comma") << "C,D" << "Element can only contain alphanumeric signs, '_', '-' and spaces.";
        QTest::newRow("in use") << "A" << "A element with the given name does already exists.";
    }
    void refusedNamesRestoreTheItem()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QString shown;
        // Armed before the text changes, because setText() does not return until the warning is
        // closed.
        closeNextMessageBox(&shown);
        item(m_C)->setText(0, name);
        QCOMPARE(shown, message);
        QVERIFY(m_Lines.isEmpty());
        QCOMPARE(item(m_C)->text(0), QStringLiteral("C"));
    }

    void renameEventsUpdateTheItemFromAnyThread()
    {
        // The item is expected to follow the event, fired here from another thread with the
        // renamed element as its data.
        m_C->setName("Lower jaw");
        testsupport::runInThread([this] {
            qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_RENAMED, m_C);
        });
        QCOMPARE(item(m_C)->text(0), QStringLiteral("Lower jaw"));
    }

    void droppingItemsOnAnElementMakesThemItsChildren()
    {
        item(m_B)->setSelected(true);
        item(m_C)->setSelected(true);
        m_Lines.clear();
        drop(item(m_A));
        // B is a child of A already and is still listed; the line carries the selection as it is.
        QCOMPARE(m_Lines, QStringList{"addchild(A,[B,C])"});
    }

    void anElementIsNeverDroppedIntoItsOwnSubtree()
    {
        item(m_A)->setSelected(true);
        m_Tree->setCurrentItem(item(m_A));
        QMimeData data;
        QDragMoveEvent move(m_Tree->visualItemRect(item(m_B)).center(), Qt::MoveAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
        m_Tree->dragMoveEvent(&move);
        QVERIFY2(!move.isAccepted(), "moving onto an own descendant is refused");
        m_Lines.clear();
        // A is selected and B lies below it, so nothing is left to move and no line may be handed
        // over.
        drop(item(m_B));
        QVERIFY2(m_Lines.isEmpty(), qPrintable(m_Lines.join(';')));
        // A stays selected next to C. The drop on B leaves out A, which contains the target, and
        // still moves C.
        item(m_C)->setSelected(true);
        m_Lines.clear();
        drop(item(m_B));
        QCOMPARE(m_Lines, QStringList{"addchild(B,[C])"});
    }

    void namesWithSeparatorsAreQuotedInEveryLine()
    {
        // Set on the element directly, since an item refuses a name with a comma. Unquoted, the
        // comma would split the name into two list entries.
        m_C->setName("C, the other");
        m_Tree->updateTree();
        item(m_C)->setSelected(true);
        QCOMPARE(m_Lines.last(), QStringLiteral("selectsceneelements([\"C, the other\"])"));
        m_Lines.clear();
        drop(item(m_A));
        QCOMPARE(m_Lines, QStringList{"addchild(A,[\"C, the other\"])"});
    }

    void sceneChangesPatchTheItems()
    {
        auto *d = new TestElement("D");
        m_Scene->addElement(d);
        // No updateTree() here: adding the element must be enough to give it an item.
        QVERIFY(item(d) != nullptr);
        // Keeps the element alive after its removal, so that its pointer can still be looked up in
        // the tree.
        const Handle keep(m_C);
        m_Scene->removeElement(m_C);
        QVERIFY(item(m_C) == nullptr);
        // A reparent announced without its new parent rebuilds the whole tree.
        m_Scene->getRootNode()->addChild(m_B);
        qel::main::EventManager::getInstance()->fireEvent(qel::events::scene::SCENE_ELEMENTS_REPARENTED);
        QCOMPARE(item(m_B)->parent(), item(m_Scene->getRootNode().get()));
    }

    void addedElementsFromACommandThreadGetTheirItemOnTheGuiThread()
    {
        TestElement *e = nullptr;
        testsupport::runInThread([&] {
            e = new TestElement("FromThread");
            m_Scene->addElement(e);
        });
        // Checked without polling: the item must exist by the time the thread's work has returned.
        QVERIFY(item(e) != nullptr);
        QCOMPARE(item(e)->treeWidget(), m_Tree.get());
    }
};

QTEST_MAIN(TestSceneTree)
#include "tst_scenetree.moc"
