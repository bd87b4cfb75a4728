// The grid builder: lattice order, shield directions and their turns, the refusals, the
// layers of the plane-based kinds, the half sphere and the facing bounding boxes.

#include "dunmire/grid/GridBuilder.h"
#include "dunmire/scene/SceneIndentationPlane.h"

#include "kernel/util/Exception.h"
#include "menrith/elements/SceneTrajectoryGroup.h"
#include "ostrel/MeshTestFixtures.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"

#include <QtTest>

#include <cmath>
#include <memory>

using qel::indentation::Grid;
using qel::indentation::GridBuilder;
using qel::indentation::ShieldInfo;
using Matrix = GridBuilder::Matrix;
using Vector4 = Grid::Vector4;
using Handle = GridBuilder::ElementHandle;

namespace {

/// Full ranges, steppings of pi/2: the five directions of the half sphere around +y.
ShieldInfo quarterShield(const Vector4 &direction = Vector4(0.0, 1.0, 0.0, 0.0))
{
    ShieldInfo s;
    // With 0 to pi in steps of pi/2 there are three polar values. The two poles give one direction
    // each and the ring between them three, 1 + 3 + 1 = 5. The starts and the self angle stepping
    // keep the defaults of ShieldInfo.
    s.radianPolarStepping = M_PI / 2.0;
    s.radianAzimuthalStepping = M_PI / 2.0;
    s.polarEnd = M_PI;
    s.azimuthalEnd = M_PI;
    s.sphereDirection = direction;
    return s;
}

// Compares x, y and z and leaves the fourth component out. A tolerance of 0.0 asks for exact
// equality, though -0.0 still equals 0.0, and a NaN fails at any tolerance because comparisons
// with it are false.
bool near(const Vector4 &v, double x, double y, double z, double tolerance = 1e-6)
{
    return std::fabs(v[0] - x) <= tolerance && std::fabs(v[1] - y) <= tolerance && std::fabs(v[2] - z) <= tolerance;
}

QString text(const Vector4 &v)
{
    return v.toString();
}

// Returns the message of the exception, or an empty string when the build goes through, so
// comparing with an expected message also fails if nothing was refused. Other exception types pass
// through to the caller.
QString refusal(const std::function<void()> &build)
{
    try {
        build();
    } catch (const qel::Exception &e) {
        return e.getMessage();
    }
    return QString();
}

/// A mesh model whose box is the cube [0, size]^3 around its centre, placed at x.
qel::scene::SceneVCGModel *box(const QString &name, double x, double size = 1.0)
{
    auto *meshModel = new qel::scene::MeshModel;
    // Five vertices: the origin, one point at distance size on each axis, and the far corner.
    // Together they span the whole cube, which is what the box tests need; the three triangles
    // merely join them.
    meshModel->m_LoadedMesh = meshtest::build({0, 0, 0, size, 0, 0, 0, size, 0, 0, 0, size, size, size, size}, {0, 1, 2, 0, 1, 3, 1, 2, 4});
    // The box has to be emptied first, because Add() only ever enlarges it. From a null box it
    // ends up as exactly the extent of the vertices.
    meshModel->m_LoadedMesh.bbox.SetNull();
    for (const auto &v : meshModel->m_LoadedMesh.vert)
        meshModel->m_LoadedMesh.bbox.Add(v.cP());
    // The mesh was filled in by hand and no load is under way that would clear this flag later.
    meshModel->m_Loading = false;
    auto *model = new qel::scene::SceneVCGModel(meshModel, name);
    model->setTransformMatrix(Matrix::translation(x, 0.0, 0.0));
    return model;
}

} // namespace

// The tests share one global scene: they add planes and models to it, and the builder finds planes
// there by name. Elements to build between are passed as handles, the static one before the moving
// one.
class TestGridBuilder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row. A plane left over from an earlier
    // test would otherwise change the results, for instance the list of kinds that
    // availableTypes() expects.
    void init()
    {
        qel::scene::GlobalScene::get()->cleanScene();
    }

    void ballLatticeOrder()
    {
        const Matrix identity = Matrix::identity();
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::FULL_SPHERE, quarterShield(), 1.0, 1.0, &identity,
                                                                Handle(), Handle(), true, 0, 0.0, QString()));
        // The centre comes first, then +x, -x, +y, -y, +z, -z. The planes are tested by taking the
        // first position of a layer as its centre, so this order matters beyond this test.
        const double expected[7][3] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        QCOMPARE(int(grid->getPositions()->size()), 7);
        for (int i = 0; i < 7; ++i)
            QVERIFY2(near(*(*grid->getPositions())[std::size_t(i)], expected[i][0], expected[i][1], expected[i][2], 0.0),
                     qPrintable(text(*(*grid->getPositions())[std::size_t(i)])));
        QCOMPARE(grid->getType(), int(Grid::FULL_SPHERE));
        QCOMPARE(grid->getSelfAngles().size(), std::size_t(1)); // stepping 0 from zero: [0]

        Grid::VectorList two;
        // Radius 2 at distance 1 keeps the lattice points whose squared length is at most 4: 1 + 6
        // + 12 + 8 + 6 = 33. The four points at 2 along an axis direction and its kind lie exactly
        // on the sphere and belong to it.
        GridBuilder::buildSpherePositions(two, 2.0, 1.0, &identity);
        QCOMPARE(int(two.size()), 33);
        // Shows that x runs fastest and takes its positive values before the negative ones: 0, 1,
        // 2, -1, -2, and then y moves on to 1.
        const double start[6][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {-1, 0, 0}, {-2, 0, 0}, {0, 1, 0}};
        for (int i = 0; i < 6; ++i)
            QVERIFY(near(*two[std::size_t(i)], start[i][0], start[i][1], start[i][2], 0.0));
        // No Grid takes over this list, so the vectors allocated by the builder are deleted here.
        for (Vector4 *v : two)
            delete v;
    }

    void ballUnderTheMatrix()
    {
        const Matrix moved = Matrix::translation(5.0, -2.0, 1.0);
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(8, quarterShield(), 1.0, 1.0, &moved, Handle(), Handle(),
                                                                true, 0, 0.0, QString()));
        QCOMPARE(grid->getType(), int(Grid::FULL_SPHERE)); // 8 builds a full sphere
        // The first position is the ball's centre, so under a pure translation it has to be the
        // translation itself.
        QVERIFY(near(*grid->getPositions()->front(), 5.0, -2.0, 1.0, 0.0));
    }

    void shieldDirections_data()
    {
        QTest::addColumn<Vector4>("direction");
        QTest::addColumn<QVector<Vector4>>("expected");
        // The order before any turn: polar angle 0 gives (0,0,1), the ring at pi/2 gives +x, +y
        // and -x for the azimuths 0, pi/2 and pi, and polar angle pi gives (0,0,-1). The azimuth
        // stops at pi, so y is never negative here.
        const QVector<Vector4> plain{Vector4(0, 0, 1, 0), Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(-1, 0, 0, 0),
                                     Vector4(0, 0, -1, 0)};
        QTest::newRow("+y: as computed") << Vector4(0, 1, 0, 0) << plain;
        // The direction need not have length 1. Only its angle to +y counts, and that is 0 here,
        // so the result is the same as in the row above.
        QTest::newRow("(0,2,0): angle 0, nothing turned") << Vector4(0, 2, 0, 0) << plain;
        // +y goes onto +z: (0,0,1) onto (0,-1,0), (0,1,0) onto (0,0,1).
        QTest::newRow("+z") << Vector4(0, 0, 1, 0)
                            << QVector<Vector4>{Vector4(0, -1, 0, 0), Vector4(1, 0, 0, 0), Vector4(0, 0, 1, 0),
                                                Vector4(-1, 0, 0, 0), Vector4(0, 1, 0, 0)};
        // The reverse quarter turn: +y goes onto -z.
        QTest::newRow("-z") << Vector4(0, 0, -1, 0)
                            << QVector<Vector4>{Vector4(0, 1, 0, 0), Vector4(1, 0, 0, 0), Vector4(0, 0, -1, 0),
                                                Vector4(-1, 0, 0, 0), Vector4(0, -1, 0, 0)};
        // Straight down: a half turn about x, so the shield's pole is -y.
        QTest::newRow("-y: turned by pi about x") << Vector4(0, -1, 0, 0)
                                                  << QVector<Vector4>{Vector4(0, 0, -1, 0), Vector4(1, 0, 0, 0),
                                                                      Vector4(0, -1, 0, 0), Vector4(-1, 0, 0, 0),
                                                                      Vector4(0, 0, 1, 0)};
    }

    void shieldDirections()
    {
        QFETCH(Vector4, direction);
        QFETCH(QVector<Vector4>, expected);
        const ShieldInfo shield = quarterShield(direction);
        Grid::VectorList list;
        // The ranges are passed on their own, beside the shield, so a caller can build a part of
        // the shield's range.
        GridBuilder::buildShieldDirections(list, shield, shield.radianAzimuthalStepping, direction, 0.0, M_PI, 0.0, M_PI);
        QCOMPARE(int(list.size()), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const Vector4 &e = expected[i];
            // Turned by whole right angles, the directions are exact axis vectors.
            QVERIFY2(near(*list[std::size_t(i)], e[0], e[1], e[2], 0.0), qPrintable(QString::number(i) + text(*list[std::size_t(i)])));
        }
        // The test owns the vectors in the list, since it is not handed to a Grid.
        for (Vector4 *v : list)
            delete v;
    }

    void directionRanges_data()
    {
        // Ranges in degrees as the search's line gives them (converted as it does), the
        // same range for both angles; the number of directions of the shield.
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("stepping");
        // Away from the poles the number is the square of the values in the range, as both angles
        // share it: 80 to 100 by 5 has five values and gives 25.
        QTest::addColumn<int>("expected");
        // 82 deg + 4 * 4 deg lands 6.7e-16 rad past 98 deg: the end is kept all the same.
        QTest::newRow("82 to 98 by 4") << 82.0 << 98.0 << 4.0 << 25;
        QTest::newRow("80 to 100 by 5") << 80.0 << 100.0 << 5.0 << 25;
        // The values are 30, 60 and 90, so 3 * 3 = 9. The next step would be 120, and the end of
        // 100 is not added as a value of its own.
        QTest::newRow("an end between two steps") << 30.0 << 100.0 << 30.0 << 9;
        // Start and end are equal, which here is a range of one value and gives one direction, not
        // an empty list.
        QTest::newRow("one value") << 45.0 << 45.0 << 10.0 << 1;
        // Both poles once, the ring between them whole.
        QTest::newRow("pole to pole") << 0.0 << 180.0 << 45.0 << 1 + 3 * 5 + 1;
    }
    void directionRanges()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, stepping);
        QFETCH(int, expected);
        const auto radians = [](double degrees) { return degrees / 180.0 * M_PI; };
        // The shield points along +z, so the directions are also turned. This must not change
        // their number.
        ShieldInfo shield = quarterShield(Vector4(0, 0, 1, 0));
        shield.radianPolarStepping = radians(stepping);
        shield.radianAzimuthalStepping = radians(stepping);
        Grid::VectorList list;
        GridBuilder::buildShieldDirections(list, shield, shield.radianAzimuthalStepping, shield.sphereDirection,
                                           radians(start), radians(end), radians(start), radians(end));
        // The size is taken and the vectors are deleted before the first check, because a failing
        // QCOMPARE returns at once and would leave them allocated.
        const int built = int(list.size());
        for (Vector4 *v : list)
            delete v;
        QCOMPARE(built, expected);
        // The build above got its ranges as arguments, but countShieldDirections() takes them from
        // the shield, so they have to be stored there before the call.
        shield.polarStart = shield.azimuthalStart = radians(start);
        shield.polarEnd = shield.azimuthalEnd = radians(end);
        // The count checked before the build is never below what is built.
        QVERIFY(GridBuilder::countShieldDirections(shield) >= double(expected));
    }

    void refusals_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("distance");
        // Two more values are used below: 6 sets both steppings to 1e-4 and 7 sets both to 0.01.
        QTest::addColumn<int>("field"); // shield value changed: 0 none, 1 azimuthal start, 2 polar end, 3 polar stepping, 4 zero direction, 5 NaN stepping
        QTest::addColumn<QString>("message");
        QTest::newRow("radius below the distance") << 0.5 << 1.0 << 0 << QStringLiteral("distance is to small");
        QTest::newRow("distance 0") << 1.0 << 0.0 << 0 << QStringLiteral("distance has to be greater then 0");
        // The shield's azimuthal end is pi as well, so a start of pi leaves no range.
        QTest::newRow("azimuthal start pi") << 1.0 << 1.0 << 1
                                            << QStringLiteral("azimuthal start should be >= 0 and <= PI and azimuthal start < polarEnd");
        QTest::newRow("polar end above pi") << 1.0 << 1.0 << 2
                                            << QStringLiteral("polar end should be <= PI and >= 0 and polar end > polar start");
        QTest::newRow("negative polar stepping") << 1.0 << 1.0 << 3 << QStringLiteral("degree polar has to be greater then zero");
        QTest::newRow("direction to nowhere") << 1.0 << 1.0 << 4 << QStringLiteral("your rotation direction points to nowhere... return");
        QTest::newRow("stepping not a number") << 1.0 << 1.0 << 5 << QStringLiteral("the shield's values have to be finite numbers");
        // A ball of radius 1000 at distance 1 holds about 4/3 * pi * 1e9, roughly 4.2e9 positions,
        // so the refusal has to come before the list is built.
        QTest::newRow("too many positions") << 1000.0 << 1.0 << 0 << QStringLiteral("the grid would have more than 1000000 positions");
        // Steps of 1e-4 over pi are about 31400 values for each angle, and their product is close
        // to 1e9 directions.
        QTest::newRow("too many directions") << 1.0 << 1.0 << 6 << QStringLiteral("the grid would have more than 100000 directions");
        // Each part alone stays within its limit: about 33500 positions and, with 315 values per
        // angle, about 99000 directions. Only the product, some 3.3e9, goes too far, so this row
        // reaches the third limit and not the first two.
        QTest::newRow("too many placements") << 20.0 << 1.0 << 7 << QStringLiteral("the grid would have more than 1e+09 placements");
    }

    void refusals()
    {
        QFETCH(double, radius);
        QFETCH(double, distance);
        QFETCH(int, field);
        QFETCH(QString, message);
        ShieldInfo shield = quarterShield();
        switch (field) {
        case 1: shield.azimuthalStart = M_PI; break;
        case 2: shield.polarEnd = 4.0; break;
        case 3: shield.radianPolarStepping = -0.1; break;
        case 4: shield.sphereDirection = Vector4(); break;
        // Comparisons with a NaN are false, so a range test such as "not greater than zero" could
        // let it pass; it has its own message.
        case 5: shield.radianAzimuthalStepping = std::nan(""); break;
        case 6: shield.radianPolarStepping = shield.radianAzimuthalStepping = 1e-4; break;
        case 7: shield.radianPolarStepping = shield.radianAzimuthalStepping = 0.01; break;
        default: break;
        }
        const Matrix identity = Matrix::identity();
        // Type 2 needs an indentation plane, and the scene has none here. The values must be
        // refused with the same message all the same.
        for (int type : {1, 2}) {
            const QString text = refusal([&] {
                // The grid is deleted in case the build goes through, so that a missing refusal
                // shows up as an empty message and nothing stays allocated.
                delete GridBuilder::buildGrid(type, shield, radius, distance, &identity, Handle(), Handle(), true, 0, 0.0, QString());
            });
            QCOMPARE(text, message);
        }
    }

    void planeLayers()
    {
        // Normal +z through the indentation plane: layers at z = o, o + d, o + 2d.
        auto *plane = new qel::scene::indentation::SceneIndentationPlane(QStringLiteral("P"));
        qel::scene::GlobalScene::get()->addElement(plane);
        plane->setTransformMatrix(Matrix::translation(1.0, 2.0, 3.0));
        const Matrix identity = Matrix::identity();
        // Both are exact in binary, so the layer heights 3.25, 3.75 and 4.25 can be compared with
        // tolerance 0.
        const double d = 0.5, o = 0.25;
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::INDENTATION_PLANE, quarterShield(), 1.0, d, &identity,
                                                                Handle(), Handle(), true, 2, o, QStringLiteral("P")));
        QCOMPARE(grid->getType(), int(Grid::INDENTATION_PLANE));
        QCOMPARE(grid->getIndentationPlaneName(), QStringLiteral("P"));
        // The parallel value 2 means two layers on top of the first, three in all. The next check
        // makes sure that the positions divide evenly, as the index layer * perLayer depends on
        // it.
        const std::size_t perLayer = grid->getPositions()->size() / 3;
        QCOMPARE(grid->getPositions()->size(), perLayer * 3);
        for (int layer = 0; layer < 3; ++layer) {
            // The positions are stored layer by layer, each beginning with its centre.
            const Vector4 &centre = *(*grid->getPositions())[std::size_t(layer) * perLayer];
            QVERIFY2(near(centre, 1.0, 2.0, 3.0 + o + layer * d, 0.0), qPrintable(text(centre)));
        }
        QCOMPARE(grid->getOffset(), o);
        QCOMPARE(grid->getParallel(), 2.0);

        // Missing plane: a full sphere.
        const std::unique_ptr<Grid> fallback(GridBuilder::buildGrid(Grid::INDENTATION_PLANE, quarterShield(), 1.0, 1.0,
                                                                    &identity, Handle(), Handle(), true, 2, o,
                                                                    QStringLiteral("no such plane")));
        // The type is that of the grid actually built, not the one asked for, so a caller can tell
        // from it that the plane was not found.
        QCOMPARE(fallback->getType(), int(Grid::FULL_SPHERE));
    }

    void planeNormalDownIsTurned()
    {
        // A plane turned upside down: the layers stack along -z, the offset shifts along -z.
        auto *plane = new qel::scene::indentation::SceneIndentationPlane(QStringLiteral("Down"));
        qel::scene::GlobalScene::get()->addElement(plane);
        Matrix flipped = Matrix::identity();
        // Turning both y and z round is a half turn about x, not a mirroring, and it takes the
        // normal from +z to -z.
        flipped(1, 1) = -1.0;
        flipped(2, 2) = -1.0;
        plane->setTransformMatrix(flipped);
        const Matrix identity = Matrix::identity();
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::INDENTATION_PLANE, quarterShield(), 1.0, 1.0, &identity,
                                                                Handle(), Handle(), true, 1, 0.5, QStringLiteral("Down")));
        const std::size_t perLayer = grid->getPositions()->size() / 2;
        QVERIFY(near(*grid->getPositions()->front(), 0.0, 0.0, -0.5, 0.0));
        // Offset and layer distance both follow the normal: the first layer lies at -0.5 and the
        // second at -(0.5 + 1.0) = -1.5.
        QVERIFY(near(*(*grid->getPositions())[perLayer], 0.0, 0.0, -1.5, 0.0));
    }

    void halfSphereKeepsStrictlyAbove()
    {
        auto *plane = new qel::scene::indentation::SceneIndentationPlane(QStringLiteral("Half"));
        qel::scene::GlobalScene::get()->addElement(plane);
        const Matrix identity = Matrix::identity();
        // The plane goes through the origin with normal +z. The 13 lattice points with z = 0 lie
        // in it and are dropped with the 10 below, which leaves 33 - 13 - 10 = 10.
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::HALF_SPHERE, quarterShield(), 2.0, 1.0, &identity,
                                                                Handle(), Handle(), true, 0, 0.0, QStringLiteral("Half")));
        QCOMPARE(grid->getType(), int(Grid::HALF_SPHERE));
        // Of the 33 ball points, those with z > 0: the layers z = 1 (9) and z = 2 (1).
        QCOMPARE(int(grid->getPositions()->size()), 10);
        for (const Vector4 *p : *grid->getPositions())
            QVERIFY((*p)[2] > 0.0);
    }

    void cylinderAndEqualCentres()
    {
        auto *fixed = box(QStringLiteral("static"), 0.0);
        auto *moving = box(QStringLiteral("moving"), 3.0);
        qel::scene::GlobalScene::get()->addElement(fixed);
        qel::scene::GlobalScene::get()->addElement(moving);
        const Matrix identity = Matrix::identity();
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::CENTER_CENTER_CYLINDER, quarterShield(), 1.0, 1.0,
                                                                &identity, Handle(fixed), Handle(moving), true, 1, 0.0,
                                                                QString()));
        // Layers across the line to the moving element, the second one towards it: x = 1.
        const std::size_t perLayer = grid->getPositions()->size() / 2;
        // With the models at x = 0 and x = 3 the normal is +x, and one layer distance of 1 leads
        // to x = 1. The default tolerance applies because this normal is computed from the two
        // centres.
        QVERIFY(near(*(*grid->getPositions())[perLayer], 1.0, 0.0, 0.0));
        // Equal centres give no direction: refused, never positions that are no numbers.
        moving->setTransformMatrix(identity);
        // Both boxes now have the same shape and the same place, so the line between their centres
        // has length 0 and cannot be normalised. The build must throw, not return positions
        // holding NaN.
        QCOMPARE(refusal([&] {
                     delete GridBuilder::buildGrid(Grid::CENTER_CENTER_CYLINDER, quarterShield(), 1.0, 1.0, &identity,
                                                   Handle(fixed), Handle(moving), true, 1, 0.0, QString());
                 }),
                 QStringLiteral("the plane of the grid has no normal (equal centres or no models to fit)"));
    }

    void facingBoxes()
    {
        auto *fixed = box(QStringLiteral("A"), 0.0);
        auto *moving = box(QStringLiteral("B"), 3.0);
        qel::scene::GlobalScene::get()->addElement(fixed);
        qel::scene::GlobalScene::get()->addElement(moving);
        const Matrix identity = Matrix::identity();
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::BOUNDING_BOX_STATIC, quarterShield(), 1.0, 1.0,
                                                                &identity, Handle(fixed), Handle(moving), true, 1, 0.0,
                                                                QString()));
        QCOMPARE(grid->getType(), int(Grid::BOUNDING_BOX_STATIC));
        // Two layers of the same size. The value serves for the mobile grid below as well, which
        // is built with the same radius and distance.
        const std::size_t perLayer = grid->getPositions()->size() / 2;
        // A's +x side faces B: the second layer stands at +x of the static origin.
        QVERIFY2(near(*(*grid->getPositions())[perLayer], 1.0, 0.0, 0.0), qPrintable(text(*(*grid->getPositions())[perLayer])));
        const std::unique_ptr<Grid> mobile(GridBuilder::buildGrid(Grid::BOUNDING_BOX_MOBILE, quarterShield(), 1.0, 1.0,
                                                                  &identity, Handle(fixed), Handle(moving), true, 1, 0.0,
                                                                  QString()));
        QCOMPARE(mobile->getType(), int(Grid::BOUNDING_BOX_MOBILE));
        // Centred on the moving element, stacked along B's -x side towards A.
        QVERIFY(near(*mobile->getPositions()->front(), 3.0, 0.0, 0.0));
        // The front position is x = 3, the place of the moving element. One layer towards A is 3 -
        // 1 = 2, so the static and the mobile kind stack in opposite directions.
        QVERIFY(near(*(*mobile->getPositions())[perLayer], 2.0, 0.0, 0.0));
    }

    void boxFaces()
    {
        // The three extents differ, so a face taken from the wrong axis shows up in its centre.
        // The centres lie at half the extents: 1 along x, 2 along y and 3 along z.
        const GridBuilder::Box cube(Vector4(0, 0, 0, 1), Vector4(2, 4, 6, 0), true);
        // The order of the rows fixes the face numbers: 0 is +y, 1 is +x, 2 is -y, 3 is -x, 4 is
        // -z and 5 is +z.
        const double centres[6][3] = {{0, 2, 0}, {1, 0, 0}, {0, -2, 0}, {-1, 0, 0}, {0, 0, -3}, {0, 0, 3}};
        for (int face = 0; face < 6; ++face) {
            QVERIFY(near(GridBuilder::getBoxFaceCenter(cube, face), centres[face][0], centres[face][1], centres[face][2], 0.0));
            // A face centre has a single component that is not 0, so the sum is that component,
            // and dividing by its absolute value leaves the outward unit normal. For face 2, (0,
            // -2, 0) / 2 gives (0, -1, 0).
            QVERIFY(near(GridBuilder::getBoxFaceNormal(cube, face), centres[face][0] / std::fabs(centres[face][0] + centres[face][1] + centres[face][2]),
                         centres[face][1] / std::fabs(centres[face][0] + centres[face][1] + centres[face][2]),
                         centres[face][2] / std::fabs(centres[face][0] + centres[face][1] + centres[face][2]), 0.0));
        }
    }

    void trajectoryGroupPlane()
    {
        using qel::scene::trajectory::SceneTrajectoryGroup;
        auto *group = new SceneTrajectoryGroup();
        qel::scene::GlobalScene::get()->addElement(group);
        // Three models in the plane y = 0: the fitted normal is +-y.
        const double xs[3][2] = {{0, 0}, {4, 0}, {0, 4}};
        for (int i = 0; i < 3; ++i) {
            auto *model = box(QStringLiteral("m%1").arg(i), 0.0);
            // The two numbers of a row are x and z, so the models stand at (0,0,0), (4,0,0) and
            // (0,0,4). They must not lie on one line, or they would not determine a plane.
            model->setTransformMatrix(Matrix::translation(xs[i][0], 0.0, xs[i][1]));
            group->addChild(model, true);
            qel::scene::GlobalScene::get()->addElement(model);
        }
        // The kind is offered for a handle to a group; the plain model in availableTypes() does
        // not get it.
        QVERIFY(GridBuilder::getAvailableGridTypes(Handle(group)).contains(Grid::TRAJECTORY_GROUP_PLANE));
        const Matrix identity = Matrix::identity();
        const std::unique_ptr<Grid> grid(GridBuilder::buildGrid(Grid::TRAJECTORY_GROUP_PLANE, quarterShield(), 1.0, 1.0,
                                                                &identity, Handle(group), Handle(), true, 1, 0.0, QString()));
        QCOMPARE(grid->getType(), int(Grid::TRAJECTORY_GROUP_PLANE));
        const std::size_t perLayer = grid->getPositions()->size() / 2;
        const Vector4 &second = *(*grid->getPositions())[perLayer];
        // A fitted plane has no preferred side, so both signs are accepted. x and z are 0 because
        // the group gives only the normal, while the position comes from the identity matrix
        // passed in.
        QVERIFY2(near(second, 0.0, 1.0, 0.0) || near(second, 0.0, -1.0, 0.0), qPrintable(text(second)));

        // Anything else: a full sphere.
        auto *other = box(QStringLiteral("plain"), 0.0);
        qel::scene::GlobalScene::get()->addElement(other);
        const std::unique_ptr<Grid> fallback(GridBuilder::buildGrid(Grid::TRAJECTORY_GROUP_PLANE, quarterShield(), 1.0, 1.0,
                                                                    &identity, Handle(other), Handle(), true, 1, 0.0, QString()));
        QCOMPARE(fallback->getType(), int(Grid::FULL_SPHERE));
    }

    void availableTypes()
    {
        // The extra parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(GridBuilder::getAvailableGridTypes(Handle()), (QList<int>{1, 16, 64, 128}));
        auto *model = box(QStringLiteral("m"), 0.0);
        qel::scene::GlobalScene::get()->addElement(model);
        QCOMPARE(GridBuilder::getAvailableGridTypes(Handle(model)), (QList<int>{1, 16, 64, 128}));
        qel::scene::GlobalScene::get()->addElement(new qel::scene::indentation::SceneIndentationPlane(QStringLiteral("p")));
        // One plane in the scene adds 2 and 32, the kinds that need it. They must come after the
        // others, since comparing lists also compares the order.
        QCOMPARE(GridBuilder::getAvailableGridTypes(Handle(model)), (QList<int>{1, 16, 64, 128, 2, 32}));
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output is included after it;
// without that the meta-object code would be missing when linking.
QTEST_MAIN(TestGridBuilder)
#include "tst_gridbuilder.moc"
