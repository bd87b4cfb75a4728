#include "quarrow/gui/ReportViewer.h"

#include "kernel/main/app/Overseer.h"
#include "kernel/main/app/Questions.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/events/ProjectEvents.h"
#include "kernel/util/Logger.h"
#include "quarrow/graphics/GraphicsScene.h"
#include "quarrow/gui/LocalUndoKeys.h"
#include "quarrow/gui/ReportWindows.h"
#include "quarrow/gui/SceneView.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/gui/editor/ReportEditor.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/report/documents/DocumentManager.h"
#include "quarrow/report/elements/ElementDiagram.h"
#include "quarrow/report/export/ReportExport.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace qel {
namespace diagram {
namespace report {
namespace gui {

namespace {

const QString LastPdfDir = QStringLiteral("lastPdfDir");
const QString ProjectPrefix = QStringLiteral("project://");

} // namespace

ReportViewer::ReportViewer(const Form::Handle &form, QWidget *parent) : QWidget(parent), m_Form(form)
{
    init();
}

ReportViewer::ReportViewer(const QString &name, QWidget *parent) : QWidget(parent)
{
    load(name);
    init();
}

ReportViewer::ReportViewer(QWidget *parent) : QWidget(parent)
{
    init();
}

ReportViewer::~ReportViewer()
{
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(this);
    delete mp_View;
    mp_View = nullptr;
    mp_Scene->deleteLater();
}

void ReportViewer::init()
{
    if (!m_Form.valid())
        m_Form = new Form();
    // A report window has no undo of its own: Ctrl+Z here never undoes the scene's last move.
    keepUndoKeysLocal(this);
    mp_Scene = new graphics::GraphicsScene(m_Form->scriptedCopy());
    mp_View = new SceneView(mp_Scene, this);
    mp_View->setRenderHints(QPainter::TextAntialiasing | QPainter::HighQualityAntialiasing);
    mp_View->setInteractive(false);
    auto *layout = new QVBoxLayout(this);
    mp_ToolbarRow = new QHBoxLayout();
    mp_ToolbarRow->addStretch();
    layout->addLayout(mp_ToolbarRow);
    layout->addWidget(mp_View);
    // Fitted to the height as the view's own area changes size: a window restored or
    // maximised resizes it after this widget, and a scroll bar coming or going too.
    mp_View->viewport()->installEventFilter(this);
    connect(mp_View, &SceneView::zoomedByUser, this, [this] { keepUsersZoom(); });

    if (m_DocumentName.startsWith(ProjectPrefix)) {
        QAction *edit = createToolbarAction(tr("File"), QIcon(QStringLiteral(":/quarrow/image/edit.png")),
                                            tr("Edit (Ctrl+F2)"));
        edit->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_F2));
        connect(edit, &QAction::triggered, this, &ReportViewer::editForm);
    }
    QAction *zoomIn = createToolbarAction(tr("View"), QIcon(QStringLiteral(":/quarrow/image/viewmag+.png")),
                                         tr("Zoom in (Ctrl++)"));
    zoomIn->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Plus));
    connect(zoomIn, &QAction::triggered, mp_View, &SceneView::zoomIn);
    QAction *zoomOut = createToolbarAction(tr("View"), QIcon(QStringLiteral(":/quarrow/image/viewmag-.png")),
                                          tr("Zoom out (Ctrl+-)"));
    zoomOut->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Minus));
    connect(zoomOut, &QAction::triggered, mp_View, &SceneView::zoomOut);
    QAction *width = createToolbarAction(tr("View"), QIcon(QStringLiteral(":/quarrow/image/viewmagfit.png")),
                                        tr("Zoom page width (Ctrl+0)"));
    width->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_0));
    connect(width, &QAction::triggered, mp_View, &SceneView::zoomToWidth);
    QAction *page = createToolbarAction(tr("View"), QIcon(QStringLiteral(":/quarrow/image/viewmag1.png")),
                                       tr("Zoom to page"));
    connect(page, &QAction::triggered, mp_View, &SceneView::zoomToPage);
    // The user's zoom stays: no later form or resize fits the height again.
    for (QAction *zoom : {zoomIn, zoomOut, width, page})
        connect(zoom, &QAction::triggered, this, [this] { keepUsersZoom(); });

    QAction *printAction = createToolbarAction(tr("Print"), QIcon(QStringLiteral(":/quarrow/image/fileprint.png")),
                                               tr("Print"));
    connect(printAction, &QAction::triggered, this, &ReportViewer::print);
    QAction *pdf = createToolbarAction(tr("Print"), QIcon(QStringLiteral(":/quarrow/image/pdf.png")),
                                      tr("Export as PDF"));
    connect(pdf, &QAction::triggered, this, &ReportViewer::saveAsPDF);
    mp_SaveImageAction = createToolbarAction(tr("Print"), QIcon(QStringLiteral(":/quarrow/image/filesave.png")),
                                             tr("Save Image"));
    connect(mp_SaveImageAction, &QAction::triggered, this, &ReportViewer::saveAsImage);
    QAction *closeAction = createToolbarAction(tr("Print"), QIcon(QStringLiteral(":/quarrow/image/fileclose.png")),
                                               tr("Close"));
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    mp_SaveImageAction->setEnabled(m_Form->getPages().size() == 1);

    // The first fit once the window has its size; a zoom the user chose meanwhile stays.
    QTimer::singleShot(100, this, [this] {
        if (!m_ZoomedByUser)
            fitForm();
    });
    qel::main::EventManager::getInstance()->registerEventFunction(qel::events::project::PROJECT_NEW, this,
                                                                  &ReportViewer::closeEditor);
}

void ReportViewer::load(const QString &name)
{
    if (name.startsWith(ProjectPrefix)) {
        const QString document = name.mid(ProjectPrefix.size());
        Form::Handle form(DocumentManager::getInstance()->loadForm(document));
        if (form.valid()) {
            m_Form = form;
            m_DocumentName = name;
        } else {
            QEL_LOG(qel::log::Warning, "report", "Document with name '%s' not found!", qPrintable(document));
        }
        return;
    }
    Form::Handle form(new Form());
    if (form->loadFromFile(name, false)) {
        m_Form = form;
        m_DocumentName = name;
    }
}

void ReportViewer::setForm(const Form::Handle &form, bool zoom)
{
    const bool atRight = m_AtRightEnd;
    QScrollBar *bar = mp_View->horizontalScrollBar();
    const int before = bar->value();
    if (form.valid())
        m_Form = form;
    // Shown as printed: with the form's scripts run on a copy (page counters filled in).
    mp_Scene->setForm(m_Form->scriptedCopy());
    // A page fitted to the height may have grown lower (a diagram past the largest page).
    if (zoom || m_FitToHeight)
        fitForm();
    // The view re-centres on a new scene rectangle; a viewer that follows the right end
    // keeps the place the user scrolled to otherwise.
    if (m_ScrollToRight)
        bar->setValue(atRight ? bar->maximum() : before);
    mp_SaveImageAction->setEnabled(m_Form->getPages().size() == 1);
}

void ReportViewer::addToolbarAction(const QString &toolbar, QAction *action)
{
    QToolBar *bar = m_Toolbars.value(toolbar);
    if (!bar) {
        bar = new QToolBar(toolbar, this);
        m_Toolbars.insert(toolbar, bar);
        // After the existing bars, before the closing stretch.
        mp_ToolbarRow->insertWidget(m_ToolbarOrder.size(), bar);
        m_ToolbarOrder << toolbar;
    }
    bar->addAction(action);
}

QAction *ReportViewer::createToolbarAction(const QString &toolbar, const QString &text)
{
    auto *action = new QAction(text, this);
    addToolbarAction(toolbar, action);
    return action;
}

QAction *ReportViewer::createToolbarAction(const QString &toolbar, const QIcon &icon, const QString &text)
{
    auto *action = new QAction(icon, text, this);
    addToolbarAction(toolbar, action);
    return action;
}

void ReportViewer::enableScrollToRightOnSet(bool enable)
{
    if (enable == m_ScrollToRight)
        return;
    m_ScrollToRight = enable;
    QScrollBar *bar = mp_View->horizontalScrollBar();
    if (enable) {
        connect(bar, &QScrollBar::valueChanged, this, &ReportViewer::hScrollChanged);
        connect(bar, &QScrollBar::rangeChanged, this, &ReportViewer::hScrollChanged);
        hScrollChanged();
    } else {
        disconnect(bar, nullptr, this, nullptr);
    }
}

void ReportViewer::keepUsersZoom()
{
    m_ZoomedByUser = true;
    m_FitToHeight = false;
}

void ReportViewer::setFitToHeight(bool fit)
{
    m_FitToHeight = fit;
    fitForm();
}

void ReportViewer::fitForm()
{
    if (!m_FitToHeight) {
        mp_View->zoomToPage();
        return;
    }
    // A view that follows the newest steps stays at the right end.
    const bool atRight = m_ScrollToRight && m_AtRightEnd;
    mp_View->zoomToHeight();
    if (atRight)
        mp_View->horizontalScrollBar()->setValue(mp_View->horizontalScrollBar()->maximum());
}

void ReportViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToHeightLater();
}

bool ReportViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (mp_View && watched == mp_View->viewport() && event->type() == QEvent::Resize)
        fitToHeightLater();
    return QWidget::eventFilter(watched, event);
}

void ReportViewer::fitToHeightLater()
{
    // Once all sizes of a resize have settled (the fit itself may show or hide a scroll
    // bar, which resizes the view's area again).
    if (!m_FitToHeight || m_FitPending)
        return;
    m_FitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_FitPending = false;
            if (m_FitToHeight)
                fitForm();
        },
        Qt::QueuedConnection);
}

void ReportViewer::hScrollChanged()
{
    if (!m_ScrollToRight)
        m_AtRightEnd = false;
    QScrollBar *bar = mp_View->horizontalScrollBar();
    m_AtRightEnd = bar->isVisible() ? bar->value() >= bar->maximum() - 5 : true;
}

void ReportViewer::rememberFolder(const QString &file)
{
    qel::main::qelSettings()->setValue(LastPdfDir, QFileInfo(file).absolutePath());
}

void ReportViewer::print()
{
    std::unique_ptr<QPrinter> printer(m_Form->createPrinter());
    QPrintDialog dialog(printer.get());
    if (dialog.exec() == QDialog::Accepted)
        printOn(*printer);
}

namespace {

/// The collision results the form's live diagrams draw from.
std::vector<qel::collision::CollisionGroups *> resultsOf(const Form &form)
{
    std::vector<qel::collision::CollisionGroups *> stores;
    for (const auto &page : form.getPages())
        for (Element *element : page->getElements())
            if (auto *live = dynamic_cast<ElementDiagram *>(element))
                if (qel::diagram::diagrams::Diagram *diagram = live->getDiagram())
                    for (auto *store : qel::diagram::model::CollisionReading::storesOf(diagram->getModel().get()))
                        if (std::find(stores.begin(), stores.end(), store) == stores.end())
                            stores.push_back(store);
    return stores;
}

} // namespace

QString ReportViewer::resultsBusyText()
{
    return tr("The collision results it shows are being changed by a running command: try again when it has ended.");
}

bool ReportViewer::printOn(QPrinter &printer)
{
    // Drawn under one reading of the results its live diagrams show: never written without
    // them while a run changes them (the application thread does not wait for the run).
    const qel::diagram::model::CollisionReading reading(resultsOf(*m_Form));
    if (!reading.granted()) {
        showFailure(tr("Print report"), tr("The report was not printed.\n%1").arg(resultsBusyText()));
        return false;
    }
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) {
        m_Form->print(&printer, true, true, false);
        return true;
    }
    const QString file = printer.outputFileName();
    QString reason;
    bool printed = false;
    {
        qel::log::FirstProblemCapture said;
        printed = ReportExport::printToPdfFile(*m_Form, printer, true, true, false);
        reason = said.first();
    }
    if (!printed)
        showFailure(tr("Print report"), tr("The report was not printed to %1.\n%2").arg(QDir::toNativeSeparators(file), reason));
    return printed;
}

void ReportViewer::showFailure(const QString &title, const QString &text)
{
    qel::main::Questions::ask(title, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning);
}

void ReportViewer::saveAsPDF()
{
    const QString start = qel::main::qelSettings()->value(LastPdfDir).toString();
    QString file = QFileDialog::getSaveFileName(nullptr, tr("Export as PDF"), start, tr("PDF files (*.pdf)"));
    if (file.isEmpty())
        return;
    if (QFileInfo(file).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        file += QStringLiteral(".pdf");
    rememberFolder(file);
    exportTo(file, 0);
}

bool ReportViewer::exportTo(const QString &file, int dpi)
{
    const qel::diagram::model::CollisionReading reading(resultsOf(*m_Form));
    if (!reading.granted()) {
        showFailure(tr("Export report"), tr("The report was not exported to %1.\n%2")
                                             .arg(QDir::toNativeSeparators(file), resultsBusyText()));
        return false;
    }
    QString reason;
    bool exported = false;
    {
        qel::log::FirstProblemCapture said;
        exported = ReportExport::toFile(*m_Form, file, dpi);
        reason = said.first();
    }
    if (!exported)
        showFailure(tr("Export report"), tr("The report was not exported to %1.\n%2").arg(QDir::toNativeSeparators(file), reason));
    return exported;
}

void ReportViewer::saveAsImage()
{
    const QSizeF stacked = m_Form->getMaxPageSize();
    const int maxDpi = ReportExport::maxDpi(stacked);
    QStringList filters{QStringLiteral("SVG-File (*.svg)"), QStringLiteral("PDF-File (*.pdf)")};
    for (const QByteArray &format : QImageWriter::supportedImageFormats())
        filters << QString::fromLatin1(format).toUpper() + QStringLiteral("-File (*.") +
                       QString::fromLatin1(format).toLower() + QLatin1Char(')');

    QFileDialog dialog(nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(qel::main::qelSettings()->value(LastPdfDir).toString());
    dialog.setNameFilters(filters);

    const QString tip =
        tr("Dots per inch, number of individual dots that can be placed in a line within the span of 1 inch (2.54 cm)");
    auto *row = new QHBoxLayout();
    auto *slider = new QSlider(Qt::Horizontal);
    auto *spin = new QSpinBox();
    auto *info = new QLabel();
    slider->setRange(1, maxDpi);
    spin->setRange(1, maxDpi);
    slider->setToolTip(tip);
    spin->setToolTip(tip);
    row->addWidget(new QLabel(tr("DPI: ")));
    row->addWidget(slider);
    row->addWidget(spin);
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    spin->setProperty("update-label", QVariant::fromValue<QObject *>(info));
    spin->setProperty("max-page-size-inch", stacked / 25.4);
    dialog.setProperty("selected-dpi", QVariant::fromValue<QObject *>(spin));
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ReportViewer::saveAsImage_UpdateLabel);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        grid->addLayout(row, 5, 1);
        grid->addWidget(info, 6, 1);
    }
    spin->setValue(maxDpi);
    info->setText(ReportExport::imageSizeText(stacked / 25.4, maxDpi));

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    const int dpi = spin->value();
    dialog.close();
    if (file.isEmpty())
        return;
    rememberFolder(file);
    exportTo(file, dpi);
}

void ReportViewer::saveAsImage_UpdateLabel(int dpi)
{
    auto *spin = qobject_cast<QSpinBox *>(sender());
    if (!spin)
        return;
    auto *label = qobject_cast<QLabel *>(spin->property("update-label").value<QObject *>());
    const QSizeF inches = spin->property("max-page-size-inch").toSizeF();
    if (label)
        label->setText(ReportExport::imageSizeText(inches, dpi));
}

void ReportViewer::editForm()
{
    auto *editor = new ReportEditor(m_DocumentName);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    disconnect(this, nullptr, nullptr, nullptr);
    if (auto *window = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        // The editor takes the viewer's place in its workspace window.
        connect(editor, &QObject::destroyed, window, &QObject::deleteLater);
        window->setWidget(editor);
        editor->show();
        deleteLater();
    } else {
        editor->show();
    }
}

void ReportViewer::closeEditor(const qel::main::Event *)
{
    qel::gui::diagram::closeReportWindow(this);
}

} // namespace gui
} // namespace report
} // namespace diagram
} // namespace qel
