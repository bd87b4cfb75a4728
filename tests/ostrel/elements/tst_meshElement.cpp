/*
 * Tests the mesh element: adopting a mesh, face selection, display settings, ray intersection,
 * edge length, the memory check, and saving to and loading from a project archive. Most tests wrap
 * a small fixture mesh with the element helper, call one operation and compare both the result and
 * the notifications a CountingObserver received. Selection is checked in two places that have to
 * agree, the set kept by the element and the flag on the mesh faces. The project tests pair an XML
 * fragment with an in-memory tar archive, where the XML names the archive entry holding the mesh,
 * and some feed in hand-made entries to reach the error paths.
 */
#include "tests/ostrel/ElementXmlRoundTrip.h"
#include "tests/ostrel/MeshTestFixtures.h"
#include "tests/ostrel/SceneTestSupport.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "ostrel/mesh/MeshEntry.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/scene/SceneElementFactory.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "tests/CapturedLog.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include <climits>
#include <memory>

using namespace qel::scene;
using namespace meshtest;
using scenetest::CountingObserver;

namespace {

// Adds a count to the shared log capture, since the tests here need to know how often a message
// appeared at a given level, not just that it did.
struct CapturedLog : testsupport::CapturedLog
{
    int count(const QString &text, int level) const
    {
        int n = 0;
        for (const auto &r : sink->records())
            if (r.level == level && r.message.contains(text))
                ++n;
        return n;
    }
};

std::unique_ptr<SceneVCGModel> element(CMeshO mesh, const QString &name = QStringLiteral("model"))
{
    auto *model = new MeshModel;
    model->m_LoadedMesh = std::move(mesh);
    // Emptying the box first makes sure that it spans the vertices of this mesh and nothing else.
    model->m_LoadedMesh.bbox.SetNull();
    for (const CVertexO &v : model->m_LoadedMesh.vert)
        model->m_LoadedMesh.bbox.Add(v.cP());
    // Marks the model as completely loaded before the element is built around it.
    model->m_Loading = false;
    return std::make_unique<SceneVCGModel>(model, name);
}

/// A strip of eight triangles along x.
CMeshO strip8()
{
    // Vertex 2i is (i, 0, 0) and vertex 2i+1 is (i, 1, 0), ten in all. Square i yields faces 2i
    // and 2i+1, for example (0, 2, 1) and (1, 2, 3) for i = 0, so valid face numbers run from 0 to
    // 7.
    QVector<double> xyz;
    for (int i = 0; i <= 4; ++i)
        xyz << i << 0 << 0 << i << 1 << 0;
    QVector<int> corners;
    for (int i = 0; i < 4; ++i)
        corners << 2 * i << 2 * i + 2 << 2 * i + 1 << 2 * i + 1 << 2 * i + 2 << 2 * i + 3;
    return build(xyz, corners);
}

// Reads the element's own set. It is ordered by face address, which within one mesh is index
// order, so expected lists have to be ascending whatever order the faces were selected in.
QVector<int> selectedIndices(const SceneVCGModel &e)
{
    QVector<int> out;
    const CMeshO &m = e.getMeshModel()->m_LoadedMesh;
    for (const CFaceO *f : e.getSelectedFaces())
        out << int(m.index(f));
    return out;
}

// Reads the flags on the faces themselves, in index order. Deleted faces are not skipped, so a
// flag left on one shows up here.
QVector<int> flaggedIndices(const SceneVCGModel &e)
{
    QVector<int> out;
    const CMeshO &m = e.getMeshModel()->m_LoadedMesh;
    for (const CFaceO &f : m.face)
        if (f.IsFaceSelected())
            out << int(m.index(f));
    return out;
}

// Turns a negative number into UINT_MAX, so that a table row can ask for an index far outside any
// mesh by writing -1.
std::vector<unsigned int> toIndices(const QVector<int> &v)
{
    std::vector<unsigned int> out;
    for (int i : v)
        out.push_back(i < 0 ? UINT_MAX : unsigned(i));
    return out;
}

/// Saves the element into an in-memory project archive: its XML and its entries.
QByteArray saveProject(SceneVCGModel &e, QByteArray &xml)
{
    QBuffer archiveBuffer;
    qel::io::VyrTarFile archive(&archiveBuffer);
    archive.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&xml);
    // The enclosing element gives the fragment a single root, which the reader needs to parse it
    // back.
    writer.writeStartElement(QStringLiteral("element"));
    const bool abort = false;
    e.saveTo(&writer, &archive, abort);
    writer.writeEndElement();
    // The archive is closed before the buffer is read, so that whatever closing writes is part of
    // the returned bytes.
    archive.close();
    return archiveBuffer.data();
}

/// Reads an element back as a project load does.
std::unique_ptr<SceneVCGModel> loadProject(const QByteArray &xml, QByteArray archiveBytes, bool *abortOut = nullptr)
{
    // QBuffer needs a modifiable byte array that lives as long as it does, which is why the bytes
    // are taken by value.
    QBuffer archiveBuffer(&archiveBytes);
    qel::io::VyrTarFile archive(&archiveBuffer);
    archive.open(QIODevice::ReadOnly);
    SceneElement *element = scenetest::elementFromXml(xml, SceneVCGModel::TypeName, nullptr, &archive, abortOut);
    return std::unique_ptr<SceneVCGModel>(static_cast<SceneVCGModel *>(element));
}

// Builds an archive with a single entry of arbitrary content, so the tests can present entries
// that saving would not produce.
QByteArray archiveWith(const QString &name, const QByteArray &data)
{
    QBuffer buffer;
    qel::io::VyrTarFile archive(&buffer);
    archive.open(QIODevice::WriteOnly);
    archive.addData(data, name);
    archive.close();
    return buffer.data();
}

// The smallest XML that makes the loader look up a mesh entry. The draw mode 5 is checked again
// after loading an empty mesh.
QByteArray xmlReferring(const QString &entry)
{
    return QStringLiteral("<element><drawmode>5</drawmode><filename>%1</filename></element>").arg(entry).toUtf8();
}

} // namespace

// Lets QtTest carry Point3d values in the columns of the intersect table. It has to stand at
// global scope, ahead of the functions that use such a column.
Q_DECLARE_METATYPE(qel::scene::Point3d)

class TestMeshElement : public QObject
{
    Q_OBJECT

private slots:
    void adoptsItsMesh();
    // QtTest runs a slot once for each row made by the slot of the same name with _data appended.
    // Renaming one of the two breaks the link.
    void faceSelectionByIndex_data();
    void faceSelectionByIndex();
    void faceSelectionByPointer();
    void selectionHandedOutIsACopy();
    void shininess_data();
    void shininess();
    void settersNotifyOnlyOnChange();
    void intersect_data();
    void intersect();
    void averageEdgeLength_data();
    void averageEdgeLength();
    void memoryCheck();
    void projectRoundTrip();
    void brokenProjectEntries_data();
    void brokenProjectEntries();
    void emptyEntryIsAdoptedAsEmptyMesh();
    void savingWithoutMeshOrWithAbort();
};

void TestMeshElement::adoptsItsMesh()
{
    auto e = element(tetrahedron());
    QCOMPARE(e->getTypeName(), QString("SceneVCGModel"));
    QCOMPARE(e->getMeshModel()->m_DrawMode, int(GLW::DMSmooth));
    QVERIFY(e->hasBoundingBox());
    QVERIFY(e->isIntersectable());
    // Each vertex must point back to the element, which the constructor has to set up since the
    // fixture was built without one.
    for (const CVertexO &v : e->getMeshModel()->m_LoadedMesh.vert)
        QCOMPARE(v.owner(), e.get());
    const auto box = e->getBoundingBox(false);
    QCOMPARE(box.getCenter()[0], 0.5);
    QCOMPARE(box.getSize()[2], 1.0);

    // An element from the factory has no mesh yet. The queries below must answer no in that state
    // instead of reaching for the missing model.
    std::unique_ptr<SceneElement> empty(SceneElementFactory::getInstance()->createElement("SceneVCGModel"));
    auto *model = dynamic_cast<SceneVCGModel *>(empty.get());
    QVERIFY(model);
    QVERIFY(!model->getMeshModel());
    QVERIFY(!model->hasBoundingBox());
    const CFaceO *face = nullptr;
    Point3d p;
    double t = 0;
    QVERIFY(!model->intersect(Line3d(Point3d(0, 0, 1), Point3d(0, 0, 0)), &face, p, t, false));
}

void TestMeshElement::faceSelectionByIndex_data()
{
    QTest::addColumn<QVector<int>>("initial");
    QTest::addColumn<QVector<int>>("deleted");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVector<int>>("indices");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<int>("errors");

    // Face 5 is deleted and passed over silently, while 8 is past the last face and logs the one
    // expected error.
    QTest::newRow("add skips deleted and outside faces") << QVector<int>{} << QVector<int>{5} << "add"
                                                         << QVector<int>{0, 5, 8} << QVector<int>{0} << 1;
    // The bad index comes first, so 7 and 2 are selected only if the loop carries on after the
    // error.
    QTest::newRow("add keeps going after an error") << QVector<int>{} << QVector<int>{} << "add"
                                                    << QVector<int>{-1, 7, 2} << QVector<int>{2, 7} << 1;
    // Face 3 is switched on and off again within one call, which leaves the initial face 1.
    QTest::newRow("toggle twice is no change") << QVector<int>{1} << QVector<int>{} << "toggle"
                                               << QVector<int>{3, 3} << QVector<int>{1} << 0;
    QTest::newRow("toggle flips") << QVector<int>{1, 2} << QVector<int>{} << "toggle" << QVector<int>{2, 4}
                                  << QVector<int>{1, 4} << 0;
    // Face 2 goes, face 3 was not selected and is ignored without a message, and 9 does not exist
    // and logs an error.
    QTest::newRow("remove") << QVector<int>{1, 2, 6} << QVector<int>{} << "remove" << QVector<int>{2, 3, 9}
                            << QVector<int>{1, 6} << 1;
    // Face 4 is selected first and deleted afterwards. Removing it changes neither the set nor the
    // flag.
    QTest::newRow("remove leaves a deleted face alone") << QVector<int>{4} << QVector<int>{4} << "remove"
                                                        << QVector<int>{4} << QVector<int>{4} << 0;
}

void TestMeshElement::faceSelectionByIndex()
{
    QFETCH(QVector<int>, initial);
    QFETCH(QVector<int>, deleted);
    QFETCH(QString, operation);
    QFETCH(QVector<int>, indices);
    QFETCH(QVector<int>, expected);
    QFETCH(int, errors);

    auto e = element(strip8());
    // The initial selection comes before the deletions, because adding skips deleted faces and the
    // last row needs a face that is both selected and deleted.
    e->addFaceSelection(toIndices(initial));
    CMeshO &m = e->getMeshModel()->m_LoadedMesh;
    for (int d : deleted)
        m.deleteFace(m.face[std::size_t(d)]);

    // Log and observer start after the setup, so the counts below belong to the tested operation
    // alone.
    CapturedLog log;
    CountingObserver observer;
    e->attachObserver(&observer);
    if (operation == "add")
        e->addFaceSelection(toIndices(indices));
    else if (operation == "remove")
        e->removeFaceSelection(toIndices(indices));
    else
        e->toggleFaceSelection(toIndices(indices));
    e->detachObserver(&observer);

    QCOMPARE(selectedIndices(*e), expected);
    QCOMPARE(flaggedIndices(*e), expected);
    QCOMPARE(log.count("Given face isn't part of that model!", qel::log::Error), errors);
    // A whole list gives one notification, even when some indices were refused or, as with
    // toggling twice, nothing changed in the end.
    QCOMPARE(int(observer.received.size()), 1);
    QCOMPARE(observer.received.front(), reinterpret_cast<void *>(SceneElement::PROPERTY));
    QCOMPARE(e->isFaceSelected(), !expected.isEmpty());
}

void TestMeshElement::faceSelectionByPointer()
{
    auto e = element(strip8());
    CMeshO &m = e->getMeshModel()->m_LoadedMesh;
    // A second mesh supplies faces that are valid in themselves but do not belong to the element.
    CMeshO other = quad();
    CountingObserver observer;
    e->attachObserver(&observer);

    QVERIFY(e->addFaceSelection(&m.face[2]));
    // The return value says whether the selection changed, so adding a face twice or removing an
    // unselected one gives false.
    QVERIFY(!e->addFaceSelection(&m.face[2]));
    QVERIFY(!e->removeFaceSelection(&m.face[3]));
    QVERIFY(!e->addFaceSelection(&other.face[0]));
    QVERIFY(!e->removeFaceSelection(&other.face[0]));
    m.deleteFace(m.face[5]);
    QVERIFY(!e->addFaceSelection(&m.face[5]));
    // Still zero although face 2 was added. Adding or removing a single face reports through its
    // return value, whereas the toggle below notifies.
    QCOMPARE(int(observer.received.size()), 0);

    e->toggleFaceSelection(&m.face[5]); // deleted: ignored
    e->toggleFaceSelection(&other.face[1]); // foreign: ignored
    QCOMPARE(int(observer.received.size()), 0);
    e->toggleFaceSelection(&m.face[6]);
    QCOMPARE(int(observer.received.size()), 1);
    QVERIFY(e->isFaceSelected(&m.face[6]));
    QCOMPARE(flaggedIndices(*e), (QVector<int>{2, 6}));

    QVERIFY(e->removeFaceSelection(&m.face[2]));
    e->clearFaceSelection();
    QVERIFY(!e->isFaceSelected());
    QCOMPARE(flaggedIndices(*e), QVector<int>{});
    e->detachObserver(&observer);
}

void TestMeshElement::selectionHandedOutIsACopy()
{
    auto e = element(strip8());
    e->addFaceSelection(std::vector<unsigned int>{1, 2});
    // Holds its own set of face pointers, so clearing the element's selection must not shrink it
    // from 2.
    const std::set<const CFaceO *> taken = e->getSelectedFaces();
    e->clearFaceSelection();
    QCOMPARE(taken.size(), std::size_t(2));
    QVERIFY(e->getSelectedFaces().empty());
}

void TestMeshElement::shininess_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("in range") << 51.0 << 51.0;
    QTest::newRow("upper limit") << 128.0 << 128.0;
    QTest::newRow("lower limit") << 0.0 << 0.0;
    // A value outside 0 to 128 is stored as 0, not pulled to the nearest limit: 200 becomes 0 and
    // not 128.
    QTest::newRow("above") << 200.0 << 0.0;
    QTest::newRow("below") << -0.5 << 0.0;
}

void TestMeshElement::shininess()
{
    QFETCH(double, value);
    QFETCH(double, stored);
    auto e = element(quad());
    CountingObserver observer;
    e->attachObserver(&observer);
    e->setShininess(value);
    e->detachObserver(&observer);
    QCOMPARE(e->getShininess(), stored);
    // One notification is expected in the rejected cases too, because the stored value still
    // changes, from the default to 0.
    QCOMPARE(int(observer.received.size()), 1);
}

void TestMeshElement::settersNotifyOnlyOnChange()
{
    auto e = element(quad());
    // The default is a float constant. Widened to double it differs from 51.2 by more than
    // QCOMPARE tolerates, so the f suffix matters.
    QCOMPARE(e->getShininess(), double(51.2f));
    QCOMPARE(e->getClippingColor(), QColor(0, 204, 0));
    CountingObserver observer;
    e->attachObserver(&observer);
    // These five calls pass either an invalid colour or the value already set, so none may notify.
    e->setModelColor(QColor());
    e->setAmbientColor(QColor());
    e->setClippingColor(QColor(0, 204, 0));
    e->setRenderPerFace(true);
    e->setRenderNormals(false);
    QCOMPARE(int(observer.received.size()), 0);
    QCOMPARE(e->getModelColor(), QColor(255, 255, 255));

    e->setModelColor(QColor(10, 20, 30));
    e->setClippingColor(QColor(1, 2, 3));
    e->setWireframeEnabled(true);
    e->setRenderPerFace(false);
    // Four setters, each with a new value, give four notifications.
    QCOMPARE(int(observer.received.size()), 4);

    SceneVCGModel::Settings s = *e->getSettings();
    s.wireframe = false;
    s.shininess = 300; // copied as given
    e->setSettings(&s);
    // Two fields differ, but setSettings replaces the whole block and notifies once, taking the
    // count from 4 to 5.
    QCOMPARE(int(observer.received.size()), 5);
    QVERIFY(!e->isWireframeEnabled());
    QCOMPARE(e->getShininess(), 300.0);
    e->detachObserver(&observer);
}

void TestMeshElement::intersect_data()
{
    QTest::addColumn<int>("fixture"); // 0 quad, 1 tetrahedron
    QTest::addColumn<Point3d>("q0");
    QTest::addColumn<Point3d>("q1");
    QTest::addColumn<bool>("snap");
    QTest::addColumn<double>("shiftX");
    QTest::addColumn<int>("face"); // -1: no hit
    QTest::addColumn<Point3d>("point");
    QTest::addColumn<double>("t");

    // The line runs from z = 5 to z = 4, so one unit of t is a length of 1 and the plane z = 0 is
    // reached at t = 5.
    QTest::newRow("straight down onto face 0") << 0 << Point3d(0.75, 0.25, 5) << Point3d(0.75, 0.25, 4) << false
                                               << 0.0 << 0 << Point3d(0.75, 0.25, 0) << 5.0;
    // Here q0 and q1 are 2 apart, so the same kind of hit at distance 2 gives t = 1: t is a
    // multiple of q1 - q0, not a length.
    QTest::newRow("face 1, t in units of q0-q1") << 0 << Point3d(0.25, 0.75, 2) << Point3d(0.25, 0.75, 0) << false
                                                 << 0.0 << 1 << Point3d(0.25, 0.75, 0) << 1.0;
    // (0.5, 0.5) lies on the diagonal shared by both faces, so either would fit. The lower index
    // is the agreed answer.
    QTest::newRow("on the shared edge the first face wins") << 0 << Point3d(0.5, 0.5, 1) << Point3d(0.5, 0.5, 0)
                                                            << false << 0.0 << 0 << Point3d(0.5, 0.5, 0) << 1.0;
    // The plane z = 0 would be met at t = -1, behind the start, so the line acts as a ray
    // beginning at q0.
    QTest::newRow("pointing away") << 0 << Point3d(0.5, 0.25, 1) << Point3d(0.5, 0.25, 2) << false << 0.0 << -1
                                   << Point3d() << 0.0;
    QTest::newRow("beside the model") << 0 << Point3d(3, 3, 1) << Point3d(3, 3, 0) << false << 0.0 << -1
                                      << Point3d() << 0.0;
    // The ray meets the face at (0.9, 0.2, 0), whose nearest corner is (1, 0, 0). The point moves
    // to that corner, but t stays 4, the value of the real hit.
    QTest::newRow("snap gives the nearest corner, t of the face") << 0 << Point3d(0.9, 0.2, 4)
                                                                  << Point3d(0.9, 0.2, 3) << true << 0.0 << 0
                                                                  << Point3d(1, 0, 0) << 4.0;
    // The element is shifted by 10 in x. The line and the reported point are both in shifted
    // coordinates, so x = 10.75 stands for 0.75 on the mesh.
    QTest::newRow("placement is applied") << 0 << Point3d(10.75, 0.25, 1) << Point3d(10.75, 0.25, 0) << false
                                          << 10.0 << 0 << Point3d(10.75, 0.25, 0) << 1.0;
    // Starts inside the tetrahedron and leaves through the slanted face x + y + z = 1 at z = 0.8.
    // One step is 0.1, so t = (0.8 - 0.1) / 0.1 = 7. A box test must not reject a start inside the
    // box.
    QTest::newRow("start inside the box") << 1 << Point3d(0.1, 0.1, 0.1) << Point3d(0.1, 0.1, 0.2) << false
                                          << 0.0 << 3 << Point3d(0.1, 0.1, 0.8) << 7.0;
}

void TestMeshElement::intersect()
{
    QFETCH(int, fixture);
    QFETCH(Point3d, q0);
    QFETCH(Point3d, q1);
    QFETCH(bool, snap);
    QFETCH(double, shiftX);
    QFETCH(int, face);
    QFETCH(Point3d, point);
    QFETCH(double, t);

    auto e = element(fixture == 0 ? quad() : tetrahedron());
    if (shiftX != 0.0)
        e->setTransformMatrix(scenetest::translation(shiftX, 0, 0));
    // The outputs start with values that no hit row expects, so an output left unwritten fails the
    // comparison.
    const CFaceO *hitFace = reinterpret_cast<const CFaceO *>(0x1);
    Point3d hit(-1, -1, -1);
    double distance = -1;
    const bool result = e->intersect(Line3d(q0, q1), &hitFace, hit, distance, snap);
    QCOMPARE(result, face >= 0);
    // Without a hit only the return value is checked, and nothing is demanded of the outputs.
    if (face < 0)
        return;
    QCOMPARE(hitFace, &e->getMeshModel()->m_LoadedMesh.face[std::size_t(face)]);
    QVERIFY2((hit - point).Norm() < 1e-12, qPrintable(QString("%1 %2 %3").arg(hit[0]).arg(hit[1]).arg(hit[2])));
    QVERIFY(std::abs(distance - t) < 1e-12);
}

void TestMeshElement::averageEdgeLength_data()
{
    QTest::addColumn<QVector<double>>("xyz");
    QTest::addColumn<QVector<int>>("corners");
    QTest::addColumn<unsigned>("count");
    QTest::addColumn<double>("expected");

    const QVector<double> equilateral{0, 0, 0, 2, 0, 0, 1, std::sqrt(3.0), 0};
    QTest::newRow("one equilateral face") << equilateral << QVector<int>{0, 1, 2} << 1u << 2.0;
    // Asking for no faces gives 0 instead of a division by zero.
    QTest::newRow("count zero") << equilateral << QVector<int>{0, 1, 2} << 0u << 0.0;
    // The second face has edges 4, 4 and the square root of 32, the first three edges of 2. All
    // six are averaged, about 3.28, since a count of 100 is cut to the two faces present.
    QTest::newRow("count beyond the faces uses all")
        << QVector<double>{0, 0, 0, 2, 0, 0, 1, std::sqrt(3.0), 0, 0, 0, 4, 0, 4, 4}
        << QVector<int>{0, 1, 2, 0, 3, 4} << 100u << (6.0 + 4.0 + 4.0 + std::sqrt(32.0)) / 6.0;
    // The same mesh with a count of 1 looks at the first face alone, so the larger second face
    // must not raise the average above 2.
    QTest::newRow("first n faces only") << QVector<double>{0, 0, 0, 2, 0, 0, 1, std::sqrt(3.0), 0, 0, 0, 4, 0, 4, 4}
                                        << QVector<int>{0, 1, 2, 0, 3, 4} << 1u << 2.0;
    QTest::newRow("no faces gives zero, not NaN") << equilateral << QVector<int>{} << 5u << 0.0;
}

void TestMeshElement::averageEdgeLength()
{
    QFETCH(QVector<double>, xyz);
    QFETCH(QVector<int>, corners);
    QFETCH(unsigned, count);
    QFETCH(double, expected);
    auto e = element(build(xyz, corners));
    QVERIFY(std::abs(e->getAverageEdgeLength(count) - expected) < 1e-12);
}

void TestMeshElement::memoryCheck()
{
    CapturedLog log;
    // The check is static and works from counts alone, so no element or mesh is needed.
    QVERIFY(SceneVCGModel::checkForMemory(0, 0));
    QCOMPARE(log.count("Vertex Count: 0, needed vertex memory: 0 MiB", qel::log::Information), 1);
    QCOMPARE(log.count("Total memory needed for working: 0 MiB", qel::log::Information), 1);
    QCOMPARE(log.count("Available physical memory:", qel::log::Information), 1);

    // About 1.3 TiB: more than any test machine has; refused without touching memory.
    QVERIFY(!SceneVCGModel::checkForMemory(UINT_MAX, UINT_MAX));
    // 1376256 MiB is 336 bytes for one vertex and one face together, times 2^32. The product does
    // not fit in 32 bits, so a narrow calculation would wrap and report too little.
    QCOMPARE(log.count("Could not allocate requested memory (1376256 MiB)!", qel::log::Error), 1);
}

void TestMeshElement::projectRoundTrip()
{
    CMeshO mesh = tetrahedron();
    mesh.enableFaceColor();
    mesh.face[2].SetC(Color4b(9, 8, 7, 6));
    // The normal's components are binary fractions, so they compare exactly even after being
    // stored in a narrower floating-point type.
    for (CVertexO &v : mesh.vert)
        v.N() = Point3d(0.5, 0.25, 0.125);
    auto original = element(std::move(mesh), QStringLiteral("Upper jaw"));
    original->setModelColor(QColor(12, 34, 56));
    original->setShininess(100);
    original->setWireframeEnabled(true);
    original->setPreSetCenter(SceneElement::Vector3(1.5, -2.25, 3));
    original->getMeshModel()->m_DrawMode = GLW::DMFlat;
    original->addFaceSelection(std::vector<unsigned int>{1});

    QByteArray xml;
    const QByteArray archive = saveProject(*original, xml);
    // The entry name is derived from the element's name, and the XML must carry that same name for
    // the loader to find the mesh.
    QVERIFY(xml.contains("<filename>" + MeshEntry::entryName("Upper jaw").toUtf8() + "</filename>"));
    QVERIFY(xml.contains("<modelColor r=\"12\" g=\"34\" b=\"56\"/>"));

    auto loaded = loadProject(xml, archive);
    QVERIFY(loaded->getMeshModel());
    const MeshModel *model = loaded->getMeshModel();
    QVERIFY(!model->m_Loading);
    QCOMPARE(model->m_DrawMode, int(GLW::DMFlat));
    QCOMPARE(loaded->getModelColor(), QColor(12, 34, 56));
    QCOMPARE(loaded->getShininess(), 100.0);
    QVERIFY(loaded->isWireframeEnabled());
    QCOMPARE(loaded->getPreSetCenter()[1], -2.25);
    const CMeshO &back = model->m_LoadedMesh;
    QCOMPARE(cornerIndices(back), cornerIndices(original->getMeshModel()->m_LoadedMesh));
    QCOMPARE(back.face[2].C(), Color4b(9, 8, 7, 6));
    QVERIFY(back.face[1].IsFaceSelected()); // the mark travels, the selection does not
    // The loaded element starts with an empty set although face 1 still carries its flag, so after
    // a load the two need not agree.
    QVERIFY(!loaded->isFaceSelected());
    QCOMPARE(back.vert[3].N(), Point3d(0.5, 0.25, 0.125));
    // The loaded vertices must belong to the new element, not to the one that was saved.
    QCOMPARE(back.vert[0].owner(), loaded.get());
    QVERIFY(loaded->hasBoundingBox());
}

void TestMeshElement::brokenProjectEntries_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("message");

    const QString name = MeshEntry::entryName("x");
    // The entry header is eight bytes: the vertex count, then the face count, each a little-endian
    // 32-bit number. Here it announces 3 vertices and 1 face.
    QByteArray header(8, '\0');
    qToLittleEndian<quint32>(3, header.data());
    qToLittleEndian<quint32>(1, header.data() + 4);
    // The archive does hold an entry, but under another name than the XML asks for.
    QTest::newRow("entry missing") << xmlReferring("models/none.qelmodel") << archiveWith(name, header)
                                   << "Could not find file models/none.qelmodel in project file";
    // Six bytes end in the middle of the face count, so the header cannot be read completely.
    QTest::newRow("entry shorter than its header") << xmlReferring(name) << archiveWith(name, header.left(6))
                                                   << "shorter than its header";
    // The header is whole, but nothing follows it, so the announced counts do not match the size
    // of the entry.
    QTest::newRow("records missing") << xmlReferring(name) << archiveWith(name, header)
                                     << "announces 3 vertices and 1 faces";
}

void TestMeshElement::brokenProjectEntries()
{
    QFETCH(QByteArray, xml);
    QFETCH(QByteArray, archive);
    QFETCH(QString, message);
    try {
        loadProject(xml, archive);
        // Reached only if loading went through, which would mean that the damaged entry was
        // accepted.
        QFAIL("no exception");
    } catch (const qel::Exception &e) {
        QVERIFY2(e.getMessage().contains(message), qPrintable(e.getMessage()));
    }
}

void TestMeshElement::emptyEntryIsAdoptedAsEmptyMesh()
{
    const QString name = MeshEntry::entryName("empty");
    // Starts as true, so the check below fails if the load does not report its own result.
    bool abort = true;
    // Eight zero bytes are a valid header with no vertices and no faces, in contrast to the
    // damaged entries above.
    auto e = loadProject(xmlReferring(name), archiveWith(name, QByteArray(8, '\0')), &abort);
    QVERIFY(!abort);
    QVERIFY(e->getMeshModel());
    QVERIFY(!e->getMeshModel()->m_Loading);
    QVERIFY(e->getMeshModel()->m_LoadedMesh.isEmpty());
    QCOMPARE(e->getMeshModel()->m_DrawMode, 5);
    // There is no edge to average, and the result has to be 0 instead of NaN.
    QCOMPARE(e->getAverageEdgeLength(10), 0.0);
    // The empty mesh shows as a point-sized box at the origin, not as the empty box's
    // negative extent.
    QVERIFY(e->hasBoundingBox());
    QCOMPARE(e->getBoundingBox(false).getSize()[0], 0.0);
    QCOMPARE(e->getBoundingBox(true).getCenter()[2], 0.0);
}

void TestMeshElement::savingWithoutMeshOrWithAbort()
{
    // Without a mesh there is nothing to reference.
    std::unique_ptr<SceneElement> bare(SceneElementFactory::getInstance()->createElement("SceneVCGModel"));
    QByteArray xml;
    QBuffer archiveBuffer;
    qel::io::VyrTarFile archive(&archiveBuffer);
    archive.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&xml);
    bool abort = false;
    bare->saveTo(&writer, &archive, abort);
    // The XML is checked before the second save, because that one uses the same writer and appends
    // to the same bytes.
    QVERIFY(xml.contains("<preSetCenter"));
    QVERIFY(!xml.contains("<filename>"));

    // An aborted save adds no entry.
    auto e = element(tetrahedron(), QStringLiteral("aborted"));
    // The flag is set before the call, so saving finds the abort request from the start.
    abort = true;
    e->saveTo(&writer, &archive, abort);
    QVERIFY(!archive.fileExists(MeshEntry::entryName("aborted")));
    archive.close();
}

QTEST_MAIN(TestMeshElement)
#include "tst_meshElement.moc"
