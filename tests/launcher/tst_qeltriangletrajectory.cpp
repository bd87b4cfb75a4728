#include "tests/launcher/QelProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QtTest>

#include <cmath>

/// Runs the real program headless on a script that moves the upper sample jaw onto the
/// lower one along a joint-axis triangle path: the run ends with its accepted steps, the
/// contacts of its steps are exported, and the project keeps them through a save and a load.
class TestQelTriangleTrajectory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void theUpperJawClosesAlongItsJointAxis();

private:
    QString m_Program;
    QString m_Source;
    QTemporaryDir m_Dir;
};

void TestQelTriangleTrajectory::initTestCase()
{
    m_Program = qelProgram();
    m_Source = qelSource();
    QEL_REQUIRE_PROGRAM_AND_SAMPLES(m_Dir);
}

void TestQelTriangleTrajectory::theUpperJawClosesAlongItsJointAxis()
{
    // The upper jaw is first moved down near the lower one (as the main job does). The joint
    // axis lies behind and above the arch (in mm, the scans' unit), the apex in front; the
    // second key is the first turned by 0.5° about the axis and lowered by 0.5 mm, which
    // presses the cusps together: the run approaches them and slides along them.
    const double p[3][3] = {{-50, -10, 25}, {50, -10, 25}, {0, 35, 15}};
    const double a = -0.5 * M_PI / 180.0;
    QStringList coordinates;
    for (const auto &q : p)
        coordinates << QString::number(q[0]) << QString::number(q[1]) << QString::number(q[2]);
    for (const auto &q : p) {
        const double y = q[1] + 10.0, z = q[2] - 25.0;
        coordinates << QString::number(q[0]) << QString::number(-10.0 + y * std::cos(a) - z * std::sin(a), 'g', 12)
                    << QString::number(25.0 + y * std::sin(a) + z * std::cos(a) - 0.5, 'g', 12);
    }
    const QString csv = m_Dir.filePath("triangle.csv");
    const QString reloaded = m_Dir.filePath("triangle-reloaded.csv");
    const QString project = m_Dir.filePath("triangle.qelproject");
    const QString script = m_Dir.filePath("triangle.qelscript");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString("loadmodel(\"samples/lower-jaw.ply\", \"lower jaw\")\n"
                       "loadmodel(\"samples/upper-jaw.ply\", \"upper jaw\")\n"
                       "translate(\"upper jaw\",0,0,-3.2,0)\n"
                       "starttriangletrajectory(\"upper jaw\",0.05,[%1],5,5,0.3,0.3)\n"
                       "exportcollisiondata(\"%2\",1)\n"
                       "saveproject(\"%3\")\n"
                       "loadproject(\"%3\")\n"
                       "exportcollisiondata(\"%4\",1)\n")
                   .arg(coordinates.join(','), csv, project, reloaded)
                   .toUtf8());
    file.close();

    const QelRun result = runQel(m_Program, {"--script", script, "--quit"}, m_Source, m_Dir.filePath("settings.ini"));
    const QString output = result.lines.join('\n');
    QVERIFY2(result.finished, "the run ends by itself");
    QVERIFY2(result.lines.filter(QRegularExpression("^Script line failed")).isEmpty(),
             qPrintable(output + "\n" + result.errors));
    const QStringList ends = result.lines.filter(QRegularExpression("^Triangle trajectory of upper jaw: \\d+ accepted steps$"));
    QVERIFY2(ends.size() == 1, qPrintable(output));
    const int steps = ends.first().section(' ', 5, 5).toInt();
    QVERIFY2(steps > 10, qPrintable(ends.first()));

    // The jaws met: contacts of both at steps of the run, and the same after the reload.
    const QStringList rows = sortedRows(csv);
    QVERIFY2(rows.size() > 1, qPrintable(rows.join('\n')));
    QVERIFY(rows.filter(",lower jaw,").size() > 0 && rows.filter(",upper jaw,").size() > 0);
    for (const QString &row : rows) {
        if (row.startsWith("Timestep"))
            continue;
        QVERIFY2(row.section(',', 0, 0).toInt() < steps, qPrintable(row));
    }
    QCOMPARE(sortedRows(reloaded), rows);
}

QTEST_GUILESS_MAIN(TestQelTriangleTrajectory)
#include "tst_qeltriangletrajectory.moc"
