#pragma once

// The benchmark form of the report benchmarks (pages of a title text and a picture of
// about 2 MB ARGB with enough noise that PNG keeps most of it) and their median.

#include "quarrow/report/elements/ElementImage.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/Form.h"

#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace {

using namespace qel::diagram::report;

/// About 2 MB of ARGB, with enough noise that PNG keeps most of it.
QImage picture(int seed)
{
    QImage image(724, 724, QImage::Format_ARGB32);
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (quint32(x * 3 + y) & 0xff) << 16 | (random.generate() & 0x3f3f);
    }
    image.setDotsPerMeterX(4000);
    image.setDotsPerMeterY(4000);
    return image;
}

Form *makeForm(int pages, const std::vector<QImage> &images)
{
    auto *form = new Form();
    for (int i = 0; i < pages; ++i) {
        auto *page = new Page(210, 297);
        page->setMargin(20);
        auto *title = new ElementText();
        title->setText(QStringLiteral("<b>Page %1</b>").arg(i + 1));
        page->addElement(title);
        auto *image = new ElementImage();
        image->setPosition(20, 40);
        image->setImage(images[size_t(i) % images.size()]);
        page->addElement(image);
        form->addPage(page);
    }
    return form;
}

/// The middle of the values (the upper one of an even count).
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace
