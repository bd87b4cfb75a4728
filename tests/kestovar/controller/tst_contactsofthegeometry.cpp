// The real program on the sample jaws: the contacts of a scene are those of its
// geometry. Whatever order the jaws and a far third model are loaded in (or the
// third removed again), the same placement and the same moves give the same
// steps, groups, triangle counts and areas as the two jaws alone, with every
// handler the user can choose and with the real-time check; a trajectory beside
// the third model records the same steps.
#include "tests/launcher/QelProcess.h"

#include <QDir>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Where "loadmodel" puts the upper jaw above the lower one when the two are
// loaded alone; every run places both there (and the far copy beside the upper
// one, 80 mm off), so that only the load order differs.
const QString UpperPlace = QStringLiteral("[1,0,0,0,0,1,0,0,0,0,1,0,0,0,17.968092946560194,1]");
const QString LowerPlace = QStringLiteral("[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]");
const QString DefaultHandler = QStringLiteral("octree kdtree threaded pool list global");

/// What one run left: its failed lines, the run's end line and the exported
/// rows, sorted.
struct Contacts
{
    bool finished = false;
    QStringList failed;
    QStringList ends;
    QStringList rows;
    QString output;
};

/// One run of the program: the models' load order (L lower jaw, U upper jaw, X
/// the far copy), the handler, the real-time check, whether the far copy is
/// removed once detection is on, and the moves.
struct Setup
{
    QString order;
    QString handler;
    bool realTime = false;
    bool removeFar = false;
    QString moves;

    QString key() const
    {
        return QStringList{order, handler, realTime ? "1" : "0", removeFar ? "1" : "0", moves}.join('|');
    }
    /// The same with the two jaws alone.
    Setup alone() const { return Setup{QStringLiteral("LU"), handler, realTime, false, moves}; }
};

/// The upper jaw lowered onto the lower one in two moves, each a step with
/// contacts.
const QString ClosingMoves = QStringLiteral("translate(\"upper jaw\",0,0,-3.5,0)\ntranslate(\"upper jaw\",0,0,-0.2,0)");
const QString Path = QStringLiteral("starttrajectory(\"upper jaw\",0.05,[0,0,9.3,0,0,9.06])");

/// The table's rows by name: every order with a far copy (and that copy
/// removed), with each handler the user can choose, and with the check that
/// refuses moves into contact.
QVector<QPair<QString, Setup>> table()
{
    QVector<QPair<QString, Setup>> rows;
    const QStringList orders{QStringLiteral("LUX"), QStringLiteral("XLU"), QStringLiteral("LXU"), QStringLiteral("UXL"),
                             QStringLiteral("ULX")};
    auto add = [&](const QString &handler, bool realTime) {
        const QString label = realTime ? QStringLiteral("real-time check") : handler;
        for (const QString &order : orders)
            rows.append({label + QStringLiteral(", ") + order, Setup{order, handler, realTime, false, ClosingMoves}});
        rows.append({label + QStringLiteral(", LXU, x removed"),
                     Setup{QStringLiteral("LXU"), handler, realTime, true, ClosingMoves}});
    };
    for (const QString &handler :
         {QStringLiteral("bruteforce"), QStringLiteral("kdtree threaded pool list global"), DefaultHandler})
        add(handler, false);
    add(DefaultHandler, true);
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestContactsOfTheGeometry : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_Dir;
    QMap<QString, Contacts> m_Runs; ///< by Setup::key

    /// Runs the setup's script in folder: loads, places the models (the far copy
    /// 80 mm beside the upper jaw), switches detection on, removes the far copy
    /// when asked, then runs the moves and exports the contacts.
    static Contacts run(const Setup &setup, const QString &folder)
    {
        const QString samples = qelSource() + QStringLiteral("/samples/");
        const QString csv = folder + QStringLiteral("/contacts.csv");
        QStringList lines;
        for (const QChar model : setup.order)
            lines << (model == 'L'
                          ? QStringLiteral("loadmodel(\"%1lower-jaw.ply\",\"lower jaw\")").arg(samples)
                          : QStringLiteral("loadmodel(\"%1upper-jaw.ply\",\"%2\")")
                                .arg(samples, model == 'U' ? QStringLiteral("upper jaw") : QStringLiteral("x")));
        lines << QStringLiteral("transform(\"lower jaw\",%1)").arg(LowerPlace)
              << QStringLiteral("transform(\"upper jaw\",%1)").arg(UpperPlace);
        if (setup.order.contains('X'))
            lines << QStringLiteral("transform(\"x\",%1)").arg(UpperPlace)
                  << QStringLiteral("translate(\"x\",80,0,0,0)");
        lines << QStringLiteral("setcollisionhandler(\"%1\",0.2)").arg(setup.handler)
              << QStringLiteral("setrealtimecollision(%1,50)").arg(setup.realTime ? 1 : 0)
              << QStringLiteral("activatecollision");
        if (setup.removeFar)
            lines << QStringLiteral("removesceneelement(\"x\")");
        lines << setup.moves << QStringLiteral("exportcollisiondata(\"%1\",1)").arg(csv);

        // No update check over the network.
        QFile settings(folder + QStringLiteral("/settings.ini"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[settings]\nupdatecheck=false\nindentationbonjourdiscovery=false\n");
        settings.close();
        const QelRun result = runQelScript(folder, lines.join('\n') + '\n');
        Contacts contacts;
        contacts.finished = result.finished;
        contacts.failed = result.lines.filter(QRegularExpression(QStringLiteral("^Script line failed")));
        contacts.ends = result.lines.filter(QRegularExpression(QStringLiteral("^Trajectory of upper jaw: ")));
        contacts.rows = sortedRows(csv);
        contacts.output = result.lines.join('\n') + '\n' + result.errors;
        return contacts;
    }

    /// Same failed lines, end lines and rows; the far copy has no rows of its
    /// own.
    void compareWithTheJawsAlone(const Setup &setup)
    {
        const Contacts contacts = m_Runs.value(setup.key());
        const Contacts alone = m_Runs.value(setup.alone().key());
        QVERIFY2(contacts.finished, qPrintable(contacts.output));
        QVERIFY2(contacts.rows.filter(QStringLiteral(",x,")).isEmpty(), qPrintable(contacts.rows.join('\n')));
        QCOMPARE(contacts.failed, alone.failed);
        QCOMPARE(contacts.ends, alone.ends);
        QCOMPARE(contacts.rows, alone.rows);
    }

private slots:
    /// Every run of the table and of the trajectory, each program in a folder of
    /// its own, a few side by side (each is a second or less; one after another
    /// they take long).
    void initTestCase()
    {
        QEL_REQUIRE_PROGRAM_AND_SAMPLES(m_Dir);
        std::vector<Setup> setups;
        for (const auto &row : table()) {
            setups.push_back(row.second);
            setups.push_back(row.second.alone());
        }
        const Setup trajectory{QStringLiteral("LXU"), DefaultHandler, false, false, Path};
        setups.push_back(trajectory);
        setups.push_back(trajectory.alone());
        QMap<QString, Setup> unique;
        for (const Setup &setup : setups)
            unique.insert(setup.key(), setup);
        const QVector<Setup> jobs = unique.values().toVector();
        QVector<Contacts> results(jobs.size());
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([&] {
                for (int i = next++; i < jobs.size(); i = next++) {
                    const QString folder = m_Dir.filePath(QString::number(i));
                    results[i] = QDir().mkpath(folder) ? run(jobs[i], folder) : Contacts();
                }
            });
        for (std::thread &worker : workers)
            worker.join();
        for (int i = 0; i < jobs.size(); ++i)
            m_Runs.insert(jobs[i].key(), results[i]);
    }

    void contactsDependOnTheGeometryOnly_data()
    {
        QTest::addColumn<Setup>("setup");
        for (const auto &row : table())
            QTest::newRow(qPrintable(row.first)) << row.second;
    }

    void contactsDependOnTheGeometryOnly()
    {
        QFETCH(Setup, setup);
        // The jaws alone meet: contacts of both, or the check refuses a move into
        // contact.
        const Contacts alone = m_Runs.value(setup.alone().key());
        QVERIFY2(alone.finished, qPrintable(alone.output));
        if (setup.realTime) {
            QVERIFY2(!alone.failed.isEmpty(), qPrintable(alone.output));
        } else {
            QVERIFY2(alone.failed.isEmpty(), qPrintable(alone.output));
            QVERIFY2(!alone.rows.filter(QStringLiteral(",lower jaw,")).isEmpty() &&
                         !alone.rows.filter(QStringLiteral(",upper jaw,")).isEmpty(),
                     qPrintable(alone.output + alone.rows.join('\n')));
        }
        compareWithTheJawsAlone(setup);
    }

    void aTrajectoryIsTheSameBesideAFarModel()
    {
        const Setup trajectory{QStringLiteral("LXU"), DefaultHandler, false, false, Path};
        const Contacts alone = m_Runs.value(trajectory.alone().key());
        QVERIFY2(alone.ends.size() == 1 &&
                     !alone.ends.contains(QStringLiteral("Trajectory of upper jaw: 0 accepted steps")),
                 qPrintable(alone.output));
        QVERIFY2(alone.rows.size() > 1, qPrintable(alone.output));
        compareWithTheJawsAlone(trajectory);
    }
};

QTEST_GUILESS_MAIN(TestContactsOfTheGeometry)
#include "tst_contactsofthegeometry.moc"
