/*
 * Shows one diagram in a widget and keeps it in step with its model. Setting a diagram connects
 * the model's signals, which lead to a new measurement and a repaint. Measuring after a change and
 * painting both first ask for a reading of the collision results, and try again later if it is
 * refused for the moment. Once the data source is gone, a flag stops both until the widget is
 * deleted.
 */
#include "quarrow/gui/DiagramWidget.h"

#include "quarrow/diagrams/Diagram.h"
#include "quarrow/gui/DiagramSettingsDialog.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/models/DiagramModel.h"

#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace qel {
namespace gui {
namespace diagram {

DiagramWidget::DiagramWidget(QWidget *parent) : QWidget(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &DiagramWidget::customContextMenuRequested);
}

DiagramWidget::~DiagramWidget() = default;

void DiagramWidget::setDiagram(qel::diagram::diagrams::Diagram *diagram)
{
    // Runs while the old diagram still exists, since its model is reached through it. Setting the
    // same diagram again therefore does not double the connections.
    if (mp_Diagram && mp_Diagram->getModel())
        disconnect(mp_Diagram->getModel().get(), nullptr, this, nullptr);
    mp_Diagram = diagram;
    // A diagram owned from an earlier dialog is released here, unless the same pointer is set
    // again.
    if (mp_Owned && mp_Owned.get() != diagram)
        mp_Owned.reset();
    if (!diagram)
        return;
    diagram->calculatePaintBaseValues();
    setMinimumWidth(diagram->getSize().width());
    if (qel::diagram::model::DiagramModel *model = diagram->getModel().get()) {
        using Model = qel::diagram::model::DiagramModel;
        connect(model, &Model::dataSourceRemoved, this, &DiagramWidget::dataSourceRemoved);
        connect(model, &Model::dataAdded, this, &DiagramWidget::dataAdded);
        connect(model, &Model::dataDeleted, this, &DiagramWidget::dataAdded);
        connect(model, &Model::dataChanged, this, &DiagramWidget::dataAdded);
    }
}

void DiagramWidget::dataAdded()
{
    if (!mp_Diagram || m_Removed)
        return;
    // Measured under one reading of the collision results; while a run holds them, again
    // shortly after.
    const qel::diagram::model::CollisionReading reading(mp_Diagram->getModel().get());
    if (!reading.granted()) {
        // The widget is the timer's context, so a pending retry lapses if the widget is destroyed
        // first.
        if (reading.retryable())
            QTimer::singleShot(RetryMilliseconds, this, &DiagramWidget::dataAdded);
        return;
    }
    mp_Diagram->updateRangeLimit();
    if (mp_Diagram->getModel())
        mp_Diagram->getModel()->reapplyScalling();
    mp_Diagram->calculatePaintBaseValues();
    update();
}

void DiagramWidget::dataSourceRemoved()
{
    // deleteLater acts only once control is back in the event loop; paints and retries arriving
    // before that must find the flag set.
    m_Removed = true;
    // The workspace window that holds the widget goes with it; a widget elsewhere goes alone
    // (never the main window it may sit in).
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *window = qobject_cast<QMdiSubWindow *>(ancestor)) {
            window->deleteLater();
            return;
        }
    }
    deleteLater();
}

void DiagramWidget::customContextMenuRequested(const QPoint &point)
{
    QMenu menu(this);
    menu.addAction(QIcon(QStringLiteral(":/image/settings.png")), tr("Diagram Settings"), this,
                   &DiagramWidget::settingsTriggered);
    menu.exec(mapToGlobal(point));
}

void DiagramWidget::settingsTriggered()
{
    DiagramSettingsDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !dialog.getDiagram())
        return;
    // The accepted diagram is handed out: it is the widget's from now on.
    std::unique_ptr<qel::diagram::diagrams::Diagram> chosen(dialog.getDiagram());
    // Must come before the move: assigning mp_Owned first would destroy the old diagram while
    // mp_Diagram still points to it.
    setDiagram(chosen.get());
    mp_Owned = std::move(chosen);
    update();
}

void DiagramWidget::paintEvent(QPaintEvent *)
{
    if (!mp_Diagram || m_Removed)
        return;
    const qel::diagram::model::CollisionReading reading(mp_Diagram->getModel().get());
    if (!reading.granted()) {
        if (reading.retryable())
            QTimer::singleShot(RetryMilliseconds, this, qOverload<>(&DiagramWidget::update));
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The diagram paints y-up from its lower-left corner.
    painter.translate(0, mp_Diagram->getSize().height());
    // With a height of 300, the diagram's y = 0 lands on widget y = 300 and its y = -100 on 200.
    mp_Diagram->paint(&painter);
}

} // namespace diagram
} // namespace gui
} // namespace qel
