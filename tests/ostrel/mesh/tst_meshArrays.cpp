// The mesh constructs the elements it appends by ranges side by side (the allocator leaves
// them to it): every new element must come out as a default one, whatever the count and
// however the array grew, the elements held before must survive a move, and the deferral
// must not outlive the mesh's own growth.

#include "ostrel/mesh/CMeshO.h"

#include <QtTest>

using qel::scene::CFaceO;
using qel::scene::CMeshO;
using qel::scene::CVertexO;
using qel::scene::Point3d;

class TestMeshArrays : public QObject
{
    Q_OBJECT

private slots:
    void appendedElementsAreDefault_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("one") << 0 << 1 << false;
        QTest::newRow("a few onto a few, the array moving") << 3 << 1000 << false;
        // Enough for several ranges, into fresh memory (zero, unlike a default element).
        QTest::newRow("many, reserved first") << 0 << 300000 << true;
        QTest::newRow("many onto many, the array moving") << 70000 << 300000 << false;
    }
    void appendedElementsAreDefault()
    {
        QFETCH(int, held);
        QFETCH(int, added);
        QFETCH(bool, reserved);
        CMeshO m;
        m.enableFFAdjacency();
        CVertexO *v = m.addVertices(std::size_t(held));
        for (int i = 0; i < held; ++i)
            v[i].P() = Point3d(i, 1, 2);
        for (int i = 0; i + 2 < held; i += 3)
            m.addFace(std::size_t(i), std::size_t(i + 1), std::size_t(i + 2));
        const std::size_t heldFaces = m.face.size();
        if (reserved) {
            m.reserveVertices(std::size_t(held + added));
            m.reserveFaces(heldFaces + std::size_t(added));
        }
        m.addVertices(std::size_t(added));
        m.addFaces(std::size_t(added));
        QCOMPARE(m.vn, held + added);
        QCOMPARE(m.fn, int(heldFaces) + added);
        for (int i = 0; i < held; ++i)
            QCOMPARE(m.vert[std::size_t(i)].cP(), Point3d(i, 1, 2));
        for (std::size_t i = 0; i < heldFaces; ++i)
            QCOMPARE(m.face[i].V(0), &m.vert[3 * i]);
        const CVertexO plain;
        for (std::size_t i = std::size_t(held); i < m.vert.size(); ++i) {
            const CVertexO &w = m.vert[i];
            if (w.VFi() != -1 || w.VFp() || w.Flags() != 0 || !(w.cP() == plain.cP()) || w.IMark() != 0 || w.owner())
                QFAIL(qPrintable(QStringLiteral("vertex %1 is not a default one").arg(i)));
        }
        for (std::size_t i = heldFaces; i < m.face.size(); ++i) {
            const CFaceO &f = m.face[i];
            if (f.container() != &m || f.V(0) || f.V(2) || f.Flags() != 0 || f.FFp(1) || f.FFi(1) != -1)
                QFAIL(qPrintable(QStringLiteral("face %1 is not a default one").arg(i)));
        }
    }

    void plainGrowthStillConstructs()
    {
        CMeshO m;
        m.addVertices(100000);
        m.addFaces(100000);
        // Growth outside the mesh's own functions gets std::vector's construction.
        m.vert.resize(m.vert.size() + 5);
        QCOMPARE(m.vert.back().VFi(), -1);
        m.face.emplace_back();
        QCOMPARE(m.face.back().V(1), static_cast<CVertexO *>(nullptr));
    }
};

QTEST_APPLESS_MAIN(TestMeshArrays)
#include "tst_meshArrays.moc"
