#include "quarrow/gui/ReportWindows.h"

#include "quarrow/gui/ReportViewer.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/gui/panels/HTMLParameterPanel.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/elements/SimpleParameterPanelFactory.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/documents/DocumentManager.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/util/WorkerDelegate.h"

#include <QGuiApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>

namespace qel {
namespace gui {
namespace diagram {

namespace {

/// Puts the widget into a maximised workspace window titled "Document"; the widget goes
/// (later) when the window is destroyed. With ownTitle the window shows the widget's title
/// instead, and follows it and its modified mark from then on. Application thread.
void openInWorkspace(QWidget *widget, const QIcon &icon, bool ownTitle = false)
{
    QMdiSubWindow *window = qel::main::Overseer::getInstance()->getWorkspaceWindow(QObject::tr("Document"), widget);
    if (!window) {
        widget->deleteLater();
        return;
    }
    // A workspace window follows its widget's title only while it shows that title.
    if (ownTitle) {
        window->setWindowTitle(widget->windowTitle());
        window->setWindowModified(widget->isWindowModified());
    }
    if (!icon.isNull())
        window->setWindowIcon(icon);
    QObject::connect(window, &QObject::destroyed, widget, &QObject::deleteLater);
    window->showMaximized();
}

} // namespace

void installReportWindowOpeners()
{
    using qel::diagram::report::DocumentManager;
    qel::main::Overseer *overseer = qel::main::Overseer::getInstance();
    if (qel::main::Overseer::isUnattended() || !overseer->getMainWindow()) {
        DocumentManager::setViewerOpener(DocumentManager::ViewerOpener());
        DocumentManager::setEditorOpener(DocumentManager::EditorOpener());
        return;
    }
    // Both run on the application thread (the store posts them there).
    DocumentManager::setViewerOpener([](const QString &name) {
        openInWorkspace(new qel::diagram::report::gui::ReportViewer(QStringLiteral("project://") + name),
                        QIcon(QStringLiteral(":/quarrow/image/document.png")));
    });
    DocumentManager::setEditorOpener([](const QString &name) {
        // An empty name: an editor on a new, unnamed form.
        const QString location = name.isEmpty() ? QString() : QStringLiteral("project://") + name;
        openInWorkspace(new qel::diagram::report::gui::ReportEditor(location), QIcon(), true);
    });
}

void closeReportWindow(QWidget *widget, std::function<void()> beforeClosing)
{
    QPointer<QWidget> guard(widget);
    qel::util::WorkerDelegate::invokeSync([guard, beforeClosing] {
        if (!guard)
            return;
        if (beforeClosing)
            beforeClosing();
        // Closing only the widget would leave its workspace window standing, empty.
        if (QWidget *window = guard->parentWidget())
            window->close();
        else
            guard->close();
    });
}

void installReportEditing()
{
    static qel::diagram::SimpleParameterPanelFactory<HTMLParameterPanel> htmlPanels;
    qel::diagram::report::ElementText::setTextPanelFactory(&htmlPanels);
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (qel::main::Overseer::isUnattended() || !application || !application->primaryScreen())
        return;
    // A device of the screen's metrics that any thread may read (forms are also made on
    // command threads); made once, here, on the application thread.
    static QImage screenMetrics = [application] {
        // Tall, so the whole millimetres the device reports give its resolution exactly.
        QImage image(1, 10000, QImage::Format_Mono);
        const qreal dotsPerMetre = application->primaryScreen()->logicalDotsPerInch() / 0.0254;
        image.setDotsPerMeterX(qRound(dotsPerMetre));
        image.setDotsPerMeterY(qRound(dotsPerMetre));
        return image;
    }();
    qel::diagram::report::Form::setDefaultPaintDeviceProvider([] { return &screenMetrics; });
}

} // namespace diagram
} // namespace gui
} // namespace qel
