/*
 * Shows a light's colour and spread angle and writes edits straight into the light's own values.
 * The sliders are the centre: number fields and the swatch only set sliders, and a slider's
 * valueChanged updates the light, its field and the observers. An edit that leaves a slider where
 * it was therefore changes nothing. The swatch is then repainted from the light with its signals
 * blocked, which closes the circle without a loop.
 */
#include "ostrel/gui/panels/LightSourceGUI.h"

#include "kernel/util/gui/QColorFrame.h"
#include "ostrel/elements/LightSource.h"
#include "ostrel/gui/panels/PanelSupport.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace qel {
namespace gui {

namespace {
// Used as indices into the array from getDiffuseColor(), so the values must match its order.
enum Component { Red = 0, Green = 1, Blue = 2 };

QLabel *boldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(75);
    label->setFont(font);
    return label;
}
} // namespace

LightSourceGUI::LightSourceGUI(qel::scene::LightSource *light) : QWidget(nullptr), mp_Light(light)
{
    const float *color = mp_Light->getDiffuseColor();
    // The cast cuts off the fraction: a component of 0.5 gives 127.5 and is shown as 127. The
    // light keeps 0.5 until that slider moves.
    const int red = int(color[Red] * 255.0f);
    const int green = int(color[Green] * 255.0f);
    const int blue = int(color[Blue] * 255.0f);

    QDockWidget *dock = createPanelDock(tr("%1 [Element setup]").arg(mp_Light->getName()), 1);

    auto *layout = new QVBoxLayout(this);
    layout->addSpacing(10);

    auto *colorLine = new QHBoxLayout;
    colorLine->addWidget(boldLabel(tr("Light color"), this));
    mp_Swatch = new QColorFrame(QColor(red, green, blue, 255), this);
    connect(mp_Swatch, &QColorFrame::colorSelected, this, &LightSourceGUI::colorChanged);
    colorLine->addWidget(mp_Swatch);
    layout->addLayout(colorLine);

    addSliderRow(tr("Red:"), "red", 255, red, &mp_RedSlider, &mp_RedField);
    addSliderRow(tr("Green:"), "green", 255, green, &mp_GreenSlider, &mp_GreenField);
    addSliderRow(tr("Blue:"), "blue", 255, blue, &mp_BlueSlider, &mp_BlueField);
    // Connected after addSliderRow has set the starting values, so opening the panel neither
    // changes the light nor informs observers.
    connect(mp_RedSlider, &QSlider::valueChanged, this, &LightSourceGUI::redChanged);
    connect(mp_RedField, &QLineEdit::editingFinished, this, &LightSourceGUI::redTextChanged);
    connect(mp_GreenSlider, &QSlider::valueChanged, this, &LightSourceGUI::greenChanged);
    connect(mp_GreenField, &QLineEdit::editingFinished, this, &LightSourceGUI::greenTextChanged);
    connect(mp_BlueSlider, &QSlider::valueChanged, this, &LightSourceGUI::blueChanged);
    connect(mp_BlueField, &QLineEdit::editingFinished, this, &LightSourceGUI::blueTextChanged);

    layout->addSpacing(20);
    layout->addWidget(boldLabel(tr("Spot Spread Angle"), this));
    // The angle is cut to whole degrees for display, so 22.7 starts the slider at 22.
    addSliderRow(tr("Degree:"), "spread", 90, int(*mp_Light->getSpreadAngle()), &mp_SpreadSlider, &mp_SpreadField);
    connect(mp_SpreadSlider, &QSlider::valueChanged, this, &LightSourceGUI::spreadChanged);
    connect(mp_SpreadField, &QLineEdit::editingFinished, this, &LightSourceGUI::spreadTextChanged);

    layout->addStretch();
    // Reparents the panel into the dock, which from here on owns it.
    dock->setWidget(this);
}

LightSourceGUI::~LightSourceGUI() = default;

// Hands the new slider and field back through the two pointers, so the caller can connect them
// only after this returns.
void LightSourceGUI::addSliderRow(const QString &label, const char *name, int maximum, int value, QSlider **slider,
                                  QLineEdit **field)
{
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    *slider = new QSlider(Qt::Horizontal, row);
    (*slider)->setObjectName(QLatin1String(name));
    (*slider)->setMinimumWidth(100);
    (*slider)->setRange(0, maximum);
    (*slider)->setValue(value);
    // The stretch of 1 gives the slider the spare width, while the field stays 35 pixels wide.
    rowLayout->addWidget(*slider, 1);
    *field = new QLineEdit(QString::number(value), row);
    (*field)->setObjectName(QLatin1String(name) + QStringLiteral("Field"));
    (*field)->setMinimumWidth(35);
    (*field)->setMaximumWidth(35);
    (*field)->setValidator(new QIntValidator(0, maximum, *field));
    rowLayout->addWidget(*field);
    // Holds only because the constructor installs a QVBoxLayout before the first row is added.
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(new QLabel(label, this));
    layout->addWidget(row);
}

// Shared end of the three colour sliders. The component is stored first because updateColorFrame()
// reads the colour back from the light, and observers are told last, when light, field and swatch
// agree. A slider at 128 stores 128 / 255, about 0.502.
void LightSourceGUI::componentChanged(int component, int value, QLineEdit *field)
{
    mp_Light->getDiffuseColor()[component] = float(double(value) / 255.0);
    field->setText(QString::number(value));
    updateColorFrame();
    mp_Light->informObservers(nullptr);
}

void LightSourceGUI::redChanged(int value)
{
    componentChanged(Red, value, mp_RedField);
}

void LightSourceGUI::greenChanged(int value)
{
    componentChanged(Green, value, mp_GreenField);
}

void LightSourceGUI::blueChanged(int value)
{
    componentChanged(Blue, value, mp_BlueField);
}

void LightSourceGUI::redTextChanged()
{
    // The validator lets editingFinished through only for 0 to 255, so an empty field or 300 does
    // not get here. The slider then does the rest through redChanged.
    mp_RedSlider->setValue(mp_RedField->text().toInt(nullptr, 10));
}

void LightSourceGUI::greenTextChanged()
{
    mp_GreenSlider->setValue(mp_GreenField->text().toInt(nullptr, 10));
}

void LightSourceGUI::blueTextChanged()
{
    mp_BlueSlider->setValue(mp_BlueField->text().toInt(nullptr, 10));
}

// Writes through the light's own pointer in whole degrees; the slider's range keeps the value
// between 0 and 90.
void LightSourceGUI::spreadChanged(int value)
{
    *mp_Light->getSpreadAngle() = float(value);
    mp_SpreadField->setText(QString::number(value));
    mp_Light->informObservers(nullptr);
}

void LightSourceGUI::spreadTextChanged()
{
    mp_SpreadSlider->setValue(mp_SpreadField->text().toInt(nullptr, 10));
}

// A pick can inform observers up to three times, and the first calls may show a mix of old and
// new. Going from (10, 20, 30) to (10, 50, 30) moves only green and informs them once.
void LightSourceGUI::colorChanged(QColor color)
{
    // Each slider whose value changes writes its component; alpha stays the light's own.
    mp_RedSlider->setValue(color.red());
    mp_GreenSlider->setValue(color.green());
    mp_BlueSlider->setValue(color.blue());
}

void LightSourceGUI::updateColorFrame()
{
    const float *color = mp_Light->getDiffuseColor();
    // Keeps a colorSelected from setColor() from re-entering colorChanged, which would set sliders
    // still waiting for their new value back to the old one.
    const QSignalBlocker blocker(mp_Swatch);
    mp_Swatch->setColor(QColor::fromRgbF(double(color[Red]), double(color[Green]), double(color[Blue]), 1.0));
}

} // namespace gui
} // namespace qel
