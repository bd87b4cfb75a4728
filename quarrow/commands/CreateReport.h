#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/commands/Command.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
namespace report {
class Page;
}
} // namespace diagram
namespace commands {
namespace diagram {

/// "createreport": the collision report of all time steps. For every diagram of the report
/// template and every range of 20 steps (1 in single-step mode) a landscape page with the
/// diagram drawn as SVG and the shown values below it (a table when every step has the same
/// number of values, else one line per step), continuation pages where the values do not
/// fit; a title page first and "Page N of M" on every range page. Stored in the document
/// store as "Report (<date and time>)" (" (2)", " (3)" … when that name is taken) and shown.
///
/// Runs in a command thread and touches no widget. The collision results are read under
/// the collision controller's GUI delete lock for the whole build, so no step is deleted
/// while the diagrams read it.
class QUARROW_EXPORT CreateReport : public qel::main::Command
{
    Q_DECLARE_TR_FUNCTIONS(CreateReport)

public:
    static const QString CommandName;
    static bool m_Registered;
    /// Steps on one range page (outside single-step mode).
    static constexpr int StepsPerRange = 20;

    CreateReport();
    ~CreateReport() override;

    void execute() override;
    static qel::main::Command *create();

    /// The name the last run stored its report under (empty before a run or after a
    /// refusal).
    const QString &getReportName() const { return m_ReportName; }

    /// The ranges' page estimate of these diagrams.
    static int estimatePages(const QList<qel::diagram::diagrams::Diagram *> &diagrams);
    /// The SVG document of the diagram's drawing.
    static QByteArray createSvg(qel::diagram::diagrams::Diagram *diagram);
    /// The pages of steps [from, to) of the diagram (its range already set); empty when
    /// no step of the range has values. The caller owns them.
    static QList<qel::diagram::report::Page *> createPages(qel::diagram::diagrams::Diagram *diagram, int from, int to);
    static qel::diagram::report::Page *createTitlePage();
    /// A range page (A4 portrait until the caller turns it) with header for steps from..to
    /// (both inclusive) and the footer with the page counter.
    static qel::diagram::report::Page *createPage(int from, int to);

private:
    QString m_ReportName;
};

} // namespace diagram
} // namespace commands
} // namespace qel
