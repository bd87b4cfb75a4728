#include "quarrow/gui/CreateReportHandler.h"

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/decorators/DiagramDecorator.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/gui/ReportViewer.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/DiagramModel.h"
#include "quarrow/report/elements/ElementDiagram.h"
#include "quarrow/report/form/Page.h"
#include "quarrow/util/ReadableColor.h"

#include <QAction>
#include <QIcon>
#include <QTimer>

namespace qel {
namespace gui {
namespace diagram {

using qel::diagram::diagrams::Diagram;
using qel::diagram::diagrams::XYAxis;
using qel::diagram::model::CollisionReading;
using qel::util::diagram::readableOnWhite;
using qel::diagram::model::DiagramModel;

CreateReportHandler::CreateReportHandler(DiagramSettingsDialog *dialog, qel::diagram::report::gui::ReportViewer *viewer)
    : mp_Dialog(dialog), mp_Viewer(viewer)
{
    mp_Diagram = mp_Dialog ? mp_Dialog->getDiagram() : nullptr;
    if (mp_Viewer) {
        QAction *setup = mp_Viewer->createToolbarAction(tr("Setup"), QIcon(QStringLiteral(":/quarrow/image/createreport.png")),
                                                        tr("Setup"));
        setup->setToolTip(tr("Change"));
        connect(setup, &QAction::triggered, this, &CreateReportHandler::change);
        // A diagram is as wide as its steps need: shown whole, its labels would shrink
        // away; at the window's height they stay readable and the steps scroll past.
        mp_Viewer->setFitToHeight(true);
        mp_Viewer->setForm(buildForm(), true);
    }
    follow(mp_Diagram);
}

CreateReportHandler::~CreateReportHandler()
{
    delete mp_Diagram;
    if (mp_Dialog)
        mp_Dialog->deleteLater();
}

void CreateReportHandler::follow(Diagram *diagram)
{
    if (mp_Diagram && mp_Diagram->getModel())
        disconnect(mp_Diagram->getModel().get(), nullptr, this, nullptr);
    DiagramModel *model = diagram ? diagram->getModel().get() : nullptr;
    if (!model)
        return;
    connect(model, &DiagramModel::dataSourceRemoved, this, &CreateReportHandler::closeViewer);
    connect(model, &DiagramModel::dataAdded, this, &CreateReportHandler::dataChanged);
    connect(model, &DiagramModel::dataDeleted, this, &CreateReportHandler::dataChanged);
    connect(model, &DiagramModel::dataChanged, this, &CreateReportHandler::dataChanged);
}

qel::diagram::report::Form::Handle CreateReportHandler::buildForm()
{
    qel::diagram::report::Form::Handle form(new qel::diagram::report::Form());
    if (!mp_Diagram)
        return form;
    // Measured under one reading of the results. While a run holds them the form is built
    // without their groups, and again once they are free.
    const CollisionReading reading(mp_Diagram->getModel().get());
    if (!reading.granted())
        retryLater(reading);
    // The axes' numbers read on the white page as on a report's, whatever faint colour the
    // options give them.
    for (Diagram *layer = mp_Diagram; layer;) {
        if (auto *axis = dynamic_cast<XYAxis *>(layer)) {
            const std::pair<QColor, QColor> labels = axis->getLabelColors();
            axis->setLabelColors(readableOnWhite(labels.first), readableOnWhite(labels.second));
        }
        auto *decorator = dynamic_cast<qel::diagram::diagrams::DiagramDecorator *>(layer);
        layer = decorator ? decorator->getWrapped() : nullptr;
    }
    mp_Diagram->calculatePaintBaseValues();
    auto *element = new qel::diagram::report::ElementDiagram();
    // Sized by the diagram, within the largest page: a diagram of more steps than that
    // holds at its own size is drawn whole, smaller.
    element->setDiagram(mp_Diagram);
    auto *page = new qel::diagram::report::Page(element->getWidth(), element->getHeight());
    form->addPage(page);
    page->addElement(element);
    return form;
}

void CreateReportHandler::change()
{
    if (!mp_Dialog || mp_Dialog->exec() != QDialog::Accepted)
        return; // a cancelled change keeps the shown form
    Diagram *chosen = mp_Dialog->getDiagram();
    Diagram *old = mp_Diagram;
    if (chosen != old)
        follow(chosen);
    mp_Diagram = chosen;
    if (mp_Viewer)
        mp_Viewer->setForm(buildForm(), true);
    // Only now, with the viewer on the new form, may the old diagram go.
    if (old != chosen)
        delete old;
}

void CreateReportHandler::closeViewer()
{
    if (!mp_Viewer)
        return;
    // The viewer's window goes with it (and the window takes this handler along).
    if (QWidget *window = mp_Viewer->parentWidget())
        window->close();
    else
        mp_Viewer->close();
}

void CreateReportHandler::retryLater(const CollisionReading &refused)
{
    if (!refused.retryable() || m_RetryPending)
        return;
    m_RetryPending = true;
    QTimer::singleShot(RetryMilliseconds, this, [this] {
        m_RetryPending = false;
        dataChanged();
    });
}

void CreateReportHandler::dataChanged()
{
    if (!mp_Diagram)
        return;
    // The shown form stays while a run holds the results (never waited for here).
    const CollisionReading reading(mp_Diagram->getModel().get());
    if (!reading.granted()) {
        retryLater(reading);
        return;
    }
    mp_Diagram->updateRangeLimit();
    if (mp_Diagram->getModel())
        mp_Diagram->getModel()->reapplyScalling();
    const qel::diagram::report::Form::Handle form = buildForm();
    if (!mp_Viewer)
        return;
    mp_Viewer->enableScrollToRightOnSet(mp_Diagram->isRangeToEnd());
    mp_Viewer->setForm(form, false);
}

} // namespace diagram
} // namespace gui
} // namespace qel
