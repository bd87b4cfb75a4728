// The point-file dialogs: both add the ending the commands accept.
#include "menrith/gui/PointFileDialogs.h"

#include <QFileDialog>
#include <QtTest>

#include <memory>

// Creates the export and the import dialog without showing them and reads their settings back, so
// no user input is needed. Both share the suffix, while the accept mode tells saving from opening.
class TestPointFileDialogs : public QObject
{
    Q_OBJECT

private slots:
    void bothDialogsDefaultToText()
    {
        const std::unique_ptr<QFileDialog> save(qel::gui::trajectory::createExportPointsDialog());
        const std::unique_ptr<QFileDialog> open(qel::gui::trajectory::createImportPointsDialog());
        // Qt appends this suffix to a name typed without one, so "points" becomes "points.txt".
        QCOMPARE(save->defaultSuffix(), QStringLiteral("txt"));
        QCOMPARE(open->defaultSuffix(), QStringLiteral("txt"));
        QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(open->windowTitle(), QStringLiteral("Load Trajectory Points"));
        QCOMPARE(save->nameFilters(), QStringList{QStringLiteral("Text File (*.txt)")});
    }
};

QTEST_MAIN(TestPointFileDialogs)
#include "tst_pointfiledialogs.moc"
