#include "dunmire/gui/jobs/GridJobMainWidget.h"

#include "dunmire/gui/jobs/GridJobWidget.h"
#include "dunmire/jobs/GridJob.h"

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
    layout->addWidget(mp_Table);
    auto *button = new QPushButton(tr("update"), this);
    button->setObjectName(QStringLiteral("btnUpdate"));
    layout->addWidget(button);
    connect(button, &QPushButton::released, this, &GridJobMainWidget::update);
}

void GridJobMainWidget::update()
{
    if (mp_Job)
        mp_Job->reCalculateArea();
    mp_Table->updateEntries();
}

} // namespace indentation
} // namespace gui
} // namespace qel
