/*
 * Pins the XML that SceneTreeWriter produces, for a scene and for the program information, by
 * comparing the output with text spelled out here. The scene tests build a scene by hand, pass it
 * to write() with an abort flag and a byte array, and check the returned Result before looking at
 * the bytes. Parts that differ between machines or come from the scene's own maths are captured
 * from the actual output and put into the expected text, so those comparisons fix the layout and
 * not the values. The tests share no state.
 */
#include "harrowby/io/SceneTreeWriter.h"

#include "ostrel/SceneTestSupport.h"
#include "ostrel/scene/Scene.h"

#include <QRegularExpression>
#include <QtTest>

using qel::project::SceneTreeWriter;
using scenetest::TestElement;

class TestSceneTreeDocuments : public QObject
{
    Q_OBJECT

private slots:
    void goldenSceneTree()
    {
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        // The name holds characters that XML reserves, so both places that print it, the element
        // line and the point's referencename, have to escape it.
        auto *a = new TestElement(QStringLiteral("a & <b>"));
        scene->addElement(a);
        // Internal elements are not written and take no id: the ids stay dense.
        auto *hidden = new TestElement(QStringLiteral("hidden"));
        hidden->setInternal(true);
        scene->addElement(hidden);
        auto *child = new TestElement(QStringLiteral("child of hidden"));
        // The parent is left out of the file, so this element's item names the nearest ancestor
        // that is written: parent 0, the root.
        hidden->addChild(child, true);
        scene->addElement(child);
        // Ids follow the order of addElement, not the shape of the tree: b is added last and gets
        // 3 although it hangs under a, where a depth-first walk would have given it 2.
        auto *b = new TestElement(QStringLiteral("b"));
        a->addChild(b, true);
        scene->addElement(b);
        scene->addSelectedPoint(qel::math::Vector<double, 3>(1.5, -2.0, 0.25), a);

        QByteArray xml;
        const bool abort = false;
        QCOMPARE(SceneTreeWriter::write(*scene, nullptr, abort, xml), SceneTreeWriter::Result::Written);
        const QString root = scene->getRootNode()->getName();
        // A single arg() replaces the lowest-numbered marker, so only %1 is filled here and %2 to
        // %4 stay for the point. The count of 6 is not the number of element lines, which is four
        // (ids 0 to 3). The root's name goes in unescaped and so must not contain characters that
        // XML escapes.
        const QString expected = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE qelproject>\n"
            "<project version=\"0.2\">\n"
            "    <sceneelements count=\"6\">\n"
            "        <element id=\"0\" type=\"Coordinatesystem\" name=\"%1\"/>\n"
            "        <element id=\"1\" type=\"TestElement\" name=\"a &amp; &lt;b&gt;\"/>\n"
            "        <element id=\"2\" type=\"TestElement\" name=\"child of hidden\"/>\n"
            "        <element id=\"3\" type=\"TestElement\" name=\"b\"/>\n"
            "    </sceneelements>\n"
            "    <scenetree>\n"
            "        <item id=\"0\"/>\n"
            "        <item id=\"1\" parent=\"0\"/>\n"
            "        <item id=\"2\" parent=\"0\"/>\n"
            "        <item id=\"3\" parent=\"1\"/>\n"
            "    </scenetree>\n"
            "    <points>\n"
            "        <point x=\"%2\" y=\"%3\" z=\"%4\" referencename=\"a &amp; &lt;b&gt;\" hidden=\"0\"/>\n"
            "    </points>\n"
            "    <scenewindows/>\n"
            "</project>\n")
                                     .arg(root);
        const QString actual = QString::fromUtf8(xml);
        // The point is stored in the element's own coordinates; only its layout is golden.
        QRegularExpression point(QStringLiteral("<point x=\"([^\"]*)\" y=\"([^\"]*)\" z=\"([^\"]*)\""));
        const QRegularExpressionMatch match = point.match(actual);
        QVERIFY(match.hasMatch());
        // The three-argument arg() fills the remaining markers in ascending order, so x, y and z
        // land in %2, %3 and %4.
        QCOMPARE(actual, expected.arg(match.captured(1), match.captured(2), match.captured(3)));
    }

    void scaleModeSetsTheVersion_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("version");
        QTest::newRow("first format") << 0 << "<project version=\"0.1\">";
        QTest::newRow("current format") << 1 << "<project version=\"0.2\">";
    }

    void scaleModeSetsTheVersion()
    {
        QFETCH(int, mode);
        QFETCH(QString, version);
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        // The golden test sets no scale mode and still expects 0.2, so a new scene has to start in
        // a mode that writes that version.
        scene->setScaleMode(qel::scene::Scene::SCALEMODE(mode));
        QByteArray xml;
        const bool abort = false;
        QCOMPARE(SceneTreeWriter::write(*scene, nullptr, abort, xml), SceneTreeWriter::Result::Written);
        QVERIFY(xml.contains(version.toUtf8()));
    }

    void unregisteredSerializableKindFails()
    {
        qel::util::VyrPointer<qel::scene::Scene> scene(new qel::scene::Scene());
        auto *element = new TestElement(QStringLiteral("x"), QStringLiteral("NoSuchKind"));
        element->setSerializable(true);
        scene->addElement(element);
        QByteArray xml;
        QString error;
        const bool abort = false;
        QCOMPARE(SceneTreeWriter::write(*scene, nullptr, abort, xml, &error), SceneTreeWriter::Result::Failed);
        // Matched letter for letter, spelling included, so this text and the writer's message have
        // to change together.
        QVERIFY(error.contains(QStringLiteral("NoSuchKind is not registerd")));
        const bool aborted = true;
        // The scene still holds the element that failed above, yet the result is now Aborted: a
        // set flag takes precedence over that error.
        QCOMPARE(SceneTreeWriter::write(*scene, nullptr, aborted, xml), SceneTreeWriter::Result::Aborted);
    }

    void goldenProgramInformation()
    {
        const QString actual = QString::fromUtf8(SceneTreeWriter::programInformation());
        QRegularExpression available(QStringLiteral("<available>(\\d+)</available>"));
        const QRegularExpressionMatch match = available.match(actual);
        QVERIFY2(match.hasMatch(), qPrintable(actual));
        // The line breaks and four-space indents are part of the pattern, so it matches only if
        // version, build and architecture follow one another in this order.
        const QRegularExpression fields(QStringLiteral("<version>([^<]*)</version>\n    <build>([^<]*)</build>\n"
                                                       "    <architecture>([^<]*)</architecture>"));
        const QRegularExpressionMatch described = fields.match(actual);
        QVERIFY2(described.hasMatch(), qPrintable(actual));
        // The platform is spelled out, not captured, so the test passes only where the writer
        // reports Linux. One arg() call with four values replaces in a single pass, so a percent
        // sign inside a captured value is not taken for a marker.
        const QString expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                "<!DOCTYPE qelinfos>\n"
                                                "<infos>\n"
                                                "    <version>%1</version>\n"
                                                "    <build>%2</build>\n"
                                                "    <architecture>%3</architecture>\n"
                                                "    <platform>Linux</platform>\n"
                                                "    <memory>\n"
                                                "        <available>%4</available>\n"
                                                "    </memory>\n"
                                                "</infos>\n")
                                     .arg(described.captured(1), described.captured(2), described.captured(3),
                                          match.captured(1));
        QCOMPARE(actual, expected);
    }
};

QTEST_MAIN(TestSceneTreeDocuments)
#include "tst_scenetreedocuments.moc"
