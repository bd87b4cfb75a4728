#pragma once

#include "quarrow/QuarrowExport.h"

#include <QWizard>

#include <vector>

class QCheckBox;
class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace qel {
namespace diagram {
namespace diagrams {
class Diagram;
}
} // namespace diagram
namespace gui {
namespace diagram {

/// The report wizard: diagram by diagram, the user picks the information source, the kind,
/// the decorations and the diagram's own settings; "Add another Diagram" keeps the diagram
/// and starts over, Finish keeps the last one too. templateText gives the report template
/// of the kept diagrams (diagrams over template stubs, no steps).
///
/// Ownership: the wizard owns the kept diagrams and the one being edited until it goes.
/// Application thread.
class QUARROW_EXPORT ReportWizard : public QWizard
{
    Q_OBJECT

public:
    explicit ReportWizard(QWidget *parent = nullptr);
    ~ReportWizard() override;

    /// The page parts, for tests.
    QListWidget *sourceList() const { return mp_Sources; }
    QListWidget *kindList() const { return mp_Kinds; }
    /// The decoration box of a bit (1 background, 2 axes, 4 legend, 8 headline).
    QCheckBox *decorationBox(int bit) const;
    QScrollArea *settingsArea() const { return mp_SettingsArea; }
    qel::diagram::diagrams::Diagram *editedDiagram() const { return mp_Edited; }
    const std::vector<qel::diagram::diagrams::Diagram *> &collectedDiagrams() const { return m_Collected; }

    /// The "reporttemplate" element with every kept diagram in order (after Finish: the
    /// last diagram among them).
    QString templateText() const;

    // Page hooks.
    void fillSources();
    void fillKinds();
    void adjustOptions();
    void enterSettings(QVBoxLayout *pageLayout);
    void leaveSettings();
    bool applySettings();

public slots:
    void addDiagram();
    void accept() override;

private:
    QString chosenSource() const;
    QString chosenKind() const;
    /// Confirms every option set of the edited diagram; false (logged) at the first refusal.
    bool confirmParameters();

    QListWidget *mp_Sources = nullptr;
    QListWidget *mp_Kinds = nullptr;
    QCheckBox *mp_Decorations[4] = {nullptr, nullptr, nullptr, nullptr};
    QScrollArea *mp_SettingsArea = nullptr;
    std::vector<qel::diagram::diagrams::Diagram *> m_Collected;
    qel::diagram::diagrams::Diagram *mp_Edited = nullptr;
    bool m_EditedAdded = false;
};

} // namespace diagram
} // namespace gui
} // namespace qel
