#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/util/VyrPointer.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/models/DiagramModel.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <map>
#include <typeindex>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;

namespace qel {
namespace collision {
class CollisionGroups;
}
namespace scene {
class SceneElement;
}
namespace diagram {
namespace diagrams {
class Diagram;
}
} // namespace diagram
namespace gui {
namespace diagram {

/// Builds one diagram of the collision results: the data sources (the scene's models), the
/// value shown, the kind with its decorators, the time steps, the colours and the kind's
/// options. While it is open it keeps one prototype of every kind over the current data, so
/// switching kinds keeps each kind's settings; accept hands out the prototype of the chosen
/// kind (getDiagram).
///
/// Ownership: the dialog owns its prototypes, except the diagram it handed out last
/// (getDiagram after accept, owned by the caller) and a diagram given to setDiagram (the
/// caller keeps owning it: a rebuild of the prototypes or a Cancel never destroys it, it is
/// only dropped from the kinds). The dialog may run again: a diagram the caller held and
/// that a new accept does not hand out again leaves the kinds (a new prototype takes its
/// place), so the caller may free it. Thread: application thread; it reads the scene's model
/// list and the collision results without locks while it runs modally.
class QUARROW_EXPORT DiagramSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    using Diagram = qel::diagram::diagrams::Diagram;
    using ModelPtr = qel::diagram::model::DiagramModel::tDiagramModelPtr;

    explicit DiagramSettingsDialog(QWidget *parent = nullptr);
    ~DiagramSettingsDialog() override;

    /// Shows an existing diagram: its sources, data type, kind, decorations and range.
    void setDiagram(Diagram *diagram);
    /// The accepted diagram, or the one given to setDiagram; null before.
    Diagram *getDiagram() const { return mp_Diagram; }
    /// The text of the chosen kind ("Bardiagram", ...).
    QString getDiagramTypeName() const;

    /// The form's parts, for the windows that embed the dialog and for tests.
    QTabWidget *tabs() const { return mp_Tabs; }
    QComboBox *dataTypeBox() const { return mp_DataType; }
    QComboBox *kindBox() const { return mp_Kind; }
    QListWidget *sourceList() const { return mp_Sources; }
    /// The decoration box of a bit (1 background, 2 axes, 4 legend, 8 headline).
    QCheckBox *decorationBox(int bit) const;
    QDoubleSpinBox *scalingBox() const { return mp_Scaling; }
    QSlider *fromSlider() const { return mp_SliderFrom; }
    QSlider *toSlider() const { return mp_SliderTo; }
    QSlider *stepSlider() const { return mp_SliderSet; }
    QGroupBox *rangeGroup() const { return mp_RangeGroup; }
    QGroupBox *stepGroup() const { return mp_StepGroup; }
    QTableWidget *colorTable() const { return mp_ColorTable; }
    QScrollArea *settingsArea() const { return mp_SettingsArea; }
    /// The prototype of the kind at that index of the kind box; null outside.
    Diagram *prototype(int index) const;

protected:
    void showEvent(QShowEvent *event) override;

public slots:
    void accept() override;
    void selectionModeChanged(const QString &text);
    void itemClicked(QListWidgetItem *item);
    void diagramTypeChanged(int index);
    void itemDoubleClicked(QTableWidgetItem *item);
    void timeStepFromChanged(int value);
    void timeStepToChanged(int value);
    void timeStepSetChanged(int value);
    void decorationChanged(bool checked);

private:
    struct Source
    {
        qel::collision::CollisionGroups *groups = nullptr;
        const qel::scene::SceneElement *element = nullptr;
    };

    void buildForm();
    void buildDataTab();
    void buildTimeTab();
    void updateDiagramTypes();
    void checkAll();
    /// The hint under the sources and Ok: no source ticked, or several for a hierarchy.
    void updateSourceHint();
    /// Whether the data type shows one model's groups (hierarchy) and several are ticked.
    bool oneModelTooMany() const;
    /// Whether m_Model (the prototypes' model) is over exactly the ticked sources, in order.
    bool prototypesShowTheTickedSources() const;
    QList<QListWidgetItem *> getSelectedItems() const;
    static ModelPtr modelOf(const QListWidgetItem *item);
    void setDiagrammOption(const ModelPtr &model, const QString &text);
    void updateAxisUnits();
    void enableDiagramSelection(const QString &text, bool enable);
    /// Enables exactly the kinds named, makes `current` current (when given) and moves off
    /// a current kind that became disabled.
    void enableOnly(const QStringList &enabled, const QString &current);
    void resetGroupColors();
    void setUpColorTable();
    void setUpSettingsTab(Diagram *diagram);
    void findAndSelectVCGModel(const QList<ModelPtr> &models);
    void selectDataType(int option, Diagram *diagram);
    /// Deletes the prototypes the dialog owns and empties the kind box.
    void clearPrototypes();
    /// Puts a new prototype of the same kind in the place of one the caller holds.
    void replacePrototype(int index);
    Diagram *currentPrototype() const;
    void applyRangeToAll();
    /// Lets the time-step range follow the collision steps: every change of their number is
    /// followed on the application thread by updateStepRange.
    void followStepCount();
    /// Sets the sliders' maximum to the last step's index; a "To" at the end stays there.
    void updateStepRange();

    QTabWidget *mp_Tabs = nullptr;
    QComboBox *mp_DataType = nullptr;
    QListWidget *mp_Sources = nullptr;
    /// "You have to select at least one data source.", shown only while none is ticked.
    QLabel *mp_SourceHint = nullptr;
    /// Enabled only while a source is ticked (updateSourceHint).
    QPushButton *mp_OkButton = nullptr;
    QComboBox *mp_Kind = nullptr;
    QCheckBox *mp_Decorations[4] = {nullptr, nullptr, nullptr, nullptr};
    QDoubleSpinBox *mp_Scaling = nullptr;
    QSlider *mp_SliderFrom = nullptr;
    QSlider *mp_SliderTo = nullptr;
    QSlider *mp_SliderSet = nullptr;
    QSpinBox *mp_SpinFrom = nullptr;
    QSpinBox *mp_SpinTo = nullptr;
    QSpinBox *mp_SpinSet = nullptr;
    QGroupBox *mp_RangeGroup = nullptr;
    QGroupBox *mp_StepGroup = nullptr;
    QVBoxLayout *mp_ColorLayout = nullptr;
    QVBoxLayout *mp_SettingsLayout = nullptr;
    QTableWidget *mp_ColorTable = nullptr;
    QScrollArea *mp_SettingsArea = nullptr;

    ModelPtr m_Model;
    QMap<QListWidgetItem *, Source> m_ItemGroups;
    std::map<std::type_index, int> m_Decorations;
    Diagram *mp_Diagram = nullptr;
    /// The diagram given to setDiagram: the caller's, never deleted here.
    Diagram *mp_Given = nullptr;
    QListWidgetItem *mp_LastClickedItem = nullptr;
    bool m_DecorationChanging = false;
};

} // namespace diagram
} // namespace gui
} // namespace qel

Q_DECLARE_METATYPE(qel::diagram::diagrams::Diagram *)
Q_DECLARE_METATYPE(qel::diagram::model::DiagramModel::tDiagramModelPtr)
