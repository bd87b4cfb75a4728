// "setindentationsettings": what it stores, what it refuses, what its form shows.

#include "dunmire/commands/SetIndentationSettings.h"

#include "kernel/main/app/Overseer.h"

#include "RunScriptLine.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using qel::commands::indentation::NumberOfStoredResultsKey;
using qel::commands::indentation::SetIndentationSettings;
using qel::commands::indentation::ShowOnlyLastRefineResultKey;

// The test functions share one settings file and build on each other. Qt Test runs them in the
// order of declaration, so the defaults are looked at before a value is stored.
class TestSetIndentationSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Points the settings at a new temporary directory: the user's settings stay untouched, and
    // the file starts out without the two keys.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void formShowsTheDefaults()
    {
        const SetIndentationSettings command;
        const auto &set = command.getParameterSets().front();
        QCOMPARE(set.getParameter(0)->getDefaultParameterForDefaultGUI(), QStringLiteral("1"));
        QCOMPARE(set.getParameter(1)->getDefaultParameterForDefaultGUI(), QStringLiteral("50"));
    }

    void values_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("showOnlyLast");
        QTest::addColumn<int>("stored");
        const QString refused = QStringLiteral("The number to store results must be -1 or greater then zero");
        // The rows depend on their order, since nothing resets the settings in between. This one
        // stores (false, -1), and the two refused rows after it must still find exactly that.
        QTest::newRow("(false, -1) stored") << "setindentationsettings(0,-1)" << QString() << false << -1;
        // The first argument is valid here, yet false stays stored: a refused line may not write
        // half of its values.
        QTest::newRow("(true, 0) refused") << "setindentationsettings(1,0)" << refused << false << -1;
        QTest::newRow("(true, -2) refused") << "setindentationsettings(1,-2)" << refused << false << -1;
        QTest::newRow("(true, 7) stored") << "setindentationsettings(1,7)" << QString() << true << 7;
        // Expects the values of the row before, true and 7.
        QTest::newRow("not a number") << "setindentationsettings(1,many)" << QStringLiteral("Parameter failure") << true << 7;
    }

    void values()
    {
        QFETCH(QString, line);
        QFETCH(QString, failure);
        QFETCH(bool, showOnlyLast);
        QFETCH(int, stored);
        const QString result = testsupport::runScriptLine(line);
        // A failing line may report the command's message or the general "refused"; both are
        // accepted.
        if (failure.isEmpty())
            QCOMPARE(result, QString());
        else
            QVERIFY2(result.contains(failure) || result == QLatin1String("refused"), qPrintable(result));
        QCOMPARE(qelSettings()->value(ShowOnlyLastRefineResultKey).toBool(), showOnlyLast);
        QCOMPARE(qelSettings()->value(NumberOfStoredResultsKey).toInt(), stored);
        // A new form offers what is stored.
        const SetIndentationSettings command;
        QCOMPARE(command.getParameterSets().front().getParameter(1)->getDefaultParameterForDefaultGUI(), QString::number(stored));
    }
};

QTEST_MAIN(TestSetIndentationSettings)
#include "tst_setindentationsettings.moc"
