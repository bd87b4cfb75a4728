/*
 * Checks that a gradient maps values to colours, edits its stops and survives streaming. One
 * fixture of three stops feeds the colour lookups, the round trip and the damaged streams, so
 * changing its stops or range shifts the expected values there. Damaged input must both fail the
 * stream and leave the target as it was.
 */
#include "kernel/util/ColorGradient.h"

#include <QtTest>

#include <QDataStream>

using qel::util::ColorGradient;

namespace {
// Red at 0, green at 0.5, blue (half transparent) at 1; range 10 to 20.
ColorGradient threeStops()
{
    ColorGradient g;
    // Stops go in out of order, so the expected colours hold only if lookup goes by position, not
    // by insertion.
    g.addStop(1.0, QColor(0, 0, 255, 127));
    g.addStop(0.0, QColor(255, 0, 0));
    g.addStop(0.5, QColor(0, 255, 0));
    g.setInterpolationRange(10.0, 20.0);
    return g;
}
} // namespace

class TestColorGradient : public QObject
{
    Q_OBJECT
private slots:
    void colorOfValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("minimum") << 10.0 << QColor(255, 0, 0);
        QTest::newRow("below the range") << -5.0 << QColor(255, 0, 0);
        // 12.5 lies at 0.25 of the range 10 to 20, halfway from red to green: 127.5 per channel,
        // expected as 128.
        QTest::newRow("quarter, between first stops") << 12.5 << QColor(128, 128, 0);
        QTest::newRow("on the middle stop") << 15.0 << QColor(0, 255, 0);
        // Position 0.75 is halfway from green to blue, and alpha blends likewise: (255 + 127) / 2
        // = 191.
        QTest::newRow("three quarters, alpha too") << 17.5 << QColor(0, 128, 128, 191);
        QTest::newRow("maximum") << 20.0 << QColor(0, 0, 255, 127);
        QTest::newRow("above the range") << 1e9 << QColor(0, 0, 255, 127);
        // NaN fails every ordered comparison, so what clamping makes of it depends on how it is
        // written; this row pins the first colour.
        QTest::newRow("not a number") << qQNaN() << QColor(255, 0, 0);
    }
    void colorOfValue()
    {
        QFETCH(double, value);
        QFETCH(QColor, expected);
        QCOMPARE(threeStops().getColor(value), expected);
    }

    void edgeCases()
    {
        ColorGradient empty;
        QVERIFY(!empty.getColor(0.5).isValid());

        ColorGradient g = threeStops();
        // Scaling by a zero width would divide 0 by 0.
        g.setInterpolationRange(3.0, 3.0); // empty range: the first colour
        QCOMPARE(g.getColor(3.0), QColor(255, 0, 0));

        ColorGradient single;
        single.addStop(0.4, Qt::white);
        QCOMPARE(single.getColorAt(0.0), QColor(Qt::white));
        QCOMPARE(single.getColorAt(1.0), QColor(Qt::white));
    }

    void stopsReplaceAndIgnoreBadPositions()
    {
        ColorGradient g;
        g.addStop(0.0, QColor::fromHsv(134, 170, 255, 255));
        g.addStop(1.0, QColor::fromHsv(0, 150, 255, 255));
        g.addStop(0.0, Qt::black); // replaces
        g.addStop(1.5, Qt::red);   // ignored
        g.addStop(-0.1, Qt::red);  // ignored
        g.addStop(qQNaN(), Qt::red);
        QCOMPARE(g.getStops().size(), 2);
        QCOMPARE(g.getStopColor(0.0), QColor(Qt::black));
        QCOMPARE(g.getStopColor(1.0), QColor::fromHsv(0, 150, 255, 255));
        // Looks up an exact stop and does not interpolate: 0.5 lies between two stops yet yields
        // an invalid colour.
        QVERIFY(!g.getStopColor(0.5).isValid());
        g.removeStop(0.0);
        QVERIFY(!g.hasStop(0.0));
    }

    void streamRoundTrip()
    {
        const ColorGradient original = threeStops();
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << original << qint32(77); // what follows must still be readable
        }
        QDataStream in(bytes);
        ColorGradient read;
        qint32 after = 0;
        in >> read >> after;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(read == original);
        QCOMPARE(after, 77);
    }

    void damagedStreamLeavesGradientAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray good;
        {
            QDataStream out(&good, QIODevice::WriteOnly);
            out << threeStops();
        }
        QTest::newRow("truncated") << good.left(good.size() - 3);
        QTest::newRow("empty") << QByteArray();
        QByteArray badVersion = good;
        badVersion[0] = char(99);
        QTest::newRow("unknown version") << badVersion;
        QByteArray hugeCount;
        {
            QDataStream out(&hugeCount, QIODevice::WriteOnly);
            // Version byte, range and stop count, with no stops following. A reader that reserved
            // room by this count would ask for over four billion entries.
            out << quint8(1) << 0.0 << 1.0 << quint32(0xFFFFFFF0u);
        }
        QTest::newRow("absurd stop count") << hugeCount;
        QByteArray badPosition;
        {
            QDataStream out(&badPosition, QIODevice::WriteOnly);
            out << quint8(1) << 0.0 << 1.0 << quint32(1) << 7.0 << QColor(Qt::red);
        }
        QTest::newRow("position outside 0..1") << badPosition;
        // A colour whose spec byte names no colour model QColor has.
        QByteArray badSpec;
        {
            QDataStream out(&badSpec, QIODevice::WriteOnly);
            // Laid out as QDataStream stores a QColor, a spec byte and five 16-bit fields, so the
            // bytes do not run out and only the spec is wrong.
            out << quint8(1) << 0.0 << 1.0 << quint32(1) << 0.5 << qint8(77) << quint16(0xffff)
                << quint16(1) << quint16(2) << quint16(3) << quint16(0);
        }
        QTest::newRow("colour of an unknown spec") << badSpec;
    }
    void damagedStreamLeavesGradientAlone()
    {
        QFETCH(QByteArray, bytes);
        ColorGradient target;
        // A stop held beforehand makes a cleared or half-filled target differ from the copy.
        target.addStop(0.25, Qt::yellow);
        const ColorGradient before = target;
        QDataStream in(bytes);
        in >> target;
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(target == before);
    }
};

QTEST_GUILESS_MAIN(TestColorGradient)
#include "tst_colorgradient.moc"
