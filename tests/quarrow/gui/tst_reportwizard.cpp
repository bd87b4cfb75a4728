// The report wizard driven through its pages: sources and the kinds they offer, the axis
// box for circle and stereo plots, "Add another Diagram", going back from the settings
// page, and the stored template after Finish or Cancel ("setcollisionreport").
#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/panels/ParameterSetPanel.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/gui/ReportWizard.h"
#include "quarrow/gui/commands/SetCollisionReport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;
using qel::gui::diagram::ReportWizard;

namespace {

QStringList texts(const QListWidget *list)
{
    QStringList all;
    for (int row = 0; row < list->count(); ++row)
        all << list->item(row)->text();
    return all;
}

void choose(QListWidget *list, const QString &text)
{
    // Without a match value(0) is null, and the list is left with no current item.
    list->setCurrentItem(list->findItems(text, Qt::MatchExactly).value(0));
}

/// Walks one diagram through the four pages up to the settings page.
void walk(ReportWizard &wizard, const QString &source, const QString &kind)
{
    // The pages are numbered 0 to 3: source, kind, decorations, settings. The source must be
    // chosen before moving on because it decides which kinds the next page lists. The decoration
    // page is passed with its boxes as they stand.
    QCOMPARE(wizard.currentId(), 0);
    choose(wizard.sourceList(), source);
    wizard.next();
    choose(wizard.kindList(), kind);
    wizard.next();
    wizard.next();
    QCOMPARE(wizard.currentId(), 3);
}

// Reads a template back and names its diagrams in order. The generated diagrams belong to the
// caller, so each is deleted once its type name is taken.
QStringList kindsOf(const QString &text)
{
    QStringList kinds;
    for (Diagram *diagram : DiagramHandler::getInstance()->generateFromTemplate(text)) {
        kinds << DiagramHandler::getTypeName(diagram->getTypeInfo());
        delete diagram;
    }
    return kinds;
}

/// Runs `drive` on the next modal wizard.
void driveNextWizard(std::function<void(ReportWizard *)> drive)
{
    // Has to be called before the command that opens the wizard, because that command blocks in
    // the dialog's own event loop, where this timer fires. As long as no wizard is the active
    // modal widget, a new timer is armed. The function passed in must finish or reject the wizard,
    // or the command does not return.
    QTimer::singleShot(0, [drive] {
        auto *wizard = qobject_cast<ReportWizard *>(QApplication::activeModalWidget());
        if (!wizard)
            return driveNextWizard(drive);
        drive(wizard);
    });
}

} // namespace

class TestReportWizard : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;

private slots:
    // Sends the settings to a temporary file, so the user's own stay untouched. The folder is a
    // member and so outlives the single tests.
    void initTestCase() { qel::main::Overseer::getInstance()->setSettingsFile(m_Dir.filePath("settings.ini")); }

    void threeDiagramsInOrder()
    {
        ReportWizard wizard;
        wizard.show();
        QCOMPARE(texts(wizard.sourceList()),
                 QStringList({"Area", "Faces", "Perimeter", "Perimeter to Area Quotient", "Hierarchy", "Stereoplot"}));

        walk(wizard, QStringLiteral("Area"), QStringLiteral("Bardiagram"));
        // Reaching the settings page builds the diagram to be edited, and the button for adding
        // another one shows there.
        QVERIFY(wizard.editedDiagram());
        QVERIFY(wizard.button(QWizard::CustomButton1)->isVisible());
        QCOMPARE(wizard.button(QWizard::CustomButton1)->text(), QStringLiteral("Add another Diagram"));
        // The click moves the edited diagram into the collection and starts again at the source
        // page, where the button is hidden.
        wizard.button(QWizard::CustomButton1)->click();
        QCOMPARE(wizard.currentId(), 0);
        QCOMPARE(wizard.collectedDiagrams().size(), size_t(1));
        QVERIFY(!wizard.button(QWizard::CustomButton1)->isVisible());

        // Stereoplot: one kind, and no axes.
        choose(wizard.sourceList(), QStringLiteral("Stereoplot"));
        wizard.next();
        QCOMPARE(texts(wizard.kindList()), QStringList("Stereoplotdiagram"));
        wizard.next();
        // The pointer is used again for the third diagram: the wizard keeps one box and changes
        // its state from round to round.
        QCheckBox *axes = wizard.decorationBox(DiagramHandler::XYAxisBit);
        QVERIFY(!axes->isChecked() && !axes->isEnabled());
        wizard.next();
        wizard.button(QWizard::CustomButton1)->click();
        QCOMPARE(wizard.collectedDiagrams().size(), size_t(2));

        // A line diagram: its kinds, the axis box back on.
        choose(wizard.sourceList(), QStringLiteral("Faces"));
        wizard.next();
        QCOMPARE(texts(wizard.kindList()), QStringList({"Linediagram", "Bardiagram", "Circlediagram", "Areadiagram"}));
        choose(wizard.kindList(), QStringLiteral("Linediagram"));
        wizard.next();
        QVERIFY(axes->isEnabled());
        // Leaving the stereo plot enables the box without checking it, so the tick has to be set
        // by hand.
        axes->setChecked(true);
        wizard.next();
        // Finishing takes in the diagram still being edited: two were collected by the button, and
        // this one makes three.
        wizard.button(QWizard::FinishButton)->click();
        QCOMPARE(wizard.result(), int(QDialog::Accepted));

        // These are the type names from the template, spelt differently from the list texts, such
        // as "BarDiagram" for "Bardiagram". Their order is the order in which the diagrams were
        // added.
        QCOMPARE(kindsOf(wizard.templateText()), QStringList({"BarDiagram", "StereoPlotDiagram", "LineDiagram"}));
        QVERIFY(wizard.templateText().trimmed().startsWith(QStringLiteral("<reporttemplate>")));
        QVERIFY(!wizard.templateText().contains(QStringLiteral("<?xml")));
    }

    // The settings page beside the program's logo (360 x 96, as the program's wizard shows
    // it): every row of the option panels, with the hints wrapped under their values, lies
    // clear of the others and is as tall as its text needs.
    void settingsRowsLieClearOfEachOther()
    {
        qel::main::installMainWindowWidgets(); // the program's parameter panels
        ReportWizard wizard;
        QPixmap logo(360, 96);
        logo.fill(Qt::darkBlue);
        wizard.setPixmap(QWizard::WatermarkPixmap, logo);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        choose(wizard.sourceList(), QStringLiteral("Area"));
        wizard.next();
        choose(wizard.kindList(), QStringLiteral("Bardiagram"));
        wizard.next();
        for (int bit : {DiagramHandler::XYAxisBit, DiagramHandler::BackgroundBit, DiagramHandler::LegendBit,
                        DiagramHandler::HeadLineBit})
            wizard.decorationBox(bit)->setChecked(true);
        wizard.next();
        QCOMPARE(wizard.currentId(), 3);
        auto *area = wizard.currentPage()->findChild<QScrollArea *>();
        QVERIFY(area);
        QTRY_VERIFY(area->widget()->isVisible());
        // Handles pending layout requests, so that the geometry read below is the final one.
        QApplication::processEvents();
        QWidget *content = area->widget();
        QList<QWidget *> rows;
        // Direct children alone count as rows, because a nested widget lies inside its parent and
        // would be reported as an overlap. Hidden children are left out, as their geometry means
        // nothing here.
        for (auto *panel : content->findChildren<qel::main::ParameterSetPanel *>())
            for (QWidget *child : panel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                if (child->isVisibleTo(panel))
                    rows << child;
        // Guards the loops below, which would pass without checking anything if no rows were
        // found.
        QVERIFY(rows.size() > 20);
        for (QWidget *row : rows) {
            if (auto *label = qobject_cast<QLabel *>(row))
                if (label->wordWrap())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(label->text() + QStringLiteral(": %1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        }
        // Starting j at i + 1 compares each pair once and no row with itself.
        for (int i = 0; i < rows.size(); ++i)
            for (int j = i + 1; j < rows.size(); ++j) {
                // Rows of different panels have different parents, so both are mapped to the
                // common content widget first. Rows that merely touch do not intersect: one
                // covering pixels 0 to 9 is clear of one starting at 10.
                const QRect a(rows[i]->mapTo(content, QPoint(0, 0)), rows[i]->size());
                const QRect b(rows[j]->mapTo(content, QPoint(0, 0)), rows[j]->size());
                QVERIFY2(!a.intersects(b), qPrintable(rows[i]->objectName() + QStringLiteral(" over ") + rows[j]->objectName()));
            }
    }

    void backFromTheSettingsBuildsANewDiagram()
    {
        ReportWizard wizard;
        wizard.show();
        walk(wizard, QStringLiteral("Area"), QStringLiteral("Circlediagram"));
        // Good only until back() is called, which drops the edited diagram.
        const Diagram *first = wizard.editedDiagram();
        QVERIFY(first);
        QVERIFY(!(DiagramHandler::getDecorations(const_cast<Diagram *>(first)) & DiagramHandler::XYAxisBit));
        wizard.back();
        QVERIFY(!wizard.editedDiagram());
        QVERIFY(!wizard.button(QWizard::CustomButton1)->isVisible());
        // The first step back led to the decorations; this one leads to the kinds, where another
        // choice can be made.
        wizard.back();
        choose(wizard.kindList(), QStringLiteral("Bardiagram"));
        wizard.next();
        // The axis box stays as it was (unchecked) but may be checked again.
        QVERIFY(wizard.decorationBox(DiagramHandler::XYAxisBit)->isEnabled());
        wizard.decorationBox(DiagramHandler::XYAxisBit)->setChecked(true);
        wizard.next();
        QVERIFY(wizard.editedDiagram());
        // Compares the dynamic type, which shows that a new diagram was built and the circle
        // diagram not used again.
        QVERIFY(*wizard.editedDiagram()->getTypeInfo() == typeid(qel::diagram::diagrams::BarDiagram));
        QVERIFY(DiagramHandler::getDecorations(wizard.editedDiagram()) & DiagramHandler::XYAxisBit);
        // Diagrams that were built and then left by going back must not slip into the collection.
        QVERIFY(wizard.collectedDiagrams().empty());
    }

    void commandStoresOnlyOnFinish()
    {
        const QString key = qel::commands::diagram::SetCollisionReport::TemplateKey;
        // A template without diagrams, unlike anything the wizard would produce here, so an
        // unwanted save shows.
        qelSettings()->setValue(key, QStringLiteral("<reporttemplate/>"));

        // Cancel after adding a diagram: the template stays.
        driveNextWizard([](ReportWizard *wizard) {
            walk(*wizard, QStringLiteral("Area"), QStringLiteral("Bardiagram"));
            wizard->button(QWizard::CustomButton1)->click();
            wizard->reject();
        });
        // Returns once the driven wizard is closed, so the stored value can be checked at once.
        qel::commands::diagram::SetCollisionReport().execute();
        QCOMPARE(qelSettings()->value(key).toString(), QStringLiteral("<reporttemplate/>"));

        driveNextWizard([](ReportWizard *wizard) {
            walk(*wizard, QStringLiteral("Perimeter"), QStringLiteral("Areadiagram"));
            wizard->button(QWizard::FinishButton)->click();
        });
        qel::commands::diagram::SetCollisionReport().execute();
        // A single diagram is stored: the bar diagram collected in the cancelled run has not
        // survived into this one.
        QCOMPARE(kindsOf(qelSettings()->value(key).toString()), QStringList("AreaDiagram"));
    }
};

QTEST_MAIN(TestReportWizard)
#include "tst_reportwizard.moc"
