/*
 * Checks the binary readers and writers of the four collision entry kinds: models, comments,
 * overlays and general settings. Sample records are written and read back, once per layout version
 * where a kind has several. Damaged input is made by overwriting a few bytes of a good entry at
 * computed offsets, or by cutting it short, and the reader must then return false, name the
 * problem and leave the caller's record untouched. The offset helpers follow the written layout
 * field by field, so a change of the layout or of the sample strings has to be carried over to
 * them.
 */
#include "kestovar/io/CollisionEntries.h"

#include <QDataStream>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace qel::collision::entries;

namespace {

// The mesh sizes given to the reader as limits: valid face indices are 0 to 49, valid vertex
// indices 0 to 29. The samples use 49 and 29, so the last valid index is covered as well.
constexpr qint64 Faces = 50;
constexpr qint64 Vertices = 30;

GroupRecord record(qint32 t, qint32 index, std::vector<qint32> faces, std::vector<qint32> precursors)
{
    GroupRecord g;
    g.timeStep = t;
    g.name = QStringLiteral("Gruppe %1 \u00e4").arg(index);
    // An even index gives a null comment, which QDataStream writes as a length field with no
    // characters after it; afterStrings counts on that.
    g.comment = index % 2 ? QStringLiteral("cusp contact") : QString();
    g.color = QColor::fromRgb(10 * index, 200, 255 - index);
    // The two flags differ between the samples, so mixing them up would show: group 0 is only
    // right aligned, group 1 only inverted, group 2 neither.
    g.normalInverted = index % 2 == 1;
    g.rightAligned = index % 3 == 0;
    g.index = index;
    g.faces = std::move(faces);
    g.precursors = std::move(precursors);
    // Distances that only survive as exact bits: a subnormal, a negative zero, a third.
    g.distances = {{0, 1.0 / 3.0}, {7, std::numeric_limits<double>::denorm_min()}, {29, -0.0}};
    return g;
}

/// Three steps: two groups, one continuing both, none.
ModelEntry sample(qint32 version)
{
    ModelEntry e;
    e.version = version;
    // The opposite of the default, so a reader that skips the flag is noticed from version 3 on.
    e.visible = false;
    // The last argument lists precursors by group index, not by position within a step: group 2 in
    // step 1 continues groups 0 and 1 of step 0. The empty last step makes sure that a step
    // without groups is still counted.
    e.steps = {{record(0, 0, {1, 2, 3}, {}), record(0, 1, {40, 49}, {})}, {record(1, 2, {1, 2, 40}, {0, 1})}, {}};
    return e;
}

bool sameBits(double a, double b)
{
    // Comparing the bytes tells -0.0 from 0.0, which == treats as equal, and allows no rounding,
    // unlike QCOMPARE on doubles.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// The entry as a reader of its version sees it: what the layout does not hold takes
/// its default.
void compare(const ModelEntry &read, const ModelEntry &written)
{
    // The flags and distances came in with different versions: normalInverted with 1, rightAligned
    // with 2, visible with 3, the distances with 5. An entry of version 2, for example, comes back
    // visible and without distances, but with both group flags.
    const qint32 v = written.version;
    QCOMPARE(read.version, v);
    QCOMPARE(read.visible, v >= 3 ? written.visible : true);
    // The sizes are checked before the loops index into both sides; a failed check returns from
    // here.
    QCOMPARE(read.steps.size(), written.steps.size());
    for (size_t t = 0; t < written.steps.size(); ++t) {
        QCOMPARE(read.steps[t].size(), written.steps[t].size());
        for (size_t i = 0; i < written.steps[t].size(); ++i) {
            const GroupRecord &a = read.steps[t][i], &b = written.steps[t][i];
            QCOMPARE(a.timeStep, b.timeStep);
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.comment, b.comment);
            QCOMPARE(a.color, b.color);
            QCOMPARE(a.normalInverted, v >= 1 && b.normalInverted);
            QCOMPARE(a.rightAligned, v >= 2 && b.rightAligned);
            QCOMPARE(a.index, b.index);
            QCOMPARE(a.faces, b.faces);
            QCOMPARE(a.precursors, b.precursors);
            QCOMPARE(a.distances.size(), v >= 5 ? b.distances.size() : size_t(0));
            // Runs over what was read, so nothing is compared for versions below 5, where the list
            // is empty.
            for (size_t d = 0; d < a.distances.size(); ++d) {
                QCOMPARE(a.distances[d].first, b.distances[d].first);
                QVERIFY(sameBits(a.distances[d].second, b.distances[d].second));
            }
        }
    }
}

GeneralEntry general()
{
    GeneralEntry g;
    g.alpha = 0.55;
    g.gradientSteps = 12;
    g.showDistanceField = true;
    g.collisionDistance = 0.2;
    g.gradient.addStop(0.0, Qt::blue);
    g.gradient.addStop(1.0, Qt::red);
    g.gradient.setInterpolationRange(-0.1, 0.3);
    g.entryNames = {{QStringLiteral("Lower jaw"), QStringLiteral("abc-0.qelcollision")}};
    return g;
}

/// Big-endian bytes of values, for hand-made entries.
template <typename... T> QByteArray bytesOf(T... values)
{
    // The type of each argument decides how many bytes it takes, which is why callers cast:
    // qint32(5) gives four bytes, qint8(1) one and a double eight. The braced list makes the
    // values go out from left to right.
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(12);
    (void)std::initializer_list<int>{((s << values), 0)...};
    return bytes;
}

QByteArray patched(QByteArray bytes, int at, const QByteArray &with)
{
    // As many bytes are replaced as are put in, so the entry keeps its length and the offsets
    // behind the patch stay valid.
    bytes.replace(at, with.size(), with);
    return bytes;
}

/// Byte offsets in the version-5 sample: header (magic, version, visible, T) 13 bytes,
/// then G of step 0 and the first record.
int firstRecord()
{
    // 13 bytes of header and 4 for the group count of step 0, so the first record starts at byte
    // 17.
    return 4 + 4 + 1 + 4 + 4;
}
int afterStrings(const GroupRecord &g)
{
    // Skips the time step, then a length field and two bytes per character for each string. For
    // group 0 the name has 10 characters and the comment is null: 17 + 4 + 4 + 20 + 4 = 49, where
    // the colour begins.
    return firstRecord() + 4 + 4 + g.name.size() * 2 + 4 + (g.comment.isNull() ? 0 : g.comment.size() * 2);
}

} // namespace

class TestCollisionEntries : public QObject
{
    Q_OBJECT
private slots:
    void modelEntryRoundTrip_data()
    {
        QTest::addColumn<int>("version");
        for (int v = 0; v <= 5; ++v)
            QTest::addRow("version %d", v) << v;
    }
    void modelEntryRoundTrip()
    {
        QFETCH(int, version);
        const ModelEntry written = sample(version);
        ModelEntry read;
        QString error;
        QVERIFY2(readModelEntry(writeModelEntry(written), Faces, Vertices, &read, &error), qPrintable(error));
        compare(read, written);
    }

    void laterVersionsReadAsTheCurrentLayout()
    {
        ModelEntry written = sample(5);
        // Only the number is raised; the reader keeps the 9 and still finds the distances, so a
        // higher version is not refused.
        written.version = 9;
        ModelEntry read;
        QVERIFY(readModelEntry(writeModelEntry(written), Faces, Vertices, &read, nullptr));
        QCOMPARE(read.version, 9);
        QCOMPARE(read.steps[0][0].distances.size(), size_t(3));
    }

    void emptyModelEntry()
    {
        ModelEntry written;
        const QByteArray bytes = writeModelEntry(written);
        // Pins the layout itself and not just the round trip: magic, version 5, the visible flag
        // and a step count of zero.
        QCOMPARE(bytes, bytesOf(ModelMagic, qint32(5), qint8(1), qint32(0)));
        ModelEntry read;
        // Steps already in the record must be replaced, not added to. Mesh sizes of 0 are fine
        // here because no index is read.
        read.steps.resize(3);
        QVERIFY(readModelEntry(bytes, 0, 0, &read, nullptr));
        QVERIFY(read.steps.empty());
    }

    void otherEntriesRoundTrip()
    {
        // The key 4000000000 is above 2147483647, so it survives only if step numbers stay
        // unsigned. The comment for step 7 is a null string.
        const CommentEntry comments{{0, QStringLiteral("first contact")}, {7, QString()}, {4000000000u, QStringLiteral("x")}};
        CommentEntry readComments;
        QVERIFY(readCommentEntry(writeCommentEntry(comments), &readComments, nullptr));
        QCOMPARE(readComments, comments);

        // The second model has no colours at all and must still come back as an entry of its own.
        const OverlayEntry overlays{{QStringLiteral("lower"), {Qt::red, QColor(1, 2, 3, 4)}}, {QStringLiteral("upper"), {}}};
        OverlayEntry readOverlays;
        QVERIFY(readOverlayEntry(writeOverlayEntry(overlays), &readOverlays, nullptr));
        QCOMPARE(readOverlays.size(), size_t(2));
        QCOMPARE(readOverlays[0].element, QStringLiteral("lower"));
        QCOMPARE(readOverlays[0].colors, overlays[0].colors);
        QVERIFY(readOverlays[1].colors.empty());

        // Version 1 holds no entry names, so the one name in the sample is expected back only for
        // version 2.
        for (qint32 version : {1, 2}) {
            GeneralEntry written = general();
            written.version = version;
            GeneralEntry read;
            QVERIFY(readGeneralEntry(writeGeneralEntry(written), &read, nullptr));
            QCOMPARE(read.version, version);
            QVERIFY(sameBits(read.alpha, 0.55) && sameBits(read.collisionDistance, 0.2));
            QCOMPARE(read.gradientSteps, 12);
            QVERIFY(read.showDistanceField);
            QVERIFY(read.gradient == written.gradient);
            QCOMPARE(read.entryNames.size(), version == 2 ? size_t(1) : size_t(0));
        }
    }

    void unknownGeneralVersionIsToldApart()
    {
        GeneralEntry written = general();
        written.version = 3;
        GeneralEntry read;
        bool unknown = false;
        // An unknown version has its own flag, so that a caller can tell it from damaged data;
        // both return false.
        QVERIFY(!readGeneralEntry(writeGeneralEntry(written), &read, nullptr, &unknown));
        QVERIFY(unknown);
        // Ten bytes hold the version and only six of the eight bytes of alpha. The flag is still
        // true from the call before, so the reader has to clear it itself.
        QVERIFY(!readGeneralEntry(writeGeneralEntry(general()).left(10), &read, nullptr, &unknown));
        QVERIFY(!unknown);
    }

    /// Cut anywhere, every entry kind is refused (the counts at the start fix the size).
    void everyTruncationIsRefused()
    {
        const QByteArray model = writeModelEntry(sample(5));
        const QByteArray comments = writeCommentEntry({{1, QStringLiteral("ab")}, {2, QStringLiteral("c")}});
        const QByteArray overlays = writeOverlayEntry({{QStringLiteral("m"), {Qt::red, Qt::green}}});
        const QByteArray generalBytes = writeGeneralEntry(general());
        // Runs from the empty array up to one byte less than the whole entry; the complete entry
        // is left out because it is valid.
        for (int n = 0; n < model.size(); ++n) {
            ModelEntry e;
            QVERIFY2(!readModelEntry(model.left(n), Faces, Vertices, &e, nullptr), qPrintable(QString::number(n)));
        }
        for (int n = 0; n < comments.size(); ++n) {
            CommentEntry e;
            QVERIFY(!readCommentEntry(comments.left(n), &e, nullptr));
        }
        for (int n = 0; n < overlays.size(); ++n) {
            OverlayEntry e;
            QVERIFY(!readOverlayEntry(overlays.left(n), &e, nullptr));
        }
        for (int n = 0; n < generalBytes.size(); ++n) {
            GeneralEntry e;
            QVERIFY(!readGeneralEntry(generalBytes.left(n), &e, nullptr));
        }
    }

    void brokenModelEntries_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const ModelEntry e = sample(5);
        const QByteArray good = writeModelEntry(e);
        const GroupRecord &g = e.steps[0][0];
        // Offsets inside the first group record of step 0.
        const int flags = afterStrings(g) + 11;
        // A QColor takes 11 bytes in the stream, one for its kind and five 16-bit values, which
        // puts the flags at 49 + 11 = 60. Eight bytes of flags and four of group index follow, so
        // the face count is at 72.
        const int faceCount = flags + 4 + 4 + 4;
        // Three faces of four bytes follow their count: 72 + 4 + 12 = 88.
        const int distanceCount = faceCount + 4 + 4 * int(g.faces.size());
        // Past the count and the first vertex index, at byte 96.
        const int distance = distanceCount + 4 + 4;
        // Each distance takes 12 bytes, four for the vertex index and eight for the double: 88 + 4
        // + 36 = 128.
        const int precursorCount = distanceCount + 4 + 12 * int(g.distances.size());

        // Byte 9 holds the number of steps, after magic, version and visible flag; byte 13 holds
        // the group count of step 0.
        QTest::newRow("negative steps") << patched(good, 9, bytesOf(qint32(-1))) << "negative number of time steps";
        QTest::newRow("steps beyond the data") << patched(good, 9, bytesOf(qint32(0x7fffffff)))
                                               << "number of time steps 2147483647 is more than the entry holds";
        QTest::newRow("negative groups") << patched(good, 13, bytesOf(qint32(-5))) << "negative group count -5";
        QTest::newRow("groups beyond the data") << patched(good, 13, bytesOf(qint32(1000))) << "group count 1000";
        // String lengths are given in bytes and a character takes two, so 3 cannot be a valid
        // length.
        QTest::newRow("odd string length") << patched(good, firstRecord() + 4, bytesOf(quint32(3))) << "group name";
        QTest::newRow("unknown colour kind") << patched(good, afterStrings(g), bytesOf(qint8(9))) << "unknown colour kind 9";
        QTest::newRow("negative group index") << patched(good, flags + 8, bytesOf(qint32(-2))) << "negative group index -2";
        QTest::newRow("faces beyond the data") << patched(good, faceCount, bytesOf(qint32(1 << 28))) << "face count";
        QTest::newRow("negative face count") << patched(good, faceCount, bytesOf(qint32(-1))) << "negative face count";
        // Face 50 is the first index past a mesh of 50 faces, which catches a limit that is off by
        // one.
        QTest::newRow("face outside the mesh") << patched(good, faceCount + 4, bytesOf(qint32(Faces)))
                                               << "face index 50 outside 0 .. 49";
        QTest::newRow("negative face") << patched(good, faceCount + 4, bytesOf(qint32(-1))) << "face index -1";
        QTest::newRow("distances beyond the data") << patched(good, distanceCount, bytesOf(qint32(100000)))
                                                   << "distance count";
        QTest::newRow("vertex outside the mesh") << patched(good, distanceCount + 4, bytesOf(qint32(Vertices)))
                                                 << "vertex index 30 outside 0 .. 29";
        QTest::newRow("NaN distance") << patched(good, distance, bytesOf(std::nan(""))) << "distance is not a finite";
        QTest::newRow("infinite distance") << patched(good, distance, bytesOf(HUGE_VAL)) << "distance is not a finite";
        // 1 << 30 precursors of four bytes would need 4294967296 bytes, which is 0 when cut to 32
        // bits. The count therefore has to be refused without the size wrapping round.
        QTest::newRow("precursors beyond the data") << patched(good, precursorCount, bytesOf(qint32(1 << 30)))
                                                    << "precursor count";
        // Version 0 is readable, as the round trip shows, but not behind the magic.
        QTest::newRow("magic without version") << bytesOf(ModelMagic, qint32(0), qint32(0)) << "version 0 after the magic";
        // Counted from the end: the group count of the empty last step, then the second and the
        // first precursor of group 2. The first one is overwritten.
        QTest::newRow("negative precursor")
            << patched(good, good.size() - 4 - 4 - 4, bytesOf(qint32(-7))) << "negative precursor index -7";
    }
    void brokenModelEntries()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Version 1 differs from the 5 in the patched entries, so a version stored before the
        // error was found would show below.
        ModelEntry entry = sample(1);
        QString error;
        QVERIFY(!readModelEntry(bytes, Faces, Vertices, &entry, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        // Each error opens with a byte position, whatever the rest of the message says.
        QVERIFY2(error.startsWith(QStringLiteral("byte ")), qPrintable(error));
        // The caller's record is left as it was.
        QCOMPARE(entry.version, 1);
        QCOMPARE(entry.steps.size(), size_t(3));
    }

    void brokenOtherEntries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray generalBytes = writeGeneralEntry(general());
        QTest::newRow("comments beyond the data") << 0 << bytesOf(quint32(0xffffffff)) << "number of comments";
        // One comment for step 3 that announces 8 bytes of text, and then the data ends.
        QTest::newRow("comment cut") << 0 << bytesOf(quint32(1), quint32(3), quint32(8)) << "comment cut short";
        QTest::newRow("negative overlay models") << 1 << bytesOf(qint32(-1)) << "negative number of models";
        QTest::newRow("colours beyond the data") << 1 << bytesOf(qint32(1), QString(), qint32(1000))
                                                 << "number of colours 1000";
        // The 8 and 2 zero bytes complete the 11 bytes of a colour, so the entry is long enough
        // and only the kind 42 is wrong.
        QTest::newRow("overlay colour kind") << 1 << bytesOf(qint32(1), QString(), qint32(1), qint8(42), quint64(0),
                                                             quint16(0))
                                             << "unknown colour kind 42";
        QTest::newRow("NaN alpha") << 2 << patched(generalBytes, 4, bytesOf(std::nan(""))) << "alpha is not a finite";
        // The collision distance starts at byte 18: version 4, alpha 8, gradient steps 4 and two
        // single bytes. The gradient follows 8 bytes later, at 26.
        QTest::newRow("infinite distance") << 2 << patched(generalBytes, 4 + 8 + 4 + 2, bytesOf(-HUGE_VAL))
                                           << "collision distance is not a finite";
        QTest::newRow("gradient") << 2 << patched(generalBytes, 4 + 8 + 4 + 2 + 8, bytesOf(quint8(77)))
                                  << "colour gradient damaged";
        QTest::newRow("names beyond the data")
            << 2 << patched(generalBytes, generalBytes.size() - 4 - 18 - 4 - 36 - 4, bytesOf(qint32(99)))
            << "number of model entries 99";
    }
    void brokenOtherEntries()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QString error;
        bool ok = true;
        if (kind == 0) {
            CommentEntry e{{1, QStringLiteral("kept")}};
            ok = readCommentEntry(bytes, &e, &error);
            QCOMPARE(e.size(), size_t(1));
        } else if (kind == 1) {
            OverlayEntry e(2);
            ok = readOverlayEntry(bytes, &e, &error);
            QCOMPARE(e.size(), size_t(2));
        } else {
            GeneralEntry e;
            ok = readGeneralEntry(bytes, &e, &error);
            QCOMPARE(e.alpha, 0.3);
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains(message), qPrintable(error));
    }
};

// Nothing here needs a window, so the tests run with a QCoreApplication.
QTEST_GUILESS_MAIN(TestCollisionEntries)
#include "tst_collisionentries.moc"
