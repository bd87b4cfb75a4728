/*
 * Tests plane and line fitting from outside: a generated script drives the program, and the files
 * it leaves behind are compared with geometry worked out here from the same PLY file. The scan is
 * read first because its face centroids supply the points the script picks, and its faces 100 to
 * 102 supply the expected plane. Both sides must therefore keep naming the same faces and the same
 * sample. The script, the exported planes and the project all live in one temporary directory.
 */
#include "tests/launcher/QelProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVector3D>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

/// The sample scan's vertices and faces, read from its binary PLY (x, y, z as floats and
/// three colour bytes per vertex; a count byte and three ints per face).
struct Scan
{
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<int, 3>> faces;

    // Averages the three corners, which gives a point inside the triangle and so on the model's
    // surface. Neither the face number nor its corner indices are checked, so both must be in
    // range.
    std::array<double, 3> centroid(int face) const
    {
        std::array<double, 3> c{0, 0, 0};
        for (int corner : faces[std::size_t(face)])
            for (int i = 0; i < 3; ++i)
                c[std::size_t(i)] += vertices[std::size_t(corner)][std::size_t(i)] / 3.0;
        return c;
    }
};

// Takes the two counts from the header text, then walks fixed-size records. A vertex takes 15
// bytes (three 4-byte floats and three colour bytes), a face 13 (a count byte and three 4-byte
// ints). Returns false if the file cannot be opened, has no end of header or is too short.
bool readScan(const QString &path, Scan *scan)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    const int end = data.indexOf("end_header\n");
    if (end < 0)
        return false;
    const QString header = QString::fromLatin1(data.left(end));
    const int vertices = header.section(QStringLiteral("element vertex "), 1).section(QLatin1Char('\n'), 0, 0).toInt();
    const int faces = header.section(QStringLiteral("element face "), 1).section(QLatin1Char('\n'), 0, 0).toInt();
    // The 11 skips "end_header" and its newline, so p stands on the first vertex record.
    const char *p = data.constData() + end + 11;
    // Checked before the loops, as they do not test p themselves. Two vertices and one face, for
    // instance, need 43 bytes after the header.
    if (data.size() < end + 11 + vertices * 15 + faces * 13)
        return false;
    for (int i = 0; i < vertices; ++i, p += 15) {
        float xyz[3];
        // Records of 15 bytes leave most floats unaligned, so they are copied out, not read
        // through a cast pointer.
        std::memcpy(xyz, p, sizeof xyz);
        scan->vertices.push_back({double(xyz[0]), double(xyz[1]), double(xyz[2])});
    }
    for (int i = 0; i < faces; ++i, p += 13) {
        int corners[3];
        // Steps over the count byte without looking at it: every face is taken to be a triangle.
        std::memcpy(corners, p + 1, sizeof corners);
        scan->faces.push_back({corners[0], corners[1], corners[2]});
    }
    return true;
}

} // namespace

/// Runs the real program headless on the sample jaw: a plane fitted to selected faces is
/// exported as its text line, and a cut through two picked points leaves the lines "left"
/// and "right" in the saved project's scene tree.
class TestQelFitting : public QObject
{
    Q_OBJECT
private slots:
    void fittingFromAScript();
};

void TestQelFitting::fittingFromAScript()
{
    const QString program = qEnvironmentVariable("QEL_BIN_DIR") + "/qel";
    const QString source = qEnvironmentVariable("QEL_SOURCE_DIR");
    if (!QFile::exists(program))
        QSKIP("the program qel is not built");
    Scan scan;
    QVERIFY(readScan(source + "/samples/lower-jaw.ply", &scan));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // Loaded in place, the model's own coordinates are the file's; scene coordinates are
    // those times the scene's scaling factor, 100 over the largest extent of the box.
    std::array<double, 3> low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const auto &v : scan.vertices)
        for (std::size_t i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], v[i]);
            high[i] = std::max(high[i], v[i]);
        }
    // A box of 50 by 40 by 20 gives a scale of 2, so a centroid at (10, 5, 1) is picked at (20,
    // 10, 2).
    const double scale = 100.0 / std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    auto scenePoint = [&](int face) {
        const auto c = scan.centroid(face);
        // Seventeen significant digits carry a double through text without loss.
        return QStringLiteral("%1,%2,%3").arg(c[0] * scale, 0, 'g', 17).arg(c[1] * scale, 0, 'g', 17).arg(c[2] * scale, 0, 'g', 17);
    };
    const QString planes = dir.filePath("planes.txt");
    const QString project = dir.filePath("fitted.qelproject");
    const QString script = dir.filePath("fitting.qelscript");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Order matters: the faces are selected before the plane is fitted, the plane is fitted before
    // its export, and both points are picked before the line command. Saving comes last so that
    // the project holds all fitted elements.
    file.write(QString("loadmodel(\"%1/samples/lower-jaw.ply\", true, x)\n"
                       "selectface(\"lower-jaw\",[100,101,102],1)\n"
                       "fittoplane(\"lower-jaw\")\n"
                       "exportplanes(\"lower-jaw\",\"%2\")\n"
                       "selectpoint(\"lower-jaw\",%3)\n"
                       "selectpoint(\"lower-jaw\",%4)\n"
                       "fittoline(\"lower-jaw\",0)\n"
                       "saveproject(\"%5\")\n")
                   .arg(source, planes, scenePoint(1000), scenePoint(1012), project)
                   .toUtf8());
    file.close();

    const QelRun result = runQel(program, {"--script", script, "--quit"}, dir.path(), dir.filePath("settings.ini"));
    const QString output = result.lines.join('\n') + "\n" + result.errors;
    QVERIFY2(result.finished, "the program ends by itself after the script");
    QCOMPARE(result.exitCode, 0);
    // A failed script line still leaves the exit code at 0, so the output has to be searched as
    // well.
    QVERIFY2(!output.contains("Script line failed"), qPrintable(output));
    QVERIFY2(result.lines.contains("Export of fitting planes for element 'lower-jaw' done"), qPrintable(output));

    // The exported line: the mean centroid and the normalised mean face normal.
    QVector3D normal;
    std::array<double, 3> base{0, 0, 0};
    for (int face = 100; face <= 102; ++face) {
        const auto &f = scan.faces[std::size_t(face)];
        QVector3D corner[3];
        for (int j = 0; j < 3; ++j)
            corner[j] = QVector3D(float(scan.vertices[std::size_t(f[std::size_t(j)])][0]),
                                  float(scan.vertices[std::size_t(f[std::size_t(j)])][1]),
                                  float(scan.vertices[std::size_t(f[std::size_t(j)])][2]));
        // Each face normal is brought to unit length before it is added, so a large triangle
        // weighs no more than a small one.
        normal += QVector3D::crossProduct(corner[1] - corner[0], corner[2] - corner[0]).normalized();
        const auto c = scan.centroid(face);
        for (std::size_t i = 0; i < 3; ++i)
            base[i] += c[i] / 3.0;
    }
    normal.normalize();
    QFile exported(planes);
    QVERIFY(exported.open(QIODevice::ReadOnly | QIODevice::Text));
    // Dropping empty parts keeps a closing newline from counting as a second line.
    const QStringList lines = QString::fromUtf8(exported.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QStringList fields = lines.first().split(' ');
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[6], QStringLiteral("SceneFittingPlane"));
    // These stay in the file's own units: unlike the picked points, the exported plane is not
    // multiplied by the scale.
    const double expected[6] = {base[0], base[1], base[2], normal.x(), normal.y(), normal.z()};
    // The tolerance is absolute up to a magnitude of 1 and relative beyond it: 0.0001 for a
    // normal's component, 0.005 for a coordinate of 50.
    for (int i = 0; i < 6; ++i)
        QVERIFY2(std::abs(fields[i].toDouble() - expected[i]) < 1e-4 * std::max(1.0, std::abs(expected[i])),
                 qPrintable(lines.first()));

    // The scene tree of the saved project holds both lines.
    QProcess tar;
    // The project is a tar archive; "O" sends the member to standard output, so nothing is
    // unpacked to disk.
    tar.start("tar", {"xOf", project, "scenetree.xml"});
    QVERIFY(tar.waitForFinished(60000));
    const QByteArray tree = tar.readAllStandardOutput();
    QVERIFY2(tree.contains("type=\"SceneFittingLine\" name=\"left\""), tree.left(2000).constData());
    QVERIFY2(tree.contains("type=\"SceneFittingLine\" name=\"right\""), tree.left(2000).constData());
    QVERIFY(tree.contains("type=\"SceneFittingPlane\""));
}

QTEST_MAIN(TestQelFitting)
#include "tst_qelfitting.moc"
