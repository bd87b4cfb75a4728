// The "elementmatrices" block read into elements of a tree: names resolved depth first
// (the first element of a name takes the matrix), unknown names left out, "name" before
// "referencename", columns left out keep the identity.
#include "menrith/elements/ScenePathPoint.h"
#include "menrith/io/XMLTools.h"

#include <QXmlStreamReader>
#include <QtTest>

#include <cstring>

using qel::scene::SceneElement;
using qel::scene::trajectory::ScenePathPoint;
using Matrix4 = qel::math::Matrix<double, 4, 4>;

class TestXMLTools : public QObject
{
    Q_OBJECT

private slots:
    void namesResolveBelowTheTree()
    {
        SceneElement::Handle root(new ScenePathPoint(QStringLiteral("root")));
        SceneElement::Handle outer(new ScenePathPoint(QStringLiteral("outer")));
        SceneElement::Handle twinDeep(new ScenePathPoint(QStringLiteral("twin")));
        SceneElement::Handle twinLate(new ScenePathPoint(QStringLiteral("twin")));
        root->addChild(outer.get(), true);
        outer->addChild(twinDeep.get(), true);
        root->addChild(twinLate.get(), true);

        QXmlStreamReader reader(QByteArray(
            "<elementmatrices>"
            "<elementmatrix referencename=\"twin\"><column c=\"3\" x=\"1\" y=\"2\" z=\"3\" h=\"1\"/></elementmatrix>"
            "<elementmatrix name=\"outer\" referencename=\"twin\"><column c=\"0\" x=\"5\"/></elementmatrix>"
            "<elementmatrix referencename=\"root\"/>"
            "<elementmatrix referencename=\"missing\"/>"
            "</elementmatrices>"));
        reader.readNextStartElement();
        const qel::collision::ElementMatrixMap map = qel::trajectory::XMLTools::readElementMatrices(&reader, root.get());
        // The tree itself is never tested; a missing name is left out.
        QCOMPARE(map.size(), std::size_t(2));
        QVERIFY(map.count(twinDeep) && !map.count(twinLate));
        Matrix4 expected = Matrix4::identity();
        expected[12] = 1;
        expected[13] = 2;
        expected[14] = 3;
        QVERIFY(std::memcmp(map.at(twinDeep).data(), expected.data(), sizeof(double) * 16) == 0);
        QCOMPARE(map.at(outer)[0], 5.0);
        QCOMPARE(map.at(outer)[1], 0.0);
        QCOMPARE(map.at(outer)[5], 1.0);
        QVERIFY(reader.isEndElement() && reader.name() == QLatin1String("elementmatrices"));
    }
};

QTEST_MAIN(TestXMLTools)
#include "tst_xmltools.moc"
