#pragma once

#include "dunmire/DunmireExport.h"
#include "dunmire/jobs/GridJob.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace qel {
namespace gui {
namespace indentation {

class GridJobWidget;

/// A job's result window content: the result table and the button "update", which
/// rescores every result by its contact area (inside the models' face selection when they
/// have one) and refills the table; above the table, while the job has no result, the
/// line that no placement met the search's conditions. The job is not owned. Application
/// thread.
class DUNMIRE_EXPORT GridJobMainWidget : public QWidget
{
    Q_OBJECT

public:
    GridJobMainWidget(qel::indentation::GridJob *job, QWidget *parent = nullptr);

    GridJobWidget *getTable() const { return mp_Table; }

public slots:
    void update();

private:
    void showWhetherEmpty();

    /// Cleared when the job goes: its entries go with it.
    QPointer<qel::indentation::GridJob> mp_Job;
    GridJobWidget *mp_Table;
    QLabel *mp_NoPlacement;
};

} // namespace indentation
} // namespace gui
} // namespace qel
