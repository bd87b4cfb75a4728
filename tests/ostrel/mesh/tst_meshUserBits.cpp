/*
 * Checks the flag words of mesh vertices and faces: lending out spare bits, copying flags with a
 * mesh, and setting them from several threads. The lent bits are counted per thread and outlive a
 * test, so the tests on the main thread hand back what they take. A bit left out would shift the
 * 1024 that the next test expects.
 */
#include "ostrel/mesh/CMeshO.h"

#include <QtTest>

#include <thread>

using namespace qel::scene;

class TestMeshUserBits : public QObject
{
    Q_OBJECT

private slots:
    void bitsAreLentAndReturnedInReverseOrder();
    void eachThreadHasItsOwnBits();
    void vertexAndFaceBitsAreIndependent();
    void flagsSurviveCopies();
    void concurrentMarksClaimEachVertexOnce();
};

void TestMeshUserBits::bitsAreLentAndReturnedInReverseOrder()
{
    const int first = CVertexO::NewBitFlag();
    const int second = CVertexO::NewBitFlag();
    QCOMPARE(first, 1024);
    QCOMPARE(second, 2048);
    // Refused because 2048 was lent later and is still out; the refusal must leave the last bit
    // unchanged.
    QVERIFY(!CVertexO::DeleteBitFlag(first));
    QCOMPARE(CVertexO::LastBitFlag(), 2048);
    QVERIFY(CVertexO::DeleteBitFlag(second));
    QVERIFY(CVertexO::DeleteBitFlag(first));
    QCOMPARE(CVertexO::NewBitFlag(), 1024);
    QVERIFY(CVertexO::DeleteBitFlag(1024));
    // The base itself is not a lent bit.
    QVERIFY(!CVertexO::DeleteBitFlag(512));
    // With nothing lent the last bit reads 512, and each loan doubles it: 1024, then 2048.
    QCOMPARE(CVertexO::LastBitFlag(), 512);
}

void TestMeshUserBits::eachThreadHasItsOwnBits()
{
    const int mine = CVertexO::NewBitFlag();
    int others[2] = {0, 0};
    // This thread still holds 1024, so a shared counter would give the workers 2048 or more.
    std::thread a([&] { others[0] = CVertexO::NewBitFlag(); });
    std::thread b([&] { others[1] = CVertexO::NewBitFlag(); });
    a.join();
    b.join();
    QCOMPARE(mine, 1024);
    QCOMPARE(others[0], 1024);
    QCOMPARE(others[1], 1024);
    QVERIFY(CVertexO::DeleteBitFlag(mine));
}

void TestMeshUserBits::vertexAndFaceBitsAreIndependent()
{
    // One counter for both types would make the second call return 2048.
    QCOMPARE(CFaceO::NewBitFlag(), 1024);
    QCOMPARE(CVertexO::NewBitFlag(), 1024);
    QVERIFY(CFaceO::DeleteBitFlag(1024));
    QVERIFY(CVertexO::DeleteBitFlag(1024));
}

void TestMeshUserBits::flagsSurviveCopies()
{
    CMeshO m;
    m.addVertices(3);
    m.addFace(0, 1, 2);
    m.vert[1].SetUserBit(1024);
    m.vert[1].SetB();
    m.face[0].SetFaceSelected();
    m.face[0].SetB(2);
    const CMeshO copy(m);
    QCOMPARE(copy.vert[1].Flags(), 1024u | CVertexO::BORDER);
    QCOMPARE(copy.face[0].Flags(), std::uint32_t(CFaceO::FACESELECTION | CFaceO::BORDER2));
    // Cleared only after copying, to show that the copy keeps its own flags.
    m.vert[1].ClearUserBit(1024);
    QVERIFY(copy.vert[1].IsUserBit(1024));
}

void TestMeshUserBits::concurrentMarksClaimEachVertexOnce()
{
    // Worker threads mark vertices as handled with the selection bit; each vertex must
    // be claimed by exactly one of them, whatever the interleaving.
    CMeshO m;
    m.addVertices(20000);
    std::vector<int> claimed(4, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // The index is captured by value because the loop changes it; each worker counts in its
        // own slot.
        workers.emplace_back([&m, &claimed, w] {
            for (CVertexO &v : m.vert)
                if (!v.testAndSetFlag(CVertexO::SELECTED))
                    ++claimed[std::size_t(w)];
        });
    }
    for (std::thread &t : workers)
        t.join();
    // A vertex claimed twice would push the sum above 20000; the share per worker depends on
    // scheduling.
    QCOMPARE(claimed[0] + claimed[1] + claimed[2] + claimed[3], 20000);
    for (const CVertexO &v : m.vert)
        QVERIFY(v.IsS());
}

QTEST_GUILESS_MAIN(TestMeshUserBits)
#include "tst_meshUserBits.moc"
