// The configuration tree: what a path finds, how truth values read, and that files from
// outside cannot size the tree at will.

#include "vyr/updater/config/Config.h"
#include "vyr/updater/config/Node.h"

#include <QTemporaryDir>
#include <QtTest>

using vyr::config::Config;
using vyr::config::Node;

// Loads small XML texts into a Config and checks what getNode and getBool answer, then which
// inputs load and loadData refuse. The table-driven tests build a fresh Config for each row, so no
// tree carries over from one row to the next. One test builds its Node tree by hand to check child
// lookup without the parser.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void paths_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("value");

        // The two pre elements differ on purpose: the first has only an attribute, the second only
        // the text "b", so the value tells which one a path found.
        const QByteArray doc = "<?xml version=\"1.0\"?><!-- c --><update><title>  Mavroscope 2 </title>"
                               "<actions><pre id=\"1\"/><pre>b</pre></actions><x><y/></x></update>";
        QTest::newRow("child trimmed") << doc << "title" << true << "Mavroscope 2";
        // A path starts below the root, so "update" is sought among title, actions and x.
        QTest::newRow("root name is not a part") << doc << "update" << false << "";
        QTest::newRow("two parts, first of two") << doc << "actions/pre" << true << "";
        // An empty part matches whichever child comes first, here title.
        QTest::newRow("empty path: first child") << doc << "" << true << "Mavroscope 2";
        // The part after the slash is empty, so the result is the first pre, whose value is empty,
        // and not actions itself.
        QTest::newRow("empty part: first child") << doc << "actions/" << true << "";
        QTest::newRow("missing second part") << doc << "x/z" << false << "";
        QTest::newRow("missing first part") << doc << "nothing/y" << false << "";
        // The comment splits the text into two runs; the second overwrites the first, so the value
        // is "b" and not "ab".
        QTest::newRow("later text replaces earlier")
            << QByteArray("<r><t>a<!--x-->b</t></r>") << "t" << true << "b";
        QTest::newRow("CDATA counts as text") << QByteArray("<r><t><![CDATA[ <b> ]]></t></r>") << "t" << true << "<b>";
    }
    void paths()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, path);
        QFETCH(bool, found);
        QFETCH(QString, value);
        Config config;
        QVERIFY(config.loadData(xml));
        Node *node = config.getNode(path);
        // QCOMPARE leaves the test on a mismatch; a null node that was expected then skips the
        // value check.
        QCOMPARE(node != nullptr, found);
        if (node)
            QCOMPARE(node->getValue(), value);
    }

    void childrenInDocumentOrder()
    {
        Node top("r");
        top.addChild("a")->setValue("1");
        top.addChild("b");
        top.addChild("a")->setValue("2");
        QCOMPARE(top.getChildren("a").size(), 2);
        QCOMPARE(top.getChildren("a").at(1)->getValue(), QString("2"));
        // An empty name matches children of every name, so both a nodes and b are counted.
        QCOMPARE(top.getChildren("").size(), 3);
        QVERIFY(top.hasChild(""));
        QVERIFY(!Node("leaf").hasChild(""));
        // Names are compared with regard to case.
        QVERIFY(!top.hasChild("A"));
    }

    void truth_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("TRUE") << QByteArray("TRUE") << false << true;
        QTest::newRow(" 1 ") << QByteArray(" 1 ") << false << true;
        // Text that is present but not a known truth word reads as false, even against a default
        // of true.
        QTest::newRow("yes") << QByteArray("yes") << true << false;
        QTest::newRow("0") << QByteArray("0") << true << false;
        // The default applies when the element is empty, just as when it is missing.
        QTest::newRow("empty keeps default true") << QByteArray("") << true << true;
        QTest::newRow("empty keeps default false") << QByteArray("") << false << false;
    }
    void truth()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        Config config;
        // The attribute holds "1" in every row, so the row with empty text and default false would
        // fail if attributes were read as the value.
        QVERIFY(config.loadData("<update><ssl a=\"1\">" + text + "</ssl></update>"));
        QCOMPARE(config.getBool("ssl", defaultValue), expected);
        QCOMPARE(config.getBool("missing", defaultValue), defaultValue);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("not closed") << QByteArray("<r><t>x</t>");
        QTest::newRow("two roots") << QByteArray("<r/><s/>");
        // The tags are balanced, so depth is the only ground for refusal. deepestAllowedLoads()
        // checks the other side of the limit with exactly maxDepth levels.
        QTest::newRow("too deep") << QByteArray(QByteArray("<a>").repeated(Config::maxDepth + 1)
                                                + QByteArray("</a>").repeated(Config::maxDepth + 1));
        // The text alone fills the cap and the two tags add 7 bytes, so the file is maxFileSize +
        // 7 bytes long.
        QTest::newRow("larger than the cap")
            << QByteArray("<r>" + QByteArray(int(Config::maxFileSize), 'x') + "</r>");
    }
    void refusals()
    {
        QFETCH(QByteArray, xml);
        QTemporaryDir dir;
        QFile file(dir.filePath("update.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xml);
        // Closing flushes the buffered bytes, so load() sees the whole file.
        file.close();
        Config config;
        QVERIFY(!config.load(file.fileName()));
    }

    void deepestAllowedLoads()
    {
        Config config;
        QVERIFY(config.loadData(QByteArray("<a>").repeated(Config::maxDepth) + "v"
                                + QByteArray("</a>").repeated(Config::maxDepth)));
    }

    void missingFileIsFalseWithoutTree()
    {
        Config config;
        QVERIFY(!config.load("/nonexistent/update.xml"));
        // After a failed load there is no tree, and lookups must still answer: null for a node,
        // the default for a truth value.
        QVERIFY(!config.getNode(""));
        QCOMPARE(config.getBool("x", true), true);
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
