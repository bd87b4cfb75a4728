// The updater's command line and the checksum list's URL built from it.

#include "tolvern/options/Options.h"

#include <QtTest>

using tolvern::Options;

// Checks the fields that Options::parse fills from a command line, and the URL and user agent
// built from such fields. The parse rows list all the expected fields as strings in one fixed
// order, so an option that lands in the wrong field shows up too. The url rows fill the fields
// directly and do not depend on the parser.
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("expected"); // dir name url platform product exec path ssl

        // The program's own path comes first and sets nothing. "--program" fills the same field as
        // "--product".
        QTest::newRow("all") << QStringList{"/opt/tolvern", "--dir=/opt/q", "--name=Q", "--url=https://h/md5sums.txt",
                                            "--platform=linux_x86_64", "--program=qel", "--exec=/opt/q/qel",
                                            "--path=beta", "--ssl"}
                             << QStringList{"/opt/q", "Q", "https://h/md5sums.txt", "linux_x86_64", "qel", "/opt/q/qel", "beta", "1"};
        QTest::newRow("product is program") << QStringList{"--product=qel"} << QStringList{"", "", "", "", "qel", "", "", "0"};
        // The two spellings share one field, so the later "--product=b" replaces "--program=a".
        QTest::newRow("last wins") << QStringList{"--program=a", "--product=b", "--dir=x", "--dir=y"}
                                   << QStringList{"y", "", "", "", "b", "", "", "0"};
        // The name must match exactly up to the "=", so neither a longer name nor one without a
        // value sets the product.
        QTest::newRow("productx ignored") << QStringList{"--productx=qel", "--programs"} << QStringList{"", "", "", "", "", "", "", "0"};
        // This option is matched by its beginning only, unlike those with a value.
        QTest::newRow("sslv3 is ssl") << QStringList{"--sslv3"} << QStringList{"", "", "", "", "", "", "", "1"};
        // The value starts after the first "=", and later ones belong to it: "--name=a=b" gives
        // "a=b".
        QTest::newRow("value keeps '='") << QStringList{"--name=a=b"} << QStringList{"", "a=b", "", "", "", "", "", "0"};
        QTest::newRow("case-sensitive") << QStringList{"--DIR=/x", "-dir=/y"} << QStringList{"", "", "", "", "", "", "", "0"};
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, expected);
        const Options o = Options::parse(arguments);
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE((QStringList{o.dir, o.name, o.url, o.platform, o.product, o.exec, o.path, o.ssl ? "1" : "0"}), expected);
    }

    void url_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("beta");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("agent");
        QTest::newRow("empty path leaves //") << "qel" << "" << "linux_x86_64" << false
                                              << "https://h:8443/tolvern/qel//linux_x86_64/md5sums.txt" << "QEL/1.0";
        QTest::newRow("beta") << "qel" << "" << "linux_x86_64" << true
                              << "https://h:8443/tolvern/qel//linux_x86_64/testing/md5sums.txt" << "QEL/1.0";
        // Blanks and "!" are dropped and the product is lower-cased: "Q E L!" gives "qel". The
        // path loses its slashes, so "a/../b" becomes the single part "a..b" and cannot climb a
        // level.
        QTest::newRow("characters removed") << "Q E L!" << "a/../b" << "Linux X" << false
                                            << "https://h:8443/tolvern/qel/a..b/linuxx/md5sums.txt" << "QEL/1.0";
        // Product and platform are lower-cased, but the path keeps its case.
        QTest::newRow("path case kept") << "QEL" << "Beta-1" << "p" << false
                                        << "https://h:8443/tolvern/qel/Beta-1/p/md5sums.txt" << "QEL/1.0";
    }
    void url()
    {
        QFETCH(QString, product);
        QFETCH(QString, path);
        QFETCH(QString, platform);
        QFETCH(bool, beta);
        QFETCH(QString, url);
        QFETCH(QString, agent);
        Options o;
        o.product = product;
        o.path = path;
        o.platform = platform;
        // This must come before the user agent: buildUrl leaves the cleaned product in "o". For "Q
        // E L!" the agent is then "QEL/1.0".
        QCOMPARE(tolvern::buildUrl("h:8443", o, beta), url);
        QCOMPARE(tolvern::userAgent(o.product), agent);
    }

    void agentFromUnchangedProductWithoutPlatform()
    {
        // With no buildUrl call before it, the blanks and the "!" stay in the agent.
        QCOMPARE(tolvern::userAgent("Q E L!"), QString("Q E L!/1.0"));
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
