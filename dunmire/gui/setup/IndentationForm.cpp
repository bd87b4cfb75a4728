/*
 * Builds the widget tree of the set-up dialog in code: setupUi creates the fields, gives them
 * ranges and starting values, lays them out and stores them in members. Helpers in the unnamed
 * namespace make, name and group the widgets; a typical row makes its fields first, then a label
 * with one of them as buddy, then adds both to the form. The only signals connected here tie a
 * slider to its number box. The combo boxes are left empty and the buttons without a reaction, so
 * the dialog is not usable by setupUi alone.
 */
#include "dunmire/gui/setup/IndentationForm.h"

#include "ostrel/gui/ScenePanel.h"
#include "ostrel/gui/panels/SimpleControlGUI.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

namespace qel {
namespace gui {
namespace indentation {

namespace {

/// The form's texts belong to the dialog's translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("qel::gui::indentation::IndentationGUI", text);
}

// Returns the widget in its own type, so that creating, naming and storing it fit into one
// expression.
template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QToolButton *iconButton(QWidget *parent, const char *name, const QString &toolTip, bool checkable = false)
{
    auto *button = named(new QToolButton(parent), name);
    button->setToolTip(toolTip);
    button->setCheckable(checkable);
    return button;
}

QDoubleSpinBox *doubleBox(QWidget *parent, const char *name, double minimum, double maximum, double value,
                          const QString &suffix = QString(), double step = 1.0)
{
    auto *box = named(new QDoubleSpinBox(parent), name);
    // The range has to come before the value, because setValue cuts to the current range. With
    // Qt's default of 0 to 99.99, the starting value -5 of sbDirectionStart would become 0.
    // Decimals stay at Qt's default of two, which is just enough for the 0.01 steps of the
    // direction fields.
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    // Without margins of its own the holder lines up with rows that consist of a single field.
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : widgets) {
        // The widgets were made as children of the group box; from here the holder owns them, and
        // hiding or disabling it affects them all.
        widget->setParent(holder);
        layout->addWidget(widget);
    }
    return holder;
}

QLabel *label(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *item = new QLabel(text, parent);
    // The buddy receives the focus when a text contains a shortcut letter marked with "&", so the
    // field must exist before its label.
    item->setBuddy(buddy);
    return item;
}

} // namespace

// Expects a dialog that has no layout yet, and one call per dialog: a second call would add a
// second set of widgets beside the first and point the members at the new ones. All widgets
// descend from the dialog, so it deletes them and the members must not be used after it.
void IndentationForm::setupUi(QDialog *dialog)
{
    dialog->setObjectName(QStringLiteral("IndentationGUI"));
    dialog->resize(1200, 645);
    dialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Number boxes read and write "." whatever the system's locale.
    dialog->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    dialog->setWindowTitle(tr("Indentation Setup"));
    // Column 0 holds the set-up group above the control group, columns 1 to 3 the scene panel and
    // column 4 the simple control. Row 2 holds the buttons below them.
    auto *grid = new QGridLayout(dialog);

    gbSetup = named(new QGroupBox(tr("Setup"), dialog), "gbSetup");
    auto *form = new QFormLayout(gbSetup);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    const QString focusTip = tr("Focus element");
    const QString hideTip = tr("Hide element");

    cbStatic = named(new QComboBox(gbSetup), "cbStatic");
    btnFocusStatic = iconButton(gbSetup, "btnFocusStatic", focusTip);
    // Checkable, unlike the focus button: it stays pressed and so can show whether the element is
    // hidden.
    btnHideStatic = iconButton(gbSetup, "btnHideStatic", hideTip, true);
    form->addRow(label(gbSetup, tr("Static element:"), cbStatic),
                 row(gbSetup, {cbStatic, btnFocusStatic, btnHideStatic}));

    cbMoving = named(new QComboBox(gbSetup), "cbMoving");
    btnFocusMoving = iconButton(gbSetup, "btnFocusMoving", focusTip);
    btnHideMoving = iconButton(gbSetup, "btnHideMoving", hideTip, true);
    form->addRow(label(gbSetup, tr("Moving element:"), cbMoving),
                 row(gbSetup, {cbMoving, btnFocusMoving, btnHideMoving}));

    cbPlanes = named(new QComboBox(gbSetup), "cbPlanes");
    btnFocusPlane = iconButton(gbSetup, "btnFocusPlane", focusTip);
    btnHidePlane = iconButton(gbSetup, "btnHidePlane", tr("Hide plane"), true);
    btnAddPlane = iconButton(gbSetup, "btnAddPlane", tr("Add new indentation plane"));
    // The leading ":" reads the picture from the resources built into the program; a missing one
    // gives an empty icon and no error.
    btnAddPlane->setIcon(QIcon(QStringLiteral(":/dunmire/image/plane.png")));
    form->addRow(label(gbSetup, tr("Indentation planes:"), cbPlanes),
                 row(gbSetup, {cbPlanes, btnFocusPlane, btnHidePlane, btnAddPlane}));

    cbGridMode = named(new QComboBox(gbSetup), "cbGridMode");
    form->addRow(label(gbSetup, tr("Grid mode:"), cbGridMode), cbGridMode);

    slSize = named(new QSlider(Qt::Horizontal, gbSetup), "slSize");
    slSize->setRange(1, 100);
    slSize->setSingleStep(1);
    slSize->setValue(100);
    slSize->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sbSize = named(new QSpinBox(gbSetup), "sbSize");
    sbSize->setRange(1, 100);
    sbSize->setValue(100);
    sbSize->setSuffix(QStringLiteral("%"));
    // Each control sets the other, and the loop ends because setValue emits only on a change:
    // moving the slider to 40 sets the box to 40, which sets the slider to 40 again, and nothing
    // more is sent. Both need the same range, or one would cut the other's value. Both already
    // stand at 100 here, so they start out equal.
    QObject::connect(slSize, &QSlider::valueChanged, sbSize, &QSpinBox::setValue);
    QObject::connect(sbSize, QOverload<int>::of(&QSpinBox::valueChanged), slSize, &QSlider::setValue);
    form->addRow(label(gbSetup, tr("Size:"), sbSize), row(gbSetup, {slSize, sbSize}));

    sbPointDistance = doubleBox(gbSetup, "sbPointDistance", 0.0, 1000.0, 1.0, QString(), 0.1);
    form->addRow(label(gbSetup, tr("Distance between points:"), sbPointDistance), sbPointDistance);

    sbOffset = doubleBox(gbSetup, "sbOffset", -99.0, 99.99, 0.0);
    // Starts disabled, like the parallel planes below. The labels of these two rows are kept in
    // members, so they can be changed along with their fields.
    sbOffset->setEnabled(false);
    lblOffset = named(label(gbSetup, tr("Offset:"), sbOffset), "lblOffset");
    form->addRow(lblOffset, sbOffset);

    sbParallel = named(new QSpinBox(gbSetup), "sbParallel");
    sbParallel->setRange(0, 99);
    sbParallel->setEnabled(false);
    lblParallel = named(label(gbSetup, tr("Parallel planes:"), sbParallel), "lblParallel");
    form->addRow(lblParallel, sbParallel);

    const QString degrees = QStringLiteral(" \u00b0");
    // The defaults 85 to 95 in steps of 5 stand for 85, 90 and 95 when both ends count. Each box
    // has its own range and nothing here ties them together, so a start above the end can be
    // entered.
    sbPolarStart = doubleBox(gbSetup, "sbPolarStart", 0.0, 180.0, 85.0, degrees);
    form->addRow(label(gbSetup, tr("Polar angle start:"), sbPolarStart), sbPolarStart);
    sbPolarEnd = doubleBox(gbSetup, "sbPolarEnd", 0.0, 180.0, 95.0, degrees);
    form->addRow(label(gbSetup, tr("Polar angle end:"), sbPolarEnd), sbPolarEnd);
    sbPolarStepping = doubleBox(gbSetup, "sbPolarStepping", 0.0, 180.0, 5.0, degrees);
    form->addRow(label(gbSetup, tr("Polar angle stepping:"), sbPolarStepping), sbPolarStepping);
    sbAzimuthalStart = doubleBox(gbSetup, "sbAzimuthalStart", 0.0, 180.0, 85.0, degrees);
    form->addRow(label(gbSetup, tr("Azimuthal angle start:"), sbAzimuthalStart), sbAzimuthalStart);
    sbAzimuthalEnd = doubleBox(gbSetup, "sbAzimuthalEnd", 0.0, 180.0, 95.0, degrees);
    form->addRow(label(gbSetup, tr("Azimuthal angle end:"), sbAzimuthalEnd), sbAzimuthalEnd);
    sbAzimuthalStepping = doubleBox(gbSetup, "sbAzimuthalStepping", 0.0, 359.0, 5.0, degrees);
    form->addRow(label(gbSetup, tr("Azimuthal angle stepping:"), sbAzimuthalStepping), sbAzimuthalStepping);

    // The default (0, 0, 1) is a unit vector, but each part is limited only by itself: (1, 1, 1)
    // can be entered and has a length of about 1.73.
    sbDirectionX = doubleBox(gbSetup, "sbDirectionX", -1.0, 1.0, 0.0, QString(), 0.01);
    sbDirectionX->setPrefix(QStringLiteral("x: "));
    sbDirectionY = doubleBox(gbSetup, "sbDirectionY", -1.0, 1.0, 0.0, QString(), 0.01);
    sbDirectionY->setPrefix(QStringLiteral("y: "));
    sbDirectionZ = doubleBox(gbSetup, "sbDirectionZ", -1.0, 1.0, 1.0, QString(), 0.01);
    sbDirectionZ->setPrefix(QStringLiteral("z: "));
    form->addRow(label(gbSetup, tr("Rotation direction:"), sbDirectionX),
                 row(gbSetup, {sbDirectionX, sbDirectionY, sbDirectionZ}));

    const QString plainDegrees = QStringLiteral("\u00b0");
    sbDirectionStepping = doubleBox(gbSetup, "sbDirectionStepping", 0.0, 99.99, 1.0, plainDegrees);
    form->addRow(label(gbSetup, tr("Direction stepping:"), sbDirectionStepping), sbDirectionStepping);
    // Start is at most 0 and end at least 0, so this range cannot be reversed and it contains 0.
    // The defaults, -5 to 5 in steps of 1, give eleven angles when both ends count.
    sbDirectionStart = doubleBox(gbSetup, "sbDirectionStart", -90.0, 0.0, -5.0, plainDegrees);
    form->addRow(label(gbSetup, tr("Direction angle start:"), sbDirectionStart), sbDirectionStart);
    sbDirectionEnd = doubleBox(gbSetup, "sbDirectionEnd", 0.0, 90.0, 5.0, plainDegrees);
    form->addRow(label(gbSetup, tr("Direction angle end:"), sbDirectionEnd), sbDirectionEnd);

    // A framed label instead of a number box, as the user only reads this count; "0" stands until
    // another text is set.
    txtCollisionCount = named(new QLabel(QStringLiteral("0"), gbSetup), "txtCollisionCount");
    txtCollisionCount->setFrameShape(QFrame::Box);
    txtCollisionCount->setFrameShadow(QFrame::Raised);
    txtCollisionCount->setMargin(3);
    form->addRow(new QLabel(tr("# Collision calculations:"), gbSetup), txtCollisionCount);
    grid->addWidget(gbSetup, 0, 0);

    wScenePanel = named(new ScenePanel(dialog), "wScenePanel");
    QSizePolicy expanding(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wScenePanel->setSizePolicy(expanding);
    // Covers rows 0 and 1 and columns 1 to 3, so it is as high as both groups on the left
    // together.
    grid->addWidget(wScenePanel, 0, 1, 2, 3);
    wSimpleControl = named(new SimpleControlGUI(dialog), "wSimpleControl");
    grid->addWidget(wSimpleControl, 0, 4, 2, 1);

    gbControl = named(new QGroupBox(tr("Control"), dialog), "gbControl");
    auto *control = new QFormLayout(gbControl);
    slPosition = named(new QSlider(Qt::Horizontal, gbControl), "slPosition");
    sbPosition = named(new QSpinBox(gbControl), "sbPosition");
    // No range is set for the pair, so both keep Qt's default of 0 to 99. Whoever changes one
    // range must change the other too, since the two are linked below like the size controls.
    slPosition->setEnabled(false);
    sbPosition->setEnabled(false);
    QObject::connect(slPosition, &QSlider::valueChanged, sbPosition, &QSpinBox::setValue);
    QObject::connect(sbPosition, QOverload<int>::of(&QSpinBox::valueChanged), slPosition, &QSlider::setValue);
    control->addRow(tr("Position"), row(gbControl, {slPosition, sbPosition}));
    grid->addWidget(gbControl, 1, 0);

    btnUpdate = named(new QPushButton(tr("&Update"), dialog), "btnUpdate");
    grid->addWidget(btnUpdate, 2, 1);
    btnHide = named(new QToolButton(dialog), "btnHide");
    btnHide->setText(tr("Hide ..."));
    // A press opens the button's menu at once; the menu itself is not set here.
    btnHide->setPopupMode(QToolButton::InstantPopup);
    btnHide->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    grid->addWidget(btnHide, 2, 2);
    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog),
                      "buttonBox");
    grid->addWidget(buttonBox, 2, 3, 1, 2);
    // The one column with a stretch factor takes the extra width, which widens the scene panel and
    // the button box that span it.
    grid->setColumnStretch(3, 1);

    // Fields in the order the Tab key visits them, left column first and the buttons last. A new
    // field needs a place here, or its position depends on when it was created.
    QWidget *order[] = {cbStatic,         btnFocusStatic,  btnHideStatic,       cbMoving,         btnFocusMoving,
                        btnHideMoving,    cbPlanes,        btnFocusPlane,       btnHidePlane,     btnAddPlane,
                        cbGridMode,       slSize,          sbSize,              sbPointDistance,  sbOffset,
                        sbParallel,       sbPolarStart,    sbPolarEnd,          sbPolarStepping,  sbAzimuthalStart,
                        sbAzimuthalEnd,   sbAzimuthalStepping, sbDirectionX,    sbDirectionY,     sbDirectionZ,
                        sbDirectionStepping, sbDirectionStart, sbDirectionEnd, slPosition,       sbPosition,
                        btnUpdate,        btnHide,         buttonBox};
    // setTabOrder places the second widget right after the first, so the pairs are linked from
    // front to back, beginning at 1 because each step looks back by one. This comes last since all
    // the widgets must exist and sit in the same window.
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

} // namespace indentation
} // namespace gui
} // namespace qel
