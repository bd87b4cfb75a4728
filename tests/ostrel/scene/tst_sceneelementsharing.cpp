// An element shared by threads: loads and clears change a child list while other threads
// search it, and a move on a command thread writes an element's matrices while a
// detection pass reads them.
#include "tests/ostrel/SceneTestSupport.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace scenetest;

namespace {
const int Rounds = 20000;
} // namespace

class TstSceneElementSharing : public QObject
{
    Q_OBJECT

private slots:
    void childListSearchedWhileChanged();
    void matricesReadWhileMoved();
};

void TstSceneElementSharing::childListSearchedWhileChanged()
{
    Handle parent(new TestElement(QStringLiteral("P")));
    Handle kept(new TestElement(QStringLiteral("K"), QStringLiteral("Kept")));
    parent->addChild(kept, true);
    std::atomic<bool> done{false};
    // The second thread adds and removes one child per round while this thread searches the same
    // list. "K" stays in the list throughout, so every search for it has to succeed.
    std::thread changer([&] {
        for (int i = 0; i < Rounds; ++i) {
            Handle child(new TestElement(QStringLiteral("C"), QStringLiteral("Changing")));
            parent->addChild(child, true);
            // In rounds 0, 3, 6 and so on the new child moves to the front, so "K" also changes
            // its position under the searching thread.
            if (i % 3 == 0)
                parent->reorderChilds(SceneElement::HandleList{child});
            parent->removeChild(child);
        }
        done = true;
    });
    int searches = 0;
    // Failures are gathered here because QVERIFY returns from the function, and leaving it with an
    // unjoined std::thread ends the program.
    bool keptAlwaysFound = true;
    while (!done) {
        keptAlwaysFound = keptAlwaysFound && parent->findAllChildsOfType(QStringLiteral("Kept"), true).size() == 1;
        keptAlwaysFound = keptAlwaysFound && parent->hasAsChild(kept, true);
        keptAlwaysFound = keptAlwaysFound && parent->findChildWithName(QStringLiteral("K"), true) == kept;
        // The result is ignored, since the child may or may not be present at this moment.
        parent->findFirstChildOfType(QStringLiteral("Changing"), true);
        ++searches;
    }
    changer.join();
    QVERIFY(keptAlwaysFound);
    // Guards against a run in which the changer finished before the first search and nothing was
    // tested.
    QVERIFY(searches > 0);
    QVERIFY(parent->findAllChildsOfType(QStringLiteral("Changing"), true).empty());
    parent->clearChilds();
}

void TstSceneElementSharing::matricesReadWhileMoved()
{
    Handle element(new TestElement(QStringLiteral("E")));
    // The two placements differ in x, y and z, so a mixture such as (1, -5, -6) equals neither and
    // is counted as torn.
    const SceneElement::Matrix a = translation(1, 2, 3);
    const SceneElement::Matrix b = translation(-4, -5, -6);
    // Set before the thread starts, so that a read ahead of the first move already finds one of
    // the two.
    element->setTransformMatrix(a);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int i = 0; i < Rounds; ++i)
            element->setTransformMatrix(i % 2 ? a : b);
        done = true;
    });
    int torn = 0;
    while (!done) {
        const SceneElement::Matrix read = element->getCompleteTransformMatrix();
        if (!fuzzyEqual(read, a) && !fuzzyEqual(read, b))
            ++torn;
    }
    mover.join();
    // Every read sees one whole placement, never half of each.
    QCOMPARE(torn, 0);
}

QTEST_GUILESS_MAIN(TstSceneElementSharing)
#include "tst_sceneelementsharing.moc"
