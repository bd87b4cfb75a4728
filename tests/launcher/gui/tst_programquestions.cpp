#include "ProgramFixture.h"

#include "tests/FileSizeLimit.h"

#include "harrowby/commands/UnsavedWork.h"
#include "kernel/main/app/CommandProgressIndicator.h"
#include "kernel/main/app/MainWindow.h"
#include "kernel/main/events/ProjectChanges.h"
#include "kernel/main/script/ScriptLine.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/code/CodeEdit.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/form/Form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>

using namespace programtest;
using qel::diagram::report::DocumentManager;
using qel::diagram::report::gui::ReportEditor;

namespace {

const QString FormText = QStringLiteral("<form version=\"0.1\">\n\t<page pagewidth=\"210.0\" pageheight=\"297.0\" "
                                    "margin=\"20.0\">\n\t</page>\n</form>\n");

void idle()
{
    QVERIFY(programtest::waitUntilIdle(60000));
}

QMdiArea *workspace()
{
    return static_cast<qel::main::MainWindow *>(mainWindow())->getWorkspace();
}

QStringList workspaceTitles()
{
    QStringList titles;
    for (QMdiSubWindow *window : workspace()->subWindowList())
        titles << window->windowTitle();
    return titles;
}

ReportEditor *openEditor()
{
    for (QMdiSubWindow *window : workspace()->subWindowList())
        if (auto *editor = qobject_cast<ReportEditor *>(window->widget()))
            return editor;
    return nullptr;
}

/// Stores a one-page form under the name.
bool storeForm(const QString &name)
{
    const qel::diagram::report::Form::Handle form(new qel::diagram::report::Form());
    return form->load(FormText) && DocumentManager::getInstance()->save(form.get(), name);
}

/// The stored document "doc" as its form's text.
QString storedForm()
{
    const qel::diagram::report::Form::Handle form(DocumentManager::getInstance()->loadForm(QStringLiteral("doc")));
    QString text;
    if (form)
        form->save(&text);
    return text;
}

qel::main::CommandProgressIndicator *progress()
{
    return mainWindow()->findChild<qel::main::CommandProgressIndicator *>();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Answers the boxes that show while this lives with the given buttons in turn (Cancel
/// once they are used up) and notes each box's title and text; a file dialog is noted by
/// its title and gets fileName, or is cancelled when that is empty.
class Answers
{
public:
    explicit Answers(QList<QMessageBox::StandardButton> buttons, const QString &fileName = QString())
        : m_Buttons(std::move(buttons)), m_FileName(fileName)
    {
        m_Timer.setInterval(20);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { answer(); });
        m_Timer.start();
    }
    QStringList titles;
    QStringList texts;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // Progress dialogs are left alone: rejecting one would cancel its work.
        if (!modal || !modal->isVisible() || (!qobject_cast<QMessageBox *>(modal) && !qobject_cast<QFileDialog *>(modal)))
            return;
        titles << modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            texts << box->text();
            const QMessageBox::StandardButton wanted = m_Buttons.isEmpty() ? QMessageBox::Cancel : m_Buttons.takeFirst();
            if (QAbstractButton *button = box->button(wanted))
                button->click();
            else
                box->reject();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            texts << QString();
            if (m_FileName.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
                // Typed into the name field: selectFile leaves that field alone while it has
                // the keyboard focus (once the window got it), and the dialog then accepts
                // its folder, that is, it changes into it and stays open.
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                if (edit)
                    edit->setText(m_FileName);
                else
                    dialog->selectFile(m_FileName);
                static_cast<QDialog *>(dialog)->accept();
            }
        }
    }

    QList<QMessageBox::StandardButton> m_Buttons;
    QString m_FileName;
    QTimer m_Timer;
};

/// How the open project is given up: the main window's close (its listeners, as Ctrl+Q
/// reaches them), "New project" or "Load project".
enum class Step { Exit, New, Load };

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<QMessageBox::StandardButton>)

/// The questions before the open project is given up (Exit, New project, Load project):
/// open report editors first, then the project; the save a "Save" starts, and a failed
/// save from the menu.
class TestProgramQuestions : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    QString m_Other; // an empty project to load

    QString project(const QString &name) { return m_Dir.filePath(name + QStringLiteral(".qelproject")); }

    void runLine(const QString &line)
    {
        QVERIFY(qel::main::Overseer::getInstance()->executeNativeCommand(line));
        idle();
    }

    /// Saves the open project under the name: the project's own file from then on.
    void saveAs(const QString &fileName)
    {
        runLine(QStringLiteral("saveproject(%1)").arg(qel::main::ScriptLine::quote(fileName)));
        QTRY_VERIFY(QFileInfo::exists(fileName));
    }

    /// Gives the project up the step's way; for Exit, whether the close went on.
    bool take(Step step)
    {
        switch (step) {
        case Step::Exit: {
            QCloseEvent close;
            close.accept();
            emit qel::main::Overseer::getInstance()->mainWindowClosed(&close);
            return close.isAccepted();
        }
        case Step::New:
            menuAction(QStringLiteral("New project"))->trigger();
            break;
        case Step::Load:
            qel::main::Overseer::getInstance()->executeNativeCommand(
                QStringLiteral("loadproject(%1)").arg(qel::main::ScriptLine::quote(m_Other)));
            break;
        }
        return true;
    }

    /// An editor on the stored document "doc" whose code the user changed, and nothing else
    /// of the project unsaved.
    ReportEditor *editedForm()
    {
        if (!storeForm(QStringLiteral("doc")))
            return nullptr;
        DocumentManager::getInstance()->edit(QStringLiteral("doc"));
        if (!QTest::qWaitFor([] { return openEditor() != nullptr; }, 20000))
            return nullptr;
        ReportEditor *editor = openEditor();
        editor->getTabs()->setCurrentIndex(0);
        QTextCursor cursor(editor->getCodeEdit()->document());
        cursor.select(QTextCursor::Document);
        cursor.insertText(QString(FormText).replace(QStringLiteral("210.0"), QStringLiteral("148.0")));
        qel::commands::project::markProjectSaved();
        return editor;
    }

private slots:
    void initTestCase()
    {
        startProgram(m_Dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        m_Other = project(QStringLiteral("other"));
        saveAs(m_Other);
    }

    void cleanupTestCase() { stopProgram(); }

    void init()
    {
        // Open windows go without questions, then a new project.
        {
            Answers discard({QMessageBox::Discard, QMessageBox::Discard, QMessageBox::Discard});
            workspace()->closeAllSubWindows();
            QTRY_VERIFY(workspace()->subWindowList().isEmpty());
        }
        // A document of its own shows when the new project is there (the entry starts it
        // on a thread of its own).
        QVERIFY(storeForm(QStringLiteral("marker")));
        qel::commands::project::markProjectSaved();
        menuAction(QStringLiteral("New project"))->trigger();
        QTRY_VERIFY(DocumentManager::getInstance()->getNames().isEmpty());
        idle();
    }

    // Exit, New project and Load project ask about an editor's unsaved form first, as its
    // own close does: Cancel stops them with the form as typed, Yes stores it (a change of
    // the project, which the project's question then asks about), Discard lets them go on.
    void editorsAreAskedAboutFirst_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<QList<QMessageBox::StandardButton>>("buttons");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("goesOn");
        const QString editor = QStringLiteral("Close editor");
        using B = QMessageBox;
        QTest::newRow("Exit, Cancel") << Step::Exit << QList<B::StandardButton>{B::Cancel} << QStringList{editor} << false;
        QTest::newRow("New project, Cancel") << Step::New << QList<B::StandardButton>{B::Cancel} << QStringList{editor} << false;
        QTest::newRow("Load project, Cancel") << Step::Load << QList<B::StandardButton>{B::Cancel} << QStringList{editor} << false;
        QTest::newRow("Exit, Yes, then the project's Cancel")
            << Step::Exit << QList<B::StandardButton>{B::Yes, B::Cancel}
            << QStringList{editor, QStringLiteral("Quit Application")} << false;
        QTest::newRow("New project, Yes, then Discard")
            << Step::New << QList<B::StandardButton>{B::Yes, B::Discard} << QStringList{editor, QStringLiteral("New project")}
            << true;
        QTest::newRow("Exit, Discard") << Step::Exit << QList<B::StandardButton>{B::Discard} << QStringList{editor} << true;
        QTest::newRow("Load project, Discard") << Step::Load << QList<B::StandardButton>{B::Discard} << QStringList{editor} << true;
    }

    void editorsAreAskedAboutFirst()
    {
        QFETCH(Step, step);
        QFETCH(QList<QMessageBox::StandardButton>, buttons);
        QFETCH(QStringList, asked);
        QFETCH(bool, goesOn);
        QPointer<ReportEditor> editor = editedForm();
        QVERIFY(editor);
        const QString typed = editor->getCodeEdit()->toPlainText();
        const bool saves = buttons.first() == QMessageBox::Yes;

        Answers answers(buttons);
        const bool closing = take(step);
        QTRY_COMPARE(answers.titles, asked);
        idle();
        QCOMPARE(answers.titles, asked);
        QCOMPARE(answers.texts.first(), QStringLiteral("Document has been changed, save changes?"));
        if (step == Step::Exit) {
            QCOMPARE(closing, goesOn);
            // The program would end here: the editor stays as it was.
            QVERIFY(editor);
        } else if (goesOn) {
            // The project was given up: its report windows went whole.
            QTRY_VERIFY(!editor);
            QTRY_COMPARE(workspaceTitles(), QStringList());
        }
        if (!goesOn) {
            QVERIFY(editor);
            QCOMPARE(editor->getCodeEdit()->toPlainText(), typed);
            QVERIFY(!DocumentManager::getInstance()->getNames().isEmpty());
        }
        if (saves && step == Step::Exit)
            QVERIFY2(storedForm().contains(QStringLiteral("148")), qPrintable(storedForm()));
    }

    // A project load closes the report windows whole: no empty "Document" window stays.
    void loadClosesReportWindowsWhole_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("viewer") << true;
        QTest::newRow("editor") << false;
    }

    void loadClosesReportWindowsWhole()
    {
        QFETCH(bool, viewer);
        DocumentManager *store = DocumentManager::getInstance();
        QVERIFY(storeForm(QStringLiteral("doc")));
        if (viewer)
            store->show(QStringLiteral("doc"));
        else
            store->edit(QStringLiteral("doc"));
        // The editor's window names its document.
        QTRY_COMPARE(workspaceTitles(), QStringList{viewer ? QStringLiteral("Document") : QStringLiteral("doc[*] - Document")});
        qel::commands::project::markProjectSaved();
        Answers none({});
        take(Step::Load);
        idle();
        QTRY_COMPARE(workspaceTitles(), QStringList());
        QCOMPARE(none.titles, QStringList());
    }

    // The "Save" of the Exit, New project and Load project questions writes the project's
    // own file (a file dialog only for a project without one), and what it showed in the
    // status bar goes when it ends, saved or not (a full disk: the reason in a box titled as
    // the question, as the menu's save shows it, and once on the console; the old file kept).
    void aQuestionsSaveWritesTheProjectFileAndEnds_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("ownFile");
        QTest::newRow("Exit") << Step::Exit << false << true;
        QTest::newRow("Exit, disk full") << Step::Exit << true << true;
        QTest::newRow("Load project") << Step::Load << false << true;
        QTest::newRow("Load project, disk full") << Step::Load << true << true;
        QTest::newRow("New project") << Step::New << false << true;
        QTest::newRow("New project, disk full") << Step::New << true << true;
        QTest::newRow("New project without a file of its own") << Step::New << false << false;
    }

    void aQuestionsSaveWritesTheProjectFileAndEnds()
    {
        QFETCH(Step, step);
        QFETCH(bool, full);
        QFETCH(bool, ownFile);
        const QString own = project(QStringLiteral("own %1").arg(QTest::currentDataTag()));
        if (ownFile)
            saveAs(own);
        const QByteArray before = contents(own);
        QTest::qWait(1100); // file times have one-second steps on some file systems
        const QDateTime written = QFileInfo(own).lastModified();
        qel::main::ProjectChanges::mark();

        const QString question = step == Step::Exit  ? QStringLiteral("Quit Application")
                                 : step == Step::New ? QStringLiteral("New project")
                                                     : QStringLiteral("Load project");
        QStringList asked{question};
        if (!ownFile)
            asked << QStringLiteral("Save Project"); // the file dialog
        if (full)
            asked << question; // the reason, in a box
        const int firstLine = consoleLineCount();
        {
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (full)
                limit.reset(new testsupport::FileSizeLimit(64));
            Answers answers({QMessageBox::Save, QMessageBox::Ok}, ownFile ? QString() : own);
            const bool closing = take(step);
            QTRY_COMPARE_WITH_TIMEOUT(answers.titles, asked, 30000); // a save beside a CPU load
            idle();
            QCOMPARE(answers.titles, asked);
            if (step == Step::Exit)
                QCOMPARE(closing, !full);
            if (full)
                QVERIFY2(answers.texts.last().contains(QStringLiteral("File too large")), qPrintable(answers.texts.last()));
        }
        if (full) {
            QCOMPARE(contents(own), before);
            // The console tells the failure once, with its reason: the save's line (naming the
            // file), no other line of a part of it.
            const QStringList told = consoleLines(firstLine).filter(QStringLiteral("File too large"));
            QVERIFY2(told.size() == 1, qPrintable(told.join(QLatin1Char('\n'))));
            QVERIFY2(told.first().contains(QFileInfo(own).fileName()), qPrintable(told.first()));
        } else if (ownFile) {
            // New project saves on a thread of its own, outside any command run: waited for.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(own).lastModified() > written, 30000);
        } else {
            QTRY_VERIFY(QFileInfo::exists(own));
        }
        QTRY_VERIFY(!progress()->isVisible());
    }

    // A save from the menu that fails (a full disk) keeps the old file and shows why in a
    // box, as the console does.
    void aFailedSaveFromTheMenuShowsItsReason_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Save project") << "Save project";
        QTest::newRow("Save project as") << "Save project as";
    }

    void aFailedSaveFromTheMenuShowsItsReason()
    {
        QFETCH(QString, entry);
        const QString own = project(QStringLiteral("menu %1").arg(QTest::currentDataTag()));
        saveAs(own);
        const QByteArray before = contents(own);
        QVERIFY(!before.isEmpty());
        {
            const testsupport::FileSizeLimit limit(64);
            Answers answers({QMessageBox::Ok}, own);
            menuAction(entry)->trigger();
            const QStringList expected = entry == QLatin1String("Save project as")
                                             ? QStringList{QStringLiteral("Save Project"), QStringLiteral("Save project")}
                                             : QStringList{QStringLiteral("Save project")};
            QTRY_COMPARE_WITH_TIMEOUT(answers.titles, expected, 30000);
            idle();
            QVERIFY2(answers.texts.last().contains(QStringLiteral("File too large")), qPrintable(answers.texts.last()));
        }
        QCOMPARE(contents(own), before);
    }
};

QTEST_MAIN(TestProgramQuestions)
#include "tst_programquestions.moc"
