// "setvideosettings" brings its values into range and stores them where a recording
// reads them.

#include "kernel/main/app/Overseer.h"
#include "kernel/util/Exception.h"
#include "snelling/commands/SetVideoSettings.h"
#include "snelling/video/VideoSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using qel::commands::grab::SetVideoSettings;
using qel::grab::video::VideoSettings;

// Runs the real command against a settings file of its own and reads the result back through
// VideoSettings. Each case goes the same way: arguments into setParameters(), execute() to store
// them, then VideoSettings::read() for the comparison. The settings file is shared by all the
// tests, so what one stores is still there for the next, and the order of the slots matters.
class TestSetVideoSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // A file in the temporary folder keeps the test away from the user's own settings and makes
    // sure nothing is stored at the start.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    // Has to stay ahead of the other tests: Qt Test runs slots in the order of declaration, and
    // the later ones write to the same file, after which the defaults are no longer what is read.
    void defaultsBeforeAnythingIsStored()
    {
        const VideoSettings stored = VideoSettings::read();
        QCOMPARE(stored.tempFileSizeMB, 50);
        QCOMPARE(stored.framesPerSecond, 25);
        QCOMPARE(stored.kilobitsPerSecond, 1200);
        QVERIFY(stored.useMemoryAsBuffer);
    }

    void valuesAreBroughtIntoRange_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<bool>("memory");
        QTest::newRow("below every bound") << QStringList{"0", "0", "50", "0"} << 1 << 1 << 100 << false;
        QTest::newRow("chunk size above 1000") << QStringList{"5000", "30", "2000", "1"} << 1000 << 30 << 2000 << true;
        QTest::newRow("in range") << QStringList{"20", "12", "800", "1"} << 20 << 12 << 800 << true;
        QTest::newRow("negative") << QStringList{"-3", "-1", "-100", "0"} << 1 << 1 << 100 << false;
    }
    void valuesAreBroughtIntoRange()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, size);
        QFETCH(int, fps);
        QFETCH(int, kbps);
        QFETCH(bool, memory);
        SetVideoSettings command;
        // Numbers outside the range must be accepted here; they are corrected, not refused.
        QVERIFY(command.setParameters(std::vector<QString>(arguments.begin(), arguments.end())));
        command.execute();
        const VideoSettings stored = VideoSettings::read();
        QCOMPARE(stored.tempFileSizeMB, size);
        QCOMPARE(stored.framesPerSecond, fps);
        QCOMPARE(stored.kilobitsPerSecond, kbps);
        QCOMPARE(stored.useMemoryAsBuffer, memory);
        // The limit counts a megabyte as 1000000 bytes, so a size of 20 gives 20000000. The cast
        // also gives both sides the same type, which QCOMPARE needs.
        QCOMPARE(stored.chunkSizeLimit(), quint64(size) * 1000000u);
        // The panel shows the stored values next time.
        const qel::main::ParameterSet &set = command.getParameterSets().front();
        QCOMPARE(set.getParameter(0)->getDefaultParameterForDefaultGUI(), QString::number(size));
        QCOMPARE(set.getParameter(2)->getDefaultParameterForDefaultGUI(), QString::number(kbps));
        // A newly built command has to offer the stored value too, not just the object that was
        // executed.
        QCOMPARE(SetVideoSettings().getParameterSets().front().getParameter(1)->getDefaultParameterForDefaultGUI(),
                 QString::number(fps));
    }

    void unreadableValuesChangeNothing()
    {
        // Stores a valid set first. Its size of 10 differs from the default 50 and from the sizes
        // of the rows above, so the last check can't pass on a leftover value.
        SetVideoSettings first;
        QVERIFY(first.setParameters({"10", "10", "500", "1"}));
        first.execute();
        SetVideoSettings command;
        // Refusing "ten" at once is accepted as well as failing later in execute(). In the second
        // case an execute() that doesn't throw leaves the text empty, and the comparison fails.
        if (command.setParameters({"ten", "10", "500", "1"})) {
            // The line fails with the reason.
            QString failure;
            try {
                command.execute();
            } catch (const qel::Exception &error) {
                failure = error.getMessage();
            }
            QCOMPARE(failure, QString("Parameter failure"));
        }
        QCOMPARE(VideoSettings::read().tempFileSizeMB, 10);
    }
};

QTEST_MAIN(TestSetVideoSettings)
#include "tst_setvideosettings.moc"
