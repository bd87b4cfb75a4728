// "showdocumentmanager" and "createdocument" in the main window: one "Documents" dock
// however often it is shown, tabbed with the scene tree, deleted when the module goes; a
// new document opens through the store's editor opener.
#include "kernel/main/app/Overseer.h"
#include "quarrow/gui/DocumentManager.h"
#include "quarrow/gui/commands/DocumentCommands.h"
#include "quarrow/report/documents/DocumentManager.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>
#include <QtTest>

using qel::commands::diagram::CreateDocument;
using qel::commands::diagram::ShowDocumentManager;
using Store = qel::diagram::report::DocumentManager;

class TestDocumentCommands : public QObject
{
    Q_OBJECT

private slots:
    void showDocumentManagerMakesOneDock()
    {
        qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
        QMainWindow *window = overseer->getMainWindow();
        QVERIFY(window);
        window->show();
        QDockWidget *sceneTree = overseer->registerDockWidget(QStringLiteral("Scene Tree"), Qt::RightDockWidgetArea);

        ShowDocumentManager first;
        QCOMPARE(first.getCommandGUIDescriptors().size(), size_t(1));
        first.execute();
        QDockWidget *dock = overseer->findDockWidget(QStringLiteral("Documents"));
        QVERIFY(dock);
        QCOMPARE(ShowDocumentManager::dock(), dock);
        QVERIFY(qobject_cast<qel::gui::diagram::DocumentManager *>(dock->widget()));
        QVERIFY(window->tabifiedDockWidgets(dock).contains(sceneTree));
        QTRY_VERIFY(dock->isVisible());

        // Hidden, then shown again by a second command object: the same dock, in front.
        dock->hide();
        sceneTree->raise();
        ShowDocumentManager().execute();
        QCOMPARE(window->findChildren<QDockWidget *>(QStringLiteral("Documents")).size(), 1);
        QCOMPARE(overseer->findDockWidget(QStringLiteral("Documents")), dock);
        QTRY_VERIFY(dock->isVisible());
        QTRY_VERIFY(!dock->visibleRegion().isEmpty());

        const QPointer<QDockWidget> watched(dock);
        ShowDocumentManager::releaseDock();
        QVERIFY(!watched);
        QVERIFY(!ShowDocumentManager::dock());
        delete sceneTree;
    }

    void createDocumentOpensANewEditor()
    {
        QStringList opened;
        Store::setEditorOpener([&opened](const QString &name) { opened << name; });
        CreateDocument command;
        QCOMPARE(command.getExecutionMode(), int(qel::main::Command::InApplicationThread));
        command.execute();
        QTRY_COMPARE(opened, QStringList(QString()));
        Store::setEditorOpener({});
    }
};

QTEST_MAIN(TestDocumentCommands)
#include "tst_documentcommands.moc"
