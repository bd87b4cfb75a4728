#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/form/Form.h"

#include <QObject>
#include <QPointer>

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
namespace model {
class CollisionReading;
}
namespace report {
namespace gui {
class ReportViewer;
}
} // namespace report
} // namespace diagram
namespace gui {
namespace diagram {

class DiagramSettingsDialog;

/// Keeps the window of one interactive diagram ("creatediagram") alive: shows the diagram
/// as a one-page form in the viewer, rebuilds the form when the diagram's data change,
/// lets the user change the diagram with the viewer's "Setup" action and closes the viewer
/// when the data source goes away. The diagram reads the collision results under a
/// CollisionReading; refused, the form is built again shortly after.
///
/// Ownership: the handler owns the dialog (deleted later with it) and the diagram the
/// dialog handed out; the viewer belongs to its window and is only watched. A diagram
/// replaced through "Setup" is freed only once the viewer shows the new one. Application
/// thread.
class QUARROW_EXPORT CreateReportHandler : public QObject
{
    Q_OBJECT

public:
    CreateReportHandler(DiagramSettingsDialog *dialog, qel::diagram::report::gui::ReportViewer *viewer);
    ~CreateReportHandler() override;

    qel::diagram::diagrams::Diagram *getDiagram() const { return mp_Diagram; }

public slots:
    void change();
    void dataChanged();
    /// The data source went away: the viewer's window closes.
    void closeViewer();

private:
    qel::diagram::report::Form::Handle buildForm();
    /// dataChanged once more, shortly, after a refused reading that may be granted later.
    void retryLater(const qel::diagram::model::CollisionReading &refused);
    /// Follows this diagram's model from now on (and no other's).
    void follow(qel::diagram::diagrams::Diagram *diagram);

    DiagramSettingsDialog *mp_Dialog;
    QPointer<qel::diagram::report::gui::ReportViewer> mp_Viewer;
    qel::diagram::diagrams::Diagram *mp_Diagram = nullptr;
    bool m_RetryPending = false;
    static constexpr int RetryMilliseconds = 20;
};

} // namespace diagram
} // namespace gui
} // namespace qel
