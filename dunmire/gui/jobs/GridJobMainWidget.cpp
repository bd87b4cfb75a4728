/*
 * Shows the results table of one grid job with an update button, and a notice above the table when
 * the job has no results.
 */
#include "dunmire/gui/jobs/GridJobMainWidget.h"

#include "dunmire/gui/jobs/GridJobWidget.h"
#include "dunmire/jobs/GridJob.h"
#include "dunmire/run/SearchNotices.h"

#include <QLabel>

#include <QPushButton>
#include <QVBoxLayout>

namespace qel {
namespace gui {
namespace indentation {

GridJobMainWidget::GridJobMainWidget(qel::indentation::GridJob *job, QWidget *parent)
    : QWidget(parent), mp_Job(job), mp_Table(new GridJobWidget(job, this))
{
    setObjectName(QStringLiteral("GridJobMainWidget"));
    auto *layout = new QVBoxLayout(this);
    mp_NoPlacement = new QLabel(qel::indentation::noPlacementText(), this);
    mp_NoPlacement->setObjectName(QStringLiteral("lblNoPlacement"));
    mp_NoPlacement->setWordWrap(true);
    layout->addWidget(mp_NoPlacement);
    layout->addWidget(mp_Table);
    showWhetherEmpty();
    auto *button = new QPushButton(tr("update"), this);
    button->setObjectName(QStringLiteral("btnUpdate"));
    layout->addWidget(button);
    connect(button, &QPushButton::released, this, &GridJobMainWidget::update);
}

// Shares its name with QWidget::update, so calling it recalculates the job rather than just asking
// for a repaint.
void GridJobMainWidget::update()
{
    // Recalculated first, since the table and the notice are refreshed afterwards.
    if (mp_Job)
        mp_Job->reCalculateArea();
    mp_Table->updateEntries();
    showWhetherEmpty();
}

void GridJobMainWidget::showWhetherEmpty()
{
    // Without a job the notice stays hidden; it appears only for a job whose results are empty.
    mp_NoPlacement->setVisible(mp_Job && mp_Job->getResults().empty());
}

} // namespace indentation
} // namespace gui
} // namespace qel
