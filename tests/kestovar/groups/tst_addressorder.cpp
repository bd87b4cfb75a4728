#include "kestovar/groups/AddressOrder.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <vector>

using qel::collision::sortUniqueByAddress;

namespace {

/// An element of an odd size, as a mesh's faces and vertices are not powers of two.
struct Element
{
    char bytes[24];
};

enum class Layout { Dense, Sparse, TwoArrays, Single, Empty };

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestAddressOrder : public QObject
{
    Q_OBJECT
private slots:
    void sameAsSortAndUnique_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<int>("count");
        // Faces around a step's contact vertices: each met several times, close together
        // (the bitmap), and a handful spread over a large mesh (sorted).
        QTest::newRow("dense repeats") << Layout::Dense << 6000;
        QTest::newRow("few far apart") << Layout::Sparse << 8;
        QTest::newRow("two arrays") << Layout::TwoArrays << 3000;
        QTest::newRow("one pointer") << Layout::Single << 1;
        QTest::newRow("none") << Layout::Empty << 0;
    }

    void sameAsSortAndUnique()
    {
        QFETCH(Layout, layout);
        QFETCH(int, count);
        std::vector<Element> mesh(200000), other(5000);
        std::mt19937 random(7);
        std::vector<const Element *> pointers;
        for (int i = 0; i < count; ++i) {
            switch (layout) {
            case Layout::Dense:
                // Every corner of a patch of about a thousand, in no order.
                pointers.push_back(&mesh[5000 + random() % 1000]);
                break;
            case Layout::Sparse:
                pointers.push_back(&mesh[random() % mesh.size()]);
                break;
            case Layout::TwoArrays:
                pointers.push_back(i % 2 ? &mesh[random() % 500] : &other[random() % 500]);
                break;
            case Layout::Single:
            case Layout::Empty:
                pointers.push_back(&mesh[17]);
                break;
            }
        }
        std::vector<const Element *> expected = pointers;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        sortUniqueByAddress(pointers);
        QCOMPARE(pointers.size(), expected.size());
        QVERIFY(pointers == expected);
    }
};

QTEST_APPLESS_MAIN(TestAddressOrder)
#include "tst_addressorder.moc"
