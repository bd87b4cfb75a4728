/*
 * Drives the page setup dialog through its child widgets and checks how paper size, orientation,
 * width and height follow one another when one of them changes. Two tests go through setupPage
 * with a real page, one accepting and one cancelling, and compare the page afterwards. The measure
 * system is a singleton shared by all tests, so the unit is set to metric before each one.
 */
#include "ostrel/scene/MeasureSystem.h"
#include "quarrow/gui/PageSetupDialog.h"
#include "quarrow/report/form/Page.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using qel::diagram::report::Page;
using qel::diagram::report::gui::PageSetupDialog;

namespace {

// Holds borrowed pointers to the dialog's widgets, looked up by object name. A name that matches
// nothing gives null, and the pointers must not outlive the dialog.
struct Fields
{
    explicit Fields(QDialog &d)
        : size(d.findChild<QComboBox *>(QStringLiteral("cbPageSize"))),
          width(d.findChild<QDoubleSpinBox *>(QStringLiteral("sbWidth"))),
          height(d.findChild<QDoubleSpinBox *>(QStringLiteral("sbHeight"))),
          portrait(d.findChild<QRadioButton *>(QStringLiteral("chkPortrait"))),
          landscape(d.findChild<QRadioButton *>(QStringLiteral("chkLandscape"))),
          top(d.findChild<QDoubleSpinBox *>(QStringLiteral("sbTop"))),
          right(d.findChild<QDoubleSpinBox *>(QStringLiteral("sbRight")))
    {
    }
    QComboBox *size;
    QDoubleSpinBox *width, *height;
    QRadioButton *portrait, *landscape;
    QDoubleSpinBox *top, *right;
};

/// Runs setupPage, doing what the user does while the dialog is open.
bool runDialog(PageSetupDialog &dialog, Page *page, const std::function<void(Fields &)> &user)
{
    // Queued before setupPage, which blocks, so the callback runs from the dialog's event loop. It
    // must accept or reject the dialog, or setupPage does not return.
    QTimer::singleShot(0, &dialog, [&]() {
        Fields fields(dialog);
        user(fields);
    });
    return dialog.setupPage(page);
}

} // namespace

class TestPageSetupDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function, so a check that fails while inches are set cannot carry them
    // into the next test.
    void init() { qel::util::MeasureSystem::getInstance()->setMetric(true); }

    void paperAndOrientation()
    {
        PageSetupDialog dialog;
        Fields f(dialog);
        QVERIFY(f.size && f.width && f.height && f.portrait && f.landscape);
        QCOMPARE(f.size->itemText(f.size->count() - 1), QStringLiteral("Custom"));
        QCOMPARE(f.width->suffix(), QStringLiteral(" mm"));
        f.portrait->setChecked(true);
        f.size->setCurrentText(QStringLiteral("DIN A4"));
        QCOMPARE(f.width->value(), 210.0);
        QCOMPARE(f.height->value(), 297.0);
        f.landscape->setChecked(true);
        QCOMPARE(f.width->value(), 297.0);
        QCOMPARE(f.height->value(), 210.0);
        QCOMPARE(f.size->currentText(), QStringLiteral("DIN A4"));

        // 100 x 210 matches no listed paper, and being higher than wide it also turns the
        // orientation to portrait.
        f.width->setValue(100);
        QCOMPARE(f.size->currentText(), QStringLiteral("Custom"));
        QVERIFY(f.portrait->isChecked());
        f.width->setValue(297);
        f.height->setValue(420);
        QCOMPARE(f.size->currentText(), QStringLiteral("DIN A3"));
        f.width->setValue(500);
        f.height->setValue(500);
        QVERIFY(f.portrait->isChecked()); // square counts as portrait
        f.size->setCurrentText(QStringLiteral("Custom"));
        QCOMPARE(f.width->value(), 500.0);
        f.width->setValue(0); // pages are at least 1 mm
        QCOMPARE(f.width->value(), 1.0);
    }

    void landscapePageComesBackUnchanged()
    {
        Page page(297, 210);
        // Four different margins, so that sides mixed up on the way through the dialog would show.
        page.setMargin(10, 15, 20, 25);
        PageSetupDialog dialog;
        QString seen;
        QVERIFY(runDialog(dialog, &page, [&](Fields &f) {
            seen = QStringLiteral("%1 %2 %3 %4").arg(f.landscape->isChecked()).arg(f.size->currentText())
                       .arg(f.top->value()).arg(f.right->value());
            dialog.accept();
        }));
        QCOMPARE(seen, QStringLiteral("1 DIN A4 10 15"));
        QCOMPARE(page.getPageSize(), QSizeF(297, 210));
        QCOMPARE(page.getMarginTop(), 10.f);
        QCOMPARE(page.getMarginRight(), 15.f);
        QCOMPARE(page.getMarginBottom(), 20.f);
        QCOMPARE(page.getMarginLeft(), 25.f);
    }

    void cancelLeavesThePage()
    {
        Page page(210, 297);
        PageSetupDialog dialog;
        QVERIFY(!runDialog(dialog, &page, [&](Fields &f) {
            f.width->setValue(100);
            dialog.reject();
        }));
        QCOMPARE(page.getPageSize(), QSizeF(210, 297));
    }

    void inchesRoundTheEntries()
    {
        qel::util::MeasureSystem::getInstance()->setMetric(false);
        PageSetupDialog dialog;
        Fields f(dialog);
        QCOMPARE(f.width->suffix(), QStringLiteral(" inch"));
        f.portrait->setChecked(true);
        f.size->setCurrentText(QStringLiteral("DIN A4"));
        // 210 mm / 25.4 is 8.268 and 297 mm / 25.4 is 11.693, rounded to two decimals. Read back,
        // 8.27 inch is 210.06 mm, no longer exactly A4, hence Custom below.
        QCOMPARE(f.width->value(), 8.27);
        QCOMPARE(f.height->value(), 11.69);
        QCOMPARE(f.size->currentText(), QStringLiteral("Custom"));
        qel::util::MeasureSystem::getInstance()->setMetric(true);
    }
};

QTEST_MAIN(TestPageSetupDialog)
#include "tst_pagesetupdialog.moc"
