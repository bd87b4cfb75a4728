#pragma once

#include "ostrel/OstrelExport.h"

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qel {
namespace gui {

/// The widgets of the simple controls panel, built into a given widget with the object
/// names, places, settings and tab order the panel's users and tests rely on. The widgets
/// belong to that widget; this object only points at them.
struct OSTREL_EXPORT SimpleControlForm
{
    QGroupBox *grpTranslate = nullptr;
    QLabel *label = nullptr;
    QDoubleSpinBox *sbTranslateX = nullptr;
    QPushButton *btnTranslateXm = nullptr;
    QPushButton *btnTranslateXp = nullptr;
    QPushButton *btnLockTranslate1 = nullptr;
    QLabel *label_2 = nullptr;
    QDoubleSpinBox *sbTranslateY = nullptr;
    QPushButton *btnTranslateYm = nullptr;
    QPushButton *btnTranslateYp = nullptr;
    QLabel *label_3 = nullptr;
    QDoubleSpinBox *sbTranslateZ = nullptr;
    QPushButton *btnTranslateZm = nullptr;
    QPushButton *btnTranslateZp = nullptr;

    QGroupBox *grpRotate = nullptr;
    QCheckBox *chkRotateX = nullptr;
    QCheckBox *chkRotateY = nullptr;
    QCheckBox *chkRotateZ = nullptr;
    QDoubleSpinBox *sbRotateAngle = nullptr;
    QPushButton *btnRotate = nullptr;

    QGroupBox *grpAbsolute = nullptr;
    QLineEdit *txtPosX = nullptr;
    QLineEdit *txtPosY = nullptr;
    QLineEdit *txtPosZ = nullptr;
    QLineEdit *txtRotX = nullptr;
    QLineEdit *txtRotY = nullptr;
    QLineEdit *txtRotZ = nullptr;
    QDoubleSpinBox *sbAbsAngle = nullptr;
    QPushButton *btnAbsTranslate = nullptr;
    QPushButton *btnAbsRotate = nullptr;

    QGroupBox *grpInfo = nullptr;
    QPlainTextEdit *txtInfo = nullptr;

    void setupUi(QWidget *panel);
};

} // namespace gui
} // namespace qel
