/*
 * Builds a column of four group boxes (step moves, rotation about chosen axes, absolute placement,
 * a text summary) and stores a pointer to the widgets the panel later reads or switches. Small
 * file-local helpers create, name and preset one widget each, and setupUi places the results in
 * grids. Nothing is connected here, so the starting states must already agree with each other and
 * with a panel that holds no element. setupUi must run before any of the struct's pointers is
 * used, since they are null until then.
 */
#include "ostrel/gui/panels/SimpleControlForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qel {
namespace gui {

namespace {
// Free function because the form is no QObject with its own tr(). The context string is the lookup
// key for translations, so changing it would make existing ones miss and the source text appear
// instead.
QString tr(const char *text)
{
    return QCoreApplication::translate("SimpleControlGUI", text);
}

// Returns the widget with its own static type, so one expression can create it, name it and assign
// it to a typed member.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The buddy has to exist already, which is why setupUi creates each input before its label.
QLabel *axisLabel(QWidget *parent, const char *name, const char *pixmap, QWidget *buddy)
{
    auto *label = named(new QLabel(parent), name);
    label->setPixmap(QPixmap(QLatin1String(pixmap)));
    label->setBuddy(buddy);
    return label;
}

// The minimum stays at Qt's default of 0, so a step carries no direction; the minus and plus
// buttons supply the sign. The maximum has to be raised because Qt's default stops at 99.99.
QDoubleSpinBox *stepBox(QWidget *parent, const char *name, bool enabled)
{
    auto *box = named(new QDoubleSpinBox(parent), name);
    box->setMaximum(1000.0);
    box->setSingleStep(0.1);
    box->setValue(1.0);
    box->setEnabled(enabled);
    return box;
}

// The text goes through tr(), so callers pass the untranslated source string. Action buttons are
// created disabled and wait for the panel to find an element and usable input.
QPushButton *button(QWidget *parent, const char *name, const char *text, bool enabled)
{
    auto *b = named(new QPushButton(tr(text), parent), name);
    b->setEnabled(enabled);
    return b;
}

// The range is set explicitly because a fresh spin box runs from 0 to 99.99 and would refuse both
// negative angles and a quarter turn and a bit, such as 100. It allows one full turn either way,
// starting at 0.
QDoubleSpinBox *angleBox(QWidget *parent, const char *name)
{
    auto *box = named(new QDoubleSpinBox(parent), name);
    box->setSuffix(QStringLiteral(" \u00b0"));
    box->setRange(-360.0, 360.0);
    box->setSingleStep(10.0);
    return box;
}

QCheckBox *axisBox(QWidget *parent, const char *name, const char *icon)
{
    auto *box = named(new QCheckBox(parent), name);
    box->setIcon(QIcon(QLatin1String(icon)));
    box->setIconSize(QSize(32, 32));
    return box;
}
} // namespace

// Call once for a given widget: the layout is installed on it and every control becomes its
// descendant, so deleting it deletes them and leaves these pointers dangling.
void SimpleControlForm::setupUi(QWidget *panel)
{
    // A name given by the caller wins; the default is used just for an unnamed widget.
    if (panel->objectName().isEmpty())
        panel->setObjectName(QStringLiteral("SimpleControlGUI"));
    panel->resize(263, 634);
    // Fixes the decimal point in the spin boxes, whose children inherit this locale. It matches
    // the typed fields, which the panel reads with QString::toFloat and its C-locale rules, so
    // "0.5" works in both kinds of input whatever the system language.
    panel->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto *verticalLayout = named(new QVBoxLayout(panel), "verticalLayout");

    grpTranslate = named(new QGroupBox(tr("Translate"), panel), "grpTranslate");
    auto *gridLayout = named(new QGridLayout(grpTranslate), "gridLayout");
    sbTranslateX = stepBox(grpTranslate, "sbTranslateX", true);
    label = axisLabel(grpTranslate, "label", ":/ostrel/image/rotatex.png", sbTranslateX);
    btnTranslateXm = button(grpTranslate, "btnTranslateXm", "-", false);
    btnTranslateXp = button(grpTranslate, "btnTranslateXp", "+", false);
    // The lock starts checked while the Y and Z step boxes are created disabled. The two must
    // agree here, because the toggled signal that later keeps them in step is not connected yet
    // and setChecked below reaches nobody.
    btnLockTranslate1 = named(new QPushButton(grpTranslate), "btnLockTranslate1");
    btnLockTranslate1->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    QIcon lockIcon;
    // Off and On follow the button's checked state, so the icon changes by itself when the user
    // toggles the lock.
    lockIcon.addFile(QStringLiteral(":/ostrel/image/object-unlocked.png"), QSize(), QIcon::Normal, QIcon::Off);
    lockIcon.addFile(QStringLiteral(":/ostrel/image/object-locked.png"), QSize(), QIcon::Normal, QIcon::On);
    btnLockTranslate1->setIcon(lockIcon);
    btnLockTranslate1->setCheckable(true);
    btnLockTranslate1->setChecked(true);
    sbTranslateY = stepBox(grpTranslate, "sbTranslateY", false);
    label_2 = axisLabel(grpTranslate, "label_2", ":/ostrel/image/rotatey.png", sbTranslateY);
    btnTranslateYm = button(grpTranslate, "btnTranslateYm", "-", false);
    btnTranslateYp = button(grpTranslate, "btnTranslateYp", "+", false);
    sbTranslateZ = stepBox(grpTranslate, "sbTranslateZ", false);
    label_3 = axisLabel(grpTranslate, "label_3", ":/ostrel/image/rotatez.png", sbTranslateZ);
    btnTranslateZm = button(grpTranslate, "btnTranslateZm", "-", false);
    btnTranslateZp = button(grpTranslate, "btnTranslateZp", "+", false);
    gridLayout->addWidget(label, 0, 1);
    gridLayout->addWidget(sbTranslateX, 0, 2, 1, 2);
    gridLayout->addWidget(btnTranslateXm, 0, 4);
    gridLayout->addWidget(btnTranslateXp, 0, 5);
    // Spans rows 2 and 3, beside the Y and Z rows whose step boxes it governs.
    gridLayout->addWidget(btnLockTranslate1, 2, 0, 2, 1);
    gridLayout->addWidget(label_2, 2, 1);
    gridLayout->addWidget(sbTranslateY, 2, 2, 1, 2);
    gridLayout->addWidget(btnTranslateYm, 2, 4);
    gridLayout->addWidget(btnTranslateYp, 2, 5);
    gridLayout->addWidget(label_3, 3, 1);
    gridLayout->addWidget(sbTranslateZ, 3, 2, 1, 2);
    gridLayout->addWidget(btnTranslateZm, 3, 4);
    gridLayout->addWidget(btnTranslateZp, 3, 5);
    verticalLayout->addWidget(grpTranslate);

    grpRotate = named(new QGroupBox(tr("Rotate"), panel), "grpRotate");
    auto *gridLayout_2 = named(new QGridLayout(grpRotate), "gridLayout_2");
    chkRotateX = axisBox(grpRotate, "chkRotateX", ":/ostrel/image/rotatex.png");
    chkRotateX->setLayoutDirection(Qt::LeftToRight);
    chkRotateY = axisBox(grpRotate, "chkRotateY", ":/ostrel/image/rotatey.png");
    chkRotateZ = axisBox(grpRotate, "chkRotateZ", ":/ostrel/image/rotatez.png");
    // Starts at 0 degrees, within a range that takes negative turns too.
    sbRotateAngle = angleBox(grpRotate, "sbRotateAngle");
    btnRotate = button(grpRotate, "btnRotate", "Rotate", false);
    btnRotate->setIcon(QIcon(QStringLiteral(":/ostrel/image/rotate.png")));
    gridLayout_2->addWidget(chkRotateX, 0, 0);
    gridLayout_2->addWidget(chkRotateY, 0, 1);
    gridLayout_2->addWidget(chkRotateZ, 0, 2);
    gridLayout_2->addWidget(sbRotateAngle, 3, 0, 1, 2);
    gridLayout_2->addWidget(btnRotate, 3, 2);
    verticalLayout->addWidget(grpRotate);

    grpAbsolute = named(new QGroupBox(tr("Absolute Transformation"), panel), "grpAbsolute");
    auto *gridLayout_3 = named(new QGridLayout(grpAbsolute), "gridLayout_3");
    gridLayout_3->addWidget(named(new QLabel(tr("Position"), grpAbsolute), "label_7"), 0, 1);
    gridLayout_3->addWidget(named(new QLabel(tr("Orientation"), grpAbsolute), "label_8"), 0, 2);
    // The starting texts are valid numbers, so the absolute buttons can be enabled as soon as an
    // element is held. The rotation fields start as the axis (1, 0, 0) rather than a zero vector,
    // which would have no direction.
    txtPosX = named(new QLineEdit(QStringLiteral("0.0"), grpAbsolute), "txtPosX");
    txtPosY = named(new QLineEdit(QStringLiteral("0.0"), grpAbsolute), "txtPosY");
    txtPosZ = named(new QLineEdit(QStringLiteral("0.0"), grpAbsolute), "txtPosZ");
    txtRotX = named(new QLineEdit(QStringLiteral("1"), grpAbsolute), "txtRotX");
    txtRotY = named(new QLineEdit(QStringLiteral("0"), grpAbsolute), "txtRotY");
    txtRotZ = named(new QLineEdit(QStringLiteral("0"), grpAbsolute), "txtRotZ");
    gridLayout_3->addWidget(axisLabel(grpAbsolute, "label_4", ":/ostrel/image/rotatex.png", txtPosX), 1, 0);
    gridLayout_3->addWidget(axisLabel(grpAbsolute, "label_5", ":/ostrel/image/rotatey.png", txtPosY), 2, 0);
    gridLayout_3->addWidget(axisLabel(grpAbsolute, "label_6", ":/ostrel/image/rotatez.png", txtPosZ), 3, 0);
    gridLayout_3->addWidget(txtPosX, 1, 1);
    gridLayout_3->addWidget(txtPosY, 2, 1);
    gridLayout_3->addWidget(txtPosZ, 3, 1);
    gridLayout_3->addWidget(txtRotX, 1, 2);
    gridLayout_3->addWidget(txtRotY, 2, 2);
    gridLayout_3->addWidget(txtRotZ, 3, 2);
    sbAbsAngle = angleBox(grpAbsolute, "sbAbsAngle");
    gridLayout_3->addWidget(sbAbsAngle, 4, 2);
    btnAbsTranslate = button(grpAbsolute, "btnAbsTranslate", "Translate", false);
    btnAbsTranslate->setIcon(QIcon(QStringLiteral(":/ostrel/image/translate.png")));
    btnAbsRotate = button(grpAbsolute, "btnAbsRotate", "Rotate", false);
    btnAbsRotate->setIcon(QIcon(QStringLiteral(":/ostrel/image/rotate.png")));
    gridLayout_3->addWidget(btnAbsTranslate, 5, 1);
    gridLayout_3->addWidget(btnAbsRotate, 5, 2);
    verticalLayout->addWidget(grpAbsolute);

    grpInfo = named(new QGroupBox(tr("Information"), panel), "grpInfo");
    auto *verticalLayout_2 = named(new QVBoxLayout(grpInfo), "verticalLayout_2");
    // The panel replaces this text as a whole on each refresh, so an undo history would be of no
    // use. Fixed-width type and no wrapping keep the matrix columns under each other, and Tab
    // moves on to the next widget.
    txtInfo = named(new QPlainTextEdit(grpInfo), "txtInfo");
    txtInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    txtInfo->setFont(QFont(QStringLiteral("Courier New")));
    txtInfo->setTabChangesFocus(true);
    txtInfo->setUndoRedoEnabled(false);
    txtInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtInfo->setReadOnly(true);
    verticalLayout_2->addWidget(txtInfo);
    verticalLayout->addWidget(grpInfo);

    // Sets the keyboard order apart from creation order: the three position fields lead to their
    // Translate button before the rotation fields begin, although the grid shows the two columns
    // side by side.
    QWidget *order[] = {sbTranslateX, btnTranslateXm, btnTranslateXp, btnLockTranslate1, sbTranslateY,
                        btnTranslateYm, btnTranslateYp, sbTranslateZ, btnTranslateZm, btnTranslateZp,
                        chkRotateX, chkRotateY, chkRotateZ, sbRotateAngle, btnRotate,
                        txtPosX, txtPosY, txtPosZ, btnAbsTranslate, txtRotX, txtRotY, txtRotZ,
                        btnAbsRotate, txtInfo};
    // setTabOrder puts its second widget right after its first, so the pairs must be linked front
    // to back. The loop starts at 1 because each step looks back at i - 1; 24 entries give 23
    // links.
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace gui
} // namespace qel
