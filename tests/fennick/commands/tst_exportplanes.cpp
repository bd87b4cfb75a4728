// "exportplanes": golden lines (transform, scaling factor, inversion, nesting, tiny
// values), refusals, no file without planes, and the end of a failed write.

#include "tests/fennick/commands/FittingCommandSupport.h"
#include "tests/fennick/scene/FittingXml.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/util/Logger.h"

#include <QTemporaryDir>
#include <QtTest>

// Lets Point3d travel in a QVariant, which addColumn and QFETCH need. The macro has to stand
// outside any namespace and before the type is first used that way.
Q_DECLARE_METATYPE(qel::scene::Point3d)

using namespace fittingtest;
using qel::scene::SceneElement;
using qel::scene::fittingtools::SceneFittingPlane;
using qel::scene::fittingtools::TriangleQueue;

namespace {

// model is the element the plane is fitted to, parent the one it hangs below in the scene; they
// differ for a plane nested under another plane. The normal goes in as given and need not have
// length 1: (3, 0, 0) is exported as 1 0 0.
SceneFittingPlane *addPlane(SceneElement *model, SceneElement *parent, const Point3d &base, const Point3d &normal,
                            const QString &name = QStringLiteral("SceneFittingPlane"))
{
    const double n[3] = {normal.x(), normal.y(), normal.z()};
    const double b[3] = {base.x(), base.y(), base.z()};
    const TriangleQueue none;
    auto *plane = new SceneFittingPlane(model, n, b, &none, name);
    commandtest::scene()->addElement(plane);
    parent->addChild(plane, true);
    return plane;
}

// A file that cannot be opened gives a marker instead of an empty string, so a failed comparison
// tells a missing file from an empty one.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<no file>");
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The tests go through the script line: run returns an empty text on success or the refusal's
// text, and the written file is compared as text. The names used must be free in the scene for the
// expected lines to hold, because the scene makes duplicates unique.
class TestExportPlanes : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row; a plane left over would hold the name
    // SceneFittingPlane and change the expected lines.
    void init() { commandtest::resetScene(); }

    void goldenLines_data();
    void goldenLines();
    void scalingFactorWithoutScaledMatrix();
    void refusals_data();
    void refusals();
    void noPlanesNoFile();
    void unwritableTargetKeepsNothing();
    void exportAfterSaveAndReloadIsTheSame_data();
    void exportAfterSaveAndReloadIsTheSame();
};

void TestExportPlanes::exportAfterSaveAndReloadIsTheSame_data()
{
    // The rows cover axes, where a rounding error would show as a tiny number instead of 0, and
    // two normals that are not of unit length: (0.3, -0.5, 0.8) has the squared length 0.98.
    QTest::addColumn<Point3d>("normal");
    QTest::newRow("+x") << Point3d(1, 0, 0);
    QTest::newRow("-x") << Point3d(-1, 0, 0);
    QTest::newRow("+y") << Point3d(0, 1, 0);
    QTest::newRow("-y") << Point3d(0, -1, 0);
    QTest::newRow("-z") << Point3d(0, 0, -1);
    QTest::newRow("downwards") << Point3d(0.2, 0.1, -0.9);
    QTest::newRow("tilted") << Point3d(0.3, -0.5, 0.8);
}

// A plane's entry as the project keeps it, read back: the export of the reloaded plane is
// the export of the fitted one, byte for byte (an axis stays an axis, no 1e-8 appears).
void TestExportPlanes::exportAfterSaveAndReloadIsTheSame()
{
    QFETCH(Point3d, normal);
    SceneVCGModel *model = addModel(QStringLiteral("jaw"), meshtest::quad());
    model->setScalingFactor(1.0);
    SceneFittingPlane *plane = addPlane(model, model, Point3d(1, 2, 3), normal);
    QTemporaryDir dir;
    const QString before = dir.filePath(QStringLiteral("before.txt"));
    QCOMPARE(run(QStringLiteral("exportplanes(jaw,%1)").arg(before)), QString());

    // Read back below a second model of the same placement.
    SceneVCGModel *copy = addModel(QStringLiteral("copy"), meshtest::quad());
    copy->setScalingFactor(1.0);
    const SceneElement::Handle loaded =
        fittingxml::load(SceneFittingPlane::TypeName, fittingxml::save(plane), commandtest::scene().get());
    commandtest::scene()->addElement(loaded);
    // Hung below copy, so that exporting copy finds the reloaded plane while the fitted one stays
    // below jaw.
    copy->addChild(loaded.get(), true);
    QCOMPARE(static_cast<SceneFittingPlane *>(loaded.get())->getPlaneNormal()[3], 0.0); // bound and rebuilt
    const QString after = dir.filePath(QStringLiteral("after.txt"));
    QCOMPARE(run(QStringLiteral("exportplanes(copy,%1)").arg(after)), QString());
    // The numbers are the same; the copy's name is made unique in the scene.
    QCOMPARE(readAll(after).section(QLatin1Char(' '), 0, 5), readAll(before).section(QLatin1Char(' '), 0, 5));
    // Looks for a negative exponent such as 1e-08 in the first file; the comparison above carries
    // the answer over to the second.
    QVERIFY2(!readAll(before).contains(QStringLiteral("e-")), qPrintable(readAll(before)));
}

void TestExportPlanes::goldenLines_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "plain" << "1 2 3 0 0 1 SceneFittingPlane\n";
    QTest::newRow("inverted") << "inverted" << "1 2 3 0 0 -1 SceneFittingPlane\n";
    QTest::newRow("translated") << "translated" << "11 2 3 0 0 1 SceneFittingPlane\n";
    // The model's scale is in its matrix and divided out again: model units.
    QTest::newRow("scaled model") << "scaled" << "1 2 3 0 0 1 SceneFittingPlane\n";
    // The parent plane comes before its child, and the child's normal (3, 0, 0) is written with
    // length 1.
    QTest::newRow("nested and named") << "nested" << "1 2 3 0 0 1 SceneFittingPlane\n4 5 6 1 0 0 a b\n";
    // Six significant digits are written: 12.3456789 becomes 12.3457, and 1e-300 becomes a plain
    // 0.
    QTest::newRow("tiny") << "tiny" << "0 2 12.3457 0 0 1 SceneFittingPlane\n";
    // A line break in a name cannot start a line of its own.
    QTest::newRow("a line break in the name") << "broken" << "1 2 3 0 0 1 SceneFittingPlane\n4 5 6 1 0 0 a\\n7 7 7 0 0 1 b\n";
}

void TestExportPlanes::goldenLines()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    SceneVCGModel *model = addModel(QStringLiteral("jaw"), meshtest::quad());
    model->setScalingFactor(1.0);
    Point3d base(1, 2, 3);
    if (setup == QLatin1String("tiny"))
        base = Point3d(1e-300, 2, 12.3456789);
    // The plane is made before the changes below, so moving or scaling the model has to act on a
    // plane that already exists.
    SceneFittingPlane *plane = addPlane(model, model, base, Point3d(0, 0, 1));
    if (setup == QLatin1String("inverted"))
        plane->setInverted(true);
    if (setup == QLatin1String("translated"))
        model->translate(10.0 * model->getScalingFactor(), 0.0, 0.0); // 10 model units
    // The base 1 2 3 then lies at 2 4 6 in the scene and is divided by 2 on export.
    if (setup == QLatin1String("scaled"))
        model->setScalingFactor(2.0);
    if (setup == QLatin1String("nested"))
        addPlane(model, plane, Point3d(4, 5, 6), Point3d(3, 0, 0), QStringLiteral("a b"));
    if (setup == QLatin1String("broken"))
        addPlane(model, plane, Point3d(4, 5, 6), Point3d(3, 0, 0), QStringLiteral("a\n7 7 7 0 0 1 b"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("planes.txt"));
    const commandtest::ConsoleLines console;
    QCOMPARE(run(qel::main::ScriptLine::build(QStringLiteral("exportplanes"), {QStringLiteral("jaw"), path})), QString());
    QCOMPARE(readAll(path), expected);
    QCOMPARE(console.lines(), QStringList{QStringLiteral("Export of fitting planes for element 'jaw' done")});
}

void TestExportPlanes::scalingFactorWithoutScaledMatrix()
{
    // An element whose matrix carries no scale: base divided by the factor, normal kept unit.
    auto *element = new scenetest::TestElement(QStringLiteral("M"), SceneVCGModel::TypeName);
    const SceneElement::Handle model(element);
    commandtest::scene()->addElement(model);
    element->setScalingFactor(2.0);
    addPlane(element, element, Point3d(1, 2, 3), Point3d(0, 0, 1));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("planes.txt"));
    QCOMPARE(run(QStringLiteral("exportplanes(M,%1)").arg(path)), QString());
    // 1 / 2 = 0.5, 2 / 2 = 1 and 3 / 2 = 1.5. In the scaled row of goldenLines the matrix doubles
    // the base first, so the same factor gives 1 2 3 there.
    QCOMPARE(readAll(path), QStringLiteral("0.5 1 1.5 0 0 1 SceneFittingPlane\n"));
}

void TestExportPlanes::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown") << "nobody" << "No scenelement selected";
    // The name is the default of addPlane, so it does exist in the scene and is refused for its
    // type.
    QTest::newRow("a plane") << "SceneFittingPlane" << "Selected sceneelement isn't a model";
}

void TestExportPlanes::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    SceneVCGModel *model = addModel(QStringLiteral("jaw"), meshtest::quad());
    addPlane(model, model, Point3d(1, 2, 3), Point3d(0, 0, 1));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("planes.txt"));
    const LogCapture sink;
    QCOMPARE(run(QStringLiteral("exportplanes(%1,%2)").arg(name, path)), message);
    QVERIFY(sink.contains(message, qel::log::Error));
    QVERIFY(!QFile::exists(path));
}

void TestExportPlanes::noPlanesNoFile()
{
    addModel(QStringLiteral("jaw"), meshtest::quad());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("planes.txt"));
    const LogCapture sink;
    // Having no planes is not a refusal: the returned text is empty and the log has the message as
    // information, not as an error.
    QCOMPARE(run(QStringLiteral("exportplanes(jaw,%1)").arg(path)), QString());
    QVERIFY(sink.contains(QStringLiteral("There are no planes to export"), qel::log::Information));
    QVERIFY(!QFile::exists(path));
}

void TestExportPlanes::unwritableTargetKeepsNothing()
{
    SceneVCGModel *model = addModel(QStringLiteral("jaw"), meshtest::quad());
    addPlane(model, model, Point3d(1, 2, 3), Point3d(0, 0, 1));
    QTemporaryDir dir;
    // A folder cannot be replaced by the file: the export fails and says so.
    const QString path = dir.filePath(QStringLiteral("folder"));
    // The folder takes the target's name before the export, so the write fails whatever the access
    // rights in the temporary directory are.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString message = QStringLiteral("Couldn't open filename '%1' for write").arg(path);
    QCOMPARE(run(QStringLiteral("exportplanes(jaw,%1)").arg(path)), message);
    QVERIFY(QFileInfo(path).isDir());
}

QTEST_MAIN(TestExportPlanes)
#include "tst_exportplanes.moc"
