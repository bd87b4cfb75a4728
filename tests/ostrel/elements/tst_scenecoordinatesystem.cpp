/*
 * Checks the fixed flags of the coordinate system node and the grid spacing it derives from two
 * scale values. The spacing is a static function of its arguments, so its table needs no scene and
 * no window.
 */
#include "ostrel/elements/SceneCoordinateSystem.h"

#include <QtTest>

using qel::scene::SceneCoordinateSystem;

class TstSceneCoordinateSystem : public QObject
{
    Q_OBJECT

private slots:
    void rootFlags();
    void gridSpacing_data();
    void gridSpacing();
};

void TstSceneCoordinateSystem::rootFlags()
{
    qel::util::VyrPointer<qel::scene::SceneElement> root(new SceneCoordinateSystem());
    QCOMPARE(root->getTypeName(), QString("Coordinatesystem"));
    QCOMPARE(root->getName(), QString("Coordinatesystem"));
    QVERIFY(!root->isTransformable());
    QVERIFY(!root->isReparentable());
    QVERIFY(root->isAParentNode());
    QVERIFY(!root->isViewOrientationEnabled());
    QVERIFY(!root->isSerializable());
}

void TstSceneCoordinateSystem::gridSpacing_data()
{
    QTest::addColumn<float>("scaling");
    QTest::addColumn<float>("measuring");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("labelUnit");
    // The rows fit a step of 10 * scaling / measuring and a label unit of 10.
    QTest::newRow("unit ratio") << 1.0f << 1.0f << 10.0 << 10.0;
    // A scaling of 0 counts as a ratio of 1.
    QTest::newRow("no scaling yet") << 0.0f << 1.0f << 10.0 << 10.0;
    // The plain step would be 200. Step and label unit are both divided by 100, which gives 2 and
    // 0.1.
    QTest::newRow("ratio 20 reduced") << 20.0f << 1.0f << 2.0 << 0.1;
    // Here 0.01 / 2 gives a step of 0.05. Both values are multiplied by 100, which gives 5 and
    // 1000.
    QTest::newRow("ratio 0.005 raised") << 0.01f << 2.0f << 5.0 << 1000.0;
    QTest::newRow("ratio 5 kept") << 5.0f << 1.0f << 50.0 << 10.0;
    QTest::newRow("ratio 0.05 kept") << 0.05f << 1.0f << 0.5 << 10.0;
}

void TstSceneCoordinateSystem::gridSpacing()
{
    QFETCH(float, scaling);
    QFETCH(float, measuring);
    QFETCH(double, step);
    QFETCH(double, labelUnit);
    const SceneCoordinateSystem::GridSpacing spacing = SceneCoordinateSystem::gridSpacing(scaling, measuring);
    // The tolerance is relative, since inputs such as 0.01f are not exact and the label units run
    // from 0.1 to 1000.
    QVERIFY2(std::abs(spacing.step - step) < 1e-6 * step, qPrintable(QString::number(spacing.step)));
    QVERIFY2(std::abs(spacing.labelUnit - labelUnit) < 1e-6 * labelUnit, qPrintable(QString::number(spacing.labelUnit)));
}

QTEST_GUILESS_MAIN(TstSceneCoordinateSystem)
#include "tst_scenecoordinatesystem.moc"
