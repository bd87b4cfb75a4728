#pragma once

#include "ostrel/OstrelExport.h"

#include <QColor>
#include <QWidget>

class QLineEdit;
class QSlider;

namespace qel {
namespace scene {
class LightSource;
}
namespace gui {

class QColorFrame;

/// The property panel of a light source: its colour as a swatch and as red, green and
/// blue sliders with number fields (0 to 255), and its spot spread angle (0 to 90
/// degrees). Every change is written into the light and announced to its observers.
///
/// The panel puts itself into a new dock widget, which the light hands out as its custom
/// GUI and which owns the panel. Application thread only.
class OSTREL_EXPORT LightSourceGUI : public QWidget
{
    Q_OBJECT
public:
    explicit LightSourceGUI(qel::scene::LightSource *light);
    ~LightSourceGUI() override;

private slots:
    void redChanged(int value);
    void redTextChanged();
    void greenChanged(int value);
    void greenTextChanged();
    void blueChanged(int value);
    void blueTextChanged();
    void spreadChanged(int value);
    void spreadTextChanged();
    /// By value: updating the swatch would change a colour passed by reference midway.
    void colorChanged(QColor color);

private:
    /// A slider with its number field, added below a label to the panel's layout; the
    /// slider is named name, the field name + "Field" (for tests).
    void addSliderRow(const QString &label, const char *name, int maximum, int value, QSlider **slider,
                      QLineEdit **field);
    void componentChanged(int component, int value, QLineEdit *field);
    void updateColorFrame();

    qel::scene::LightSource *mp_Light;
    QSlider *mp_RedSlider = nullptr;
    QLineEdit *mp_RedField = nullptr;
    QSlider *mp_GreenSlider = nullptr;
    QLineEdit *mp_GreenField = nullptr;
    QSlider *mp_BlueSlider = nullptr;
    QLineEdit *mp_BlueField = nullptr;
    QSlider *mp_SpreadSlider = nullptr;
    QLineEdit *mp_SpreadField = nullptr;
    QColorFrame *mp_Swatch = nullptr;
};

} // namespace gui
} // namespace qel
