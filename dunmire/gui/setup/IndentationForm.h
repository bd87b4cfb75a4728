#pragma once

class QComboBox;
class QDialog;
class QDialogButtonBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace qel {
namespace gui {
class ScenePanel;
class SimpleControlGUI;
namespace indentation {

/// The widgets of the set-up dialog "Indentation Setup", by their object names. Made by
/// setupUi as children of the dialog (which owns them); the struct only points at them.
struct IndentationForm
{
    QGroupBox *gbSetup = nullptr;
    QGroupBox *gbControl = nullptr;
    QComboBox *cbStatic = nullptr;
    QToolButton *btnFocusStatic = nullptr;
    QToolButton *btnHideStatic = nullptr;
    QComboBox *cbMoving = nullptr;
    QToolButton *btnFocusMoving = nullptr;
    QToolButton *btnHideMoving = nullptr;
    QComboBox *cbPlanes = nullptr;
    QToolButton *btnFocusPlane = nullptr;
    QToolButton *btnHidePlane = nullptr;
    QToolButton *btnAddPlane = nullptr;
    QComboBox *cbGridMode = nullptr;
    QSlider *slSize = nullptr;
    QSpinBox *sbSize = nullptr;
    QDoubleSpinBox *sbPointDistance = nullptr;
    QLabel *lblOffset = nullptr;
    QDoubleSpinBox *sbOffset = nullptr;
    QLabel *lblParallel = nullptr;
    QSpinBox *sbParallel = nullptr;
    QDoubleSpinBox *sbPolarStart = nullptr;
    QDoubleSpinBox *sbPolarEnd = nullptr;
    QDoubleSpinBox *sbPolarStepping = nullptr;
    QDoubleSpinBox *sbAzimuthalStart = nullptr;
    QDoubleSpinBox *sbAzimuthalEnd = nullptr;
    QDoubleSpinBox *sbAzimuthalStepping = nullptr;
    QDoubleSpinBox *sbDirectionX = nullptr;
    QDoubleSpinBox *sbDirectionY = nullptr;
    QDoubleSpinBox *sbDirectionZ = nullptr;
    QDoubleSpinBox *sbDirectionStepping = nullptr;
    QDoubleSpinBox *sbDirectionStart = nullptr;
    QDoubleSpinBox *sbDirectionEnd = nullptr;
    QLabel *txtCollisionCount = nullptr;
    QSlider *slPosition = nullptr;
    QSpinBox *sbPosition = nullptr;
    ScenePanel *wScenePanel = nullptr;
    SimpleControlGUI *wSimpleControl = nullptr;
    QPushButton *btnUpdate = nullptr;
    QToolButton *btnHide = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    /// Builds the form into the dialog: layout, names, ranges, start values, the pairs of
    /// slider and box that follow each other, the buddies and the focus order.
    void setupUi(QDialog *dialog);
};

} // namespace indentation
} // namespace gui
} // namespace qel
