#pragma once

#include "ostrel/OstrelExport.h"

#include <QColor>
#include <QWidget>

class QSlider;
class QSpinBox;

namespace qel {
namespace scene {
class LinesSceneElement;
}
namespace gui {

class QColorFrame;

/// The property panel of one line element: its colour and its width (1 to 10 pixels),
/// set through the element's setters. It shows the values of its creation and does not
/// follow later changes of the element.
///
/// The panel puts itself into a new dock widget named "Lines", which the line hands out
/// as its custom GUI and which owns the panel. Application thread only.
class OSTREL_EXPORT LinesSceneElementGUI : public QWidget
{
    Q_OBJECT
public:
    explicit LinesSceneElementGUI(qel::scene::LinesSceneElement *line);
    ~LinesSceneElementGUI() override;

private slots:
    void colorChanged(const QColor &color);
    void lineWidthChanged(int width);

private:
    qel::scene::LinesSceneElement *mp_Line;
};

} // namespace gui
} // namespace qel
