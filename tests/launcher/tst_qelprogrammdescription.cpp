/*
 * Pins down what the launcher says about itself: its fixed names, version and build, the resources
 * it points to, and the about text put together from them. Build texts that the real description
 * never returns are fed in through a subclass, so the conversion to a number can be tested on bad
 * input too. A new version or build has to be changed both in the plain value checks and in the
 * expected start of the about text.
 */
#include "launcher/QelProgrammDescription.h"

#include <QFile>
#include <QtTest>

using qel::main::ProgrammDescription;
using qel::main::QelProgrammDescription;

namespace {
/// The launcher's description with another build text.
class BuildDescription : public QelProgrammDescription
{
public:
    explicit BuildDescription(const QString &build) : m_Build(build) {}
    // Replacing this one virtual method is enough, because the inherited getBuildNumber() converts
    // whatever getBuild() returns.
    QString getBuild() const override { return m_Build; }

private:
    QString m_Build;
};
} // namespace

class TestQelProgrammDescription : public QObject
{
    Q_OBJECT
private slots:
    void values();
    void resourcesExist_data();
    void resourcesExist();
    void buildNumber_data();
    void buildNumber();
    void aboutTextFilled();
    void architectureNames_data();
    void architectureNames();
};

void TestQelProgrammDescription::values()
{
    QelProgrammDescription description;
    QCOMPARE(description.getProgramName(), QString("Mavroscope"));
    QCOMPARE(description.getShortName(), QString("QEL"));
    QCOMPARE(description.getBuild(), QString("1810"));
    QCOMPARE(description.getBuildNumber(), 1810);
    QCOMPARE(description.getVersion(), QString("2.1"));
    QCOMPARE(description.getManualPath(), QString("/qel_manual.pdf"));
    QCOMPARE(description.getAuthorsUrl(), QUrl("qrc:///text/authors.html"));
    QCOMPARE(description.getLicenseUrl(), QUrl("qrc:///text/gpl-3.0-standalone.html"));
    QVERIFY(description.getOption1() && description.getOption2() && description.getOption3()
            && description.getOption4());
    QVERIFY(!description.getLogo().isNull());
    QVERIFY(!description.getVerticalLogo().isNull());
    QVERIFY(!description.getWindowIcon().isNull());
}

void TestQelProgrammDescription::resourcesExist_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("logo") << ":/image/about/qel-logo.png";
    QTest::newRow("vertical logo") << ":/image/about/qel-logo-vertical.png";
    QTest::newRow("window icon") << ":/image/about/windowicon.png";
    QTest::newRow("authors") << ":/text/authors.html";
    QTest::newRow("licence") << ":/text/gpl-3.0-standalone.html";
}

// Opening proves that the path is compiled into the resources; the size limit also catches an
// entry that is empty or nearly so.
void TestQelProgrammDescription::resourcesExist()
{
    QFETCH(QString, path);
    QelProgrammDescription description;
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    QVERIFY(file.size() > 100);
}

// The whole text must be a decimal number or the result is 0: "18a0" does not give 18, and "0x10"
// does not give 16.
void TestQelProgrammDescription::buildNumber_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("warns");
    QTest::newRow("decimal") << "1810" << 1810 << false;
    QTest::newRow("letters") << "18a0" << 0 << true;
    QTest::newRow("empty") << "" << 0 << true;
    QTest::newRow("hex is not decimal") << "0x10" << 0 << true;
}

void TestQelProgrammDescription::buildNumber()
{
    QFETCH(QString, build);
    QFETCH(int, number);
    QFETCH(bool, warns);
    // Has to be announced before the conversion runs. Qt Test then also fails the row if the
    // warning never comes, so this checks the warning as well as hiding it.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, "Couldn't convert build number");
    BuildDescription description(build);
    QCOMPARE(description.getBuildNumber(), number);
}

void TestQelProgrammDescription::aboutTextFilled()
{
    QelProgrammDescription description;
    const QString text = description.getAboutText();
    QVERIFY(text.startsWith("<big><b>Mavroscope</b></big><br/>Version: 2.1<br/>Build: 1810  "));
    QVERIFY(text.contains(QString("Qt Version: %1<br/>").arg(qVersion())));
    // The expected name comes from the description's own architecture value, so the check is not
    // tied to the machine the test runs on.
    QVERIFY(text.contains(ProgrammDescription::architectureName(description.getArchitecture()) + "<br/>"));
    QVERIFY2(!text.contains("%1") && !text.contains("%4"), "every place holder is filled");
}

// Code 0 has a name of its own, "UNKNOWN_ARCH", while 7 stands for a code without a name and gives
// an empty string.
void TestQelProgrammDescription::architectureNames_data()
{
    QTest::addColumn<int>("architecture");
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown") << 0 << "UNKNOWN_ARCH";
    QTest::newRow("x86") << 1 << "x86";
    QTest::newRow("x86_64") << 2 << "x86_64";
    QTest::newRow("other") << 7 << "";
}

void TestQelProgrammDescription::architectureNames()
{
    QFETCH(int, architecture);
    QFETCH(QString, name);
    QCOMPARE(ProgrammDescription::architectureName(architecture), name);
}

QTEST_MAIN(TestQelProgrammDescription)
#include "tst_qelprogrammdescription.moc"
