#pragma once

// Forms of the rendering tests: pages filled by one coloured rectangle each, so a probe
// pixel tells which page landed where.

#include "quarrow/report/elements/ElementDrawing.h"
#include "quarrow/report/form/Form.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <vector>

namespace rendertest {

using qel::diagram::report::Element;
using qel::diagram::report::ElementDrawing;
using qel::diagram::report::Form;
using qel::diagram::report::Page;

/// A rectangle of a fill colour, no line, at (x, y) of size (w, h) millimetres.
inline Element::Handle filledRect(const QRectF &frame, const QColor &fill)
{
    Element::Handle element(ElementDrawing::createRectangle());
    auto *drawing = static_cast<ElementDrawing *>(element.get());
    drawing->setFillColor(fill);
    drawing->setLineColor(fill);
    drawing->setLineWidth(0);
    drawing->setPosition(frame.topLeft());
    drawing->useExplicitSize(true);
    drawing->setSize(frame.size());
    return element;
}

/// A form of the given page sizes; page i is covered edge to edge by a rectangle of
/// colours[i % colours.size()].
inline Form::Handle colouredForm(const std::vector<QSizeF> &sizes,
                                 const std::vector<QColor> &colours = {Qt::red, Qt::green, Qt::blue})
{
    Form::Handle form(new Form());
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto *page = new Page(sizes[i]);
        page->setMargin(0);
        page->addElement(filledRect(QRectF(QPointF(0, 0), sizes[i]), colours[i % colours.size()]));
        form->addPage(page);
    }
    form->setModified(false);
    return form;
}

/// Whether two colours differ by at most tolerance in every channel.
inline bool near(QRgb a, QColor b, int tolerance = 8)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance &&
           qAbs(qBlue(a) - b.blue()) <= tolerance && qAbs(qAlpha(a) - b.alpha()) <= tolerance;
}

} // namespace rendertest
