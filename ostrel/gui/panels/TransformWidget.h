#pragma once

#include "ostrel/OstrelExport.h"

#include <QWidget>

namespace qel {
namespace main {
class ParameterSet;
}
namespace gui {

/// The panel of "settransformspeed": one slider (1 to 200) per mouse speed of the scene
/// views - wheel, left and right, right button, middle button - showing the stored
/// setting. Moving a slider writes its value as text into the matching parameter (0 to
/// 3) of the command's set; only running the command stores the values.
class OSTREL_EXPORT TransformWidget : public QWidget
{
    Q_OBJECT
public:
    /// The set is not owned and must outlive the widget.
    explicit TransformWidget(qel::main::ParameterSet *parameters);

private slots:
    void wheel(int value);
    void leftright(int value);
    void right(int value);
    void mid(int value);

private:
    void write(size_t index, int value);

    qel::main::ParameterSet *mp_Parameters;
};

} // namespace gui
} // namespace qel
