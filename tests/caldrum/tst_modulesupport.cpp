// The support module's start-up: the daily rule of the update check, the dump folder,
// the module's description and its commands.

#include "caldrum/ModuleSupport.h"
#include "caldrum/NativeCommands.h"
#include "caldrum/SupportSettings.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/modules/InformationObject.h"
#include "kernel/main/modules/ModuleManager.h"

#include "CapturedLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

using vyr::support::ModuleSupport;

namespace {
const QString Skipping = QStringLiteral("Skipping check for updates, because we have already checked today.");
}

// All tests share one settings file and one command runner, and stored values survive from one
// test to the next. Each test that starts a module therefore sets or removes the update-check
// switch first, so that it does not depend on what ran before.
class TestModuleSupport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    // Filled by the runner set in initTestCase(). It keeps growing until a test clears it.
    QStringList m_Commands;

    // Starts a fresh module; the status texts it reported.
    QStringList start(std::unique_ptr<qel::main::Module> &module)
    {
        // The caller's pointer owns the module, so the module lives on after start() and is
        // destroyed when the test's scope ends.
        module.reset(ModuleSupport::ModuleSupportFactory::getInstance()->createModule());
        QStringList status;
        // The callback refers to a local list, so it may be called only while doStartupActions()
        // is running.
        module->doStartupActions([&status](const QString &text) { status << text; });
        return status;
    }

private slots:
    void initTestCase()
    {
        qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath(QStringLiteral("settings.ini")));
        // Records the command line instead of running it and reports success, so dailyRule() can
        // tell from the list whether the check was started.
        vyr::support::NativeCommands::setRunner([this](const QString &line) {
            m_Commands << line;
            return true;
        });
    }

    // The runner holds a pointer to this object and has to be removed before the object is gone.
    void cleanupTestCase() { vyr::support::NativeCommands::setRunner({}); }

    void description()
    {
        qel::main::InformationObject *information =
            ModuleSupport::ModuleSupportFactory::getInstance()->getInformationObject();
        QCOMPARE(information->getName(), QStringLiteral("Support"));
        QCOMPARE(information->getDescription(),
                 QStringLiteral("Implements some support functionality like calling a crash handler or checking "
                                "online for updates."));
        // Paths starting with ":/" are Qt resources built into the program, so this fails when the
        // resource file is not linked in.
        for (const char *page : {":/caldrum/authors.html", ":/caldrum/vyrlicense.html", ":/caldrum/support.png"})
            QVERIFY2(QFile::exists(QString::fromLatin1(page)), page);
        for (const char *command : {"crashme", "setenableupdatecheck", "updatecheck"})
            QVERIFY2(qel::main::ModuleManager::getInstance()->getCommand(QString::fromLatin1(command)), command);
    }

    void dailyRule_data()
    {
        QTest::addColumn<QVariant>("enabled");   // invalid: not stored
        QTest::addColumn<QVariant>("lastCheck"); // invalid: not stored
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("skipMessage");

        QTest::newRow("never checked") << QVariant() << QVariant() << true << false;
        QTest::newRow("checked yesterday") << QVariant() << QVariant(QDate::currentDate().addDays(-1)) << true << false;
        QTest::newRow("checked today") << QVariant() << QVariant(QDate::currentDate()) << false << true;
        // A stored date later than today, here by three days, counts as already checked: the rule
        // is "not before today", not "equal to today".
        QTest::newRow("date in the future") << QVariant() << QVariant(QDate::currentDate().addDays(3)) << false << true;
        // When switched off, the module is silent too: neither the command nor the skipping
        // message may appear.
        QTest::newRow("switched off") << QVariant(false) << QVariant() << false << false;
        QTest::newRow("switched on") << QVariant(true) << QVariant() << true << false;
    }

    void dailyRule()
    {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, lastCheck);
        QFETCH(bool, runs);
        QFETCH(bool, skipMessage);
        QSettings *settings = qelSettings();
        // Without removing both keys, values would leak between rows: "switched on" stores no date
        // and would inherit the future date of an earlier row, so its check would be skipped.
        settings->remove(vyr::support::UpdateCheckKey);
        settings->remove(vyr::support::LastUpdateCheckKey);
        if (enabled.isValid())
            settings->setValue(vyr::support::UpdateCheckKey, enabled);
        if (lastCheck.isValid())
            settings->setValue(vyr::support::LastUpdateCheckKey, lastCheck);
        m_Commands.clear();
        // Has to exist before the module starts, or the message written during start-up would be
        // missed.
        testsupport::CapturedLog log;
        std::unique_ptr<qel::main::Module> module;
        QCOMPARE(start(module), QStringList(QStringLiteral("Initializing support module")));
        // Compares the whole list, so a check started twice fails as well.
        QCOMPARE(m_Commands, runs ? QStringList(QStringLiteral("updatecheck")) : QStringList());
        QCOMPARE(log.sink->contains(Skipping, 4000), skipMessage);
    }

    void dumpFolderIsMadePrivate()
    {
        qelSettings()->setValue(vyr::support::UpdateCheckKey, false);
        // Neither level exists yet, so the module has to create the parent folder too.
        const QString folder = m_Dir.filePath(QStringLiteral("dumps/deeper"));
        qelSettings()->setValue(vyr::support::DumpDirKey, folder);
        testsupport::CapturedLog log;
        std::unique_ptr<qel::main::Module> module;
        start(module);
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        // st_mode also carries the file type; the mask leaves the permission bits. 0700 gives
        // access to the owner alone.
        QCOMPARE(int(info.st_mode & 0777), 0700);
        QVERIFY(!log.sink->contains(QStringLiteral("DEBUG could not create dump dir")));
    }

    void dumpFolderThatCannotBeMade()
    {
        qelSettings()->setValue(vyr::support::UpdateCheckKey, false);
        // A regular file stands where a parent folder is needed. That fails for every user, even
        // root, whom missing permissions would not stop.
        QFile blocker(m_Dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qelSettings()->setValue(vyr::support::DumpDirKey, m_Dir.filePath(QStringLiteral("file/dumps")));
        testsupport::CapturedLog log;
        std::unique_ptr<qel::main::Module> module;
        start(module);
        int messages = 0;
        // Each match adds 1, so the sum is the number of messages with this text and level;
        // exactly one is expected.
        for (const qel::log::LogRecord &record : log.sink->records())
            messages += record.message == QLatin1String("DEBUG could not create dump dir") && record.level == 2000;
        QCOMPARE(messages, 1);
        // Later tests start modules too and would otherwise run into the same blocked folder.
        qelSettings()->remove(vyr::support::DumpDirKey);
    }

    void handlerLivesWithTheModule()
    {
        struct sigaction before = {};
        // With a null new action, sigaction() only reports the current handler and changes
        // nothing.
        sigaction(SIGSEGV, nullptr, &before);
        qelSettings()->setValue(vyr::support::UpdateCheckKey, false);
        {
            // The inner scope destroys the module before the handler is read again, so the
            // comparison shows whether its destruction put the earlier handler back.
            std::unique_ptr<qel::main::Module> module;
            start(module);
            QVERIFY(static_cast<ModuleSupport *>(module.get())->getCrashHandler());
        }
        struct sigaction after = {};
        sigaction(SIGSEGV, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }
};

QTEST_MAIN(TestModuleSupport)
#include "tst_modulesupport.moc"
