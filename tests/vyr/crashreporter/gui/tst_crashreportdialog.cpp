// The crash-report program's dialog: what it shows and its two buttons.

#include "vyr/crashreporter/gui/CrashReportDialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// Builds the crash-report dialog directly with fixed texts and inspects its widgets. The first
// test compares what is displayed, the second clicks a button and looks at how the dialog ended.
class TestCrashReportDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsProgramFolderAndException()
    {
        const QString folder = QStringLiteral("/tmp/dumps/{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}");
        vyr::crashreporter::CrashReportDialog dialog(QStringLiteral("qel"), folder,
                                                     QStringLiteral("Excpetion Infos:\nan Access Violation"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("qel crashed"));
        // The widgets are found by object name, so "folder" and "exception" must stay as they are
        // in the dialog; another name gives a null pointer here.
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("folder"))->text(), folder);
        QCOMPARE(dialog.findChild<QPlainTextEdit *>(QStringLiteral("exception"))->toPlainText(),
                 QStringLiteral("Excpetion Infos:\nan Access Violation"));
        QStringList buttons;
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            buttons << button->text();
        // Sorted so that the order in which the buttons were created does not matter.
        buttons.sort();
        QCOMPARE(buttons, QStringList({QStringLiteral("Close"), QStringLiteral("Open folder")}));
    }

    void closeEndsTheDialog()
    {
        vyr::crashreporter::CrashReportDialog dialog(QStringLiteral("qel"), QStringLiteral("/tmp"), QString());
        dialog.show();
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Close"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
        // Rejected is 0, which is also the result of a dialog nobody has closed. The visibility
        // check after it is what proves that the click worked.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestCrashReportDialog)
#include "tst_crashreportdialog.moc"
