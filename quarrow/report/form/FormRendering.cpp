// Printing and rendering of forms: every operation works on a deep copy drawn through a
// page scene, so the form itself (pages, paint device, modified flag) stays as it was.

#include "quarrow/report/form/Form.h"

#include "kernel/util/Logger.h"
#include "kernel/util/MemInfo.h"
#include "kernel/util/WorkerDelegate.h"
#include "quarrow/graphics/GraphicsScene.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace qel {
namespace diagram {
namespace report {

namespace {

// Page sizes are in millimetres, so size / 25.4 * dpi gives pixels: 210 mm at 96 dpi is 793.7.
constexpr float MillimetresPerInch = 25.4f;

/// The scene rectangle of each page, in page order.
std::vector<QRectF> sourceRects(const Form &form)
{
    std::vector<QRectF> rects;
    // Pages are stacked downwards from y = 0 with PageGap between them: after a 297 mm page the
    // next one starts at 297 + PageGap. The result serves as the source area of scene.render(), so
    // it has to follow the scene's own page layout.
    qreal top = 0;
    for (const Page::Handle &page : form.getPages()) {
        rects.emplace_back(QPointF(0, top), page->getPageSize());
        top += page->getPageHeight() + graphics::GraphicsScene::PageGap;
    }
    return rects;
}

QPageLayout::Orientation orientationOf(const Page &page)
{
    // A square page counts as portrait.
    return page.getPageWidth() > page.getPageHeight() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

/// What is printed or exported: a copy with the form's scripts run (page counters).
Form::Handle privateCopy(const Form &form, QPaintDevice *device)
{
    Form::Handle copy = form.scriptedCopy();
    copy->setPaintDevice(device);
    return copy;
}

} // namespace

// Turns a 1-based, inclusive range into one with 1 <= from <= to <= count, in place; without pages
// it returns false and changes nothing. The swap has to come before the limits, which rely on from
// <= to. With 5 pages, (0, 0) becomes 1 to 5, (3, 0) becomes 1 to 3, (4, 9) becomes 4 to 5 and (7,
// 9) becomes 1 to 5.
bool Form::resolveRange(int *fromPage, int *toPage) const
{
    const int count = int(m_Pages.size());
    if (count == 0)
        return false;
    if (*toPage < *fromPage)
        std::swap(*fromPage, *toPage);
    if (*toPage <= 0 || *toPage > count)
        *toPage = count;
    if (*fromPage <= 0 || *fromPage > count)
        *fromPage = 1;
    return true;
}

// Room for the pages stacked without gaps, as save() draws them: the widest width and the sum of
// the heights, so two pages of 210 x 297 give 210 x 594. An invalid size means there are no pages.
QSizeF Form::getMaxPageSize(int fromPage, int toPage) const
{
    if (!resolveRange(&fromPage, &toPage))
        return QSizeF();
    qreal width = 0;
    qreal height = 0;
    for (int i = fromPage; i <= toPage; ++i) {
        const Page &page = *m_Pages[size_t(i - 1)];
        width = std::max<qreal>(width, page.getPageWidth());
        height += page.getPageHeight();
    }
    return QSizeF(width, height);
}

QImage Form::createImage(int dpi, int fromPage, int toPage) const
{
    const QSizeF size = getMaxPageSize(fromPage, toPage);
    if (!size.isValid() || dpi <= 0) {
        QEL_LOG(qel::log::Warning, "report", "No image for a form without pages or at %d dpi", dpi);
        return QImage();
    }
    // Truncated first, as the image takes them; the check comes before any int conversion.
    const double width = std::floor(size.width() / MillimetresPerInch * dpi);
    const double height = std::floor(size.height() / MillimetresPerInch * dpi);
    // Written as a negated conjunction so that a NaN side is refused too. A page of 210 x 297 mm
    // at 300 dpi passes as 2480 x 3507.
    if (!(width >= 1 && height >= 1 && width <= MaxImageSide && height <= MaxImageSide)) {
        QEL_LOG(qel::log::Warning, "report", "An image of %.0f x %.0f pixels exceeds %d pixels per side", width, height,
                MaxImageSide);
        return QImage();
    }
    // Four bytes per ARGB32 pixel, multiplied in 64 bits because the product can exceed an int;
    // 2480 x 3507 pixels take about 33 MiB.
    const quint64 bytes = quint64(width) * quint64(height) * 4;
    const quint64 available = qel::util::MemInfo::getAvailableMemory();
    // A reported 0 skips this check, leaving the isNull() test below to catch a failed allocation.
    if (available > 0 && bytes >= available) {
        QEL_LOG(qel::log::Warning, "report", "An image of %llu MiB does not fit into the available %llu MiB",
                (unsigned long long)(bytes >> 20), (unsigned long long)(available >> 20));
        return QImage();
    }
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull()) {
        QEL_LOG(qel::log::Warning, "report", "Could not allocate an image of %d x %d pixels", int(width), int(height));
        return QImage();
    }
    // Pages narrower than the widest one leave pixels beside them untouched by rendering.
    image.fill(Qt::transparent);
    // An inch is 0.0254 m, so 300 dpi gives 11811 dots per metre. QImage derives its logical dpi
    // from this value and save() scales the pages by that dpi, so without it the drawing would not
    // match the image size.
    const int dotsPerMetre = int(dpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    return image;
}

// The caller owns the printer. The page range is preset to the whole form, and print() later reads
// it back from the printer.
QPrinter *Form::createPrinter() const
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    printer->setColorMode(QPrinter::Color);
    printer->setFullPage(true);
    if (!m_Pages.empty()) {
        const Page &first = *m_Pages.front();
        printer->setPageOrientation(orientationOf(first));
        printer->setFromTo(1, int(m_Pages.size()));
    }
    return printer;
}

// Prepares the printer for one page and returns the target rectangle in device pixels. With
// paperSizeFromPage the paper follows the page, and the other two flags have no effect on the
// result.
QRectF Form::newPageSetup(QPrinter *printer, const Page *page, bool adjustOrientation, bool usePageRect,
                          bool paperSizeFromPage) const
{
    QRectF rect = usePageRect ? printer->pageRect(QPrinter::DevicePixel) : printer->paperRect(QPrinter::DevicePixel);
    if (paperSizeFromPage) {
        // Portrait keeps the page size unswapped, so a page 297 wide and 210 high stays 297 wide
        // on paper.
        printer->setPageOrientation(QPageLayout::Portrait);
        printer->setPageSize(QPageSize(page->getPageSize(), QPageSize::Millimeter));
        const float resolution = float(printer->resolution());
        rect = QRectF(0, 0, page->getPageWidth() / MillimetresPerInch * resolution,
                      page->getPageHeight() / MillimetresPerInch * resolution);
    } else if (adjustOrientation) {
        printer->setPageOrientation(orientationOf(*page));
    }
    return rect;
}

void Form::print(QPrinter *printer, bool adjustOrientation, bool usePageRect, bool paperSizeFromPage)
{
    if (!qel::util::WorkerDelegate::isApplicationThread()) {
        // The lambda holds this and the printer as bare pointers, so both must stay alive until it
        // has run.
        qel::util::WorkerDelegate::invokeSync(
            [=]() { print(printer, adjustOrientation, usePageRect, paperSizeFromPage); });
        return;
    }
    if (!printer || m_Pages.empty())
        return;
    Form::Handle copy = privateCopy(*this, printer);
    const int count = int(copy->getPages().size());
    // The printer reports 0 for an unset range, which selects all pages. With 5 pages, 4 to 2
    // prints 2 to 4, and 3 to 9 prints 3 to 5.
    int first = std::max(printer->fromPage(), 1);
    int last = printer->toPage() > 0 ? printer->toPage() : count;
    if (last < first)
        std::swap(first, last);
    last = std::min(last, count);
    if (first > count)
        first = 1;

    printer->setFullPage(true);
    graphics::GraphicsScene scene(copy);
    scene.setMode(1);
    scene.setBackgroundBrush(Qt::transparent);
    const std::vector<QRectF> sources = sourceRects(*copy);

    // The first page's paper settings must be in place before painter.begin() starts the job.
    QRectF target = newPageSetup(printer, copy->getPages()[size_t(first - 1)].get(), adjustOrientation, usePageRect,
                                 paperSizeFromPage);
    QPainter painter;
    if (!painter.begin(printer)) {
        QEL_LOG(qel::log::Warning, "report", "painter.begin failed! Print-SubSystem of OS online?");
        return;
    }
    for (int number = first; number <= last; ++number) {
        const Page *page = copy->getPages()[size_t(number - 1)].get();
        if (number > first) {
            // Set before newPage(), since changed paper settings apply from the next page on.
            target = newPageSetup(printer, page, adjustOrientation, usePageRect, paperSizeFromPage);
            printer->newPage();
        }
        scene.render(&painter, target, sources[size_t(number - 1)], Qt::KeepAspectRatio);
    }
    painter.end();
}

// Draws the range as one column on a single device, without page breaks and without the scene's
// gaps. An image from createImage() with the same range has room for it.
void Form::save(QPaintDevice *device, int fromPage, int toPage)
{
    if (!device || !resolveRange(&fromPage, &toPage))
        return;
    Form::Handle copy = privateCopy(*this, device);
    const std::vector<QRectF> sources = sourceRects(*copy);
    QPainter painter;
    if (!painter.begin(device)) {
        QEL_LOG(qel::log::Warning, "report", "painter.begin failed!");
        return;
    }
    graphics::GraphicsScene scene(copy);
    scene.setBackgroundBrush(Qt::transparent);
    qreal targetY = 0;
    for (int number = fromPage; number <= toPage; ++number) {
        const Page &page = *copy->getPages()[size_t(number - 1)];
        // Scaled by the device's own dpi: at 96 dpi a page 297 mm high takes 1122.5 pixels, which
        // is where the next page starts.
        const QRectF target(0, targetY, float(page.getPageWidth() / MillimetresPerInch * device->logicalDpiX()),
                            float(page.getPageHeight() / MillimetresPerInch * device->logicalDpiY()));
        scene.render(&painter, target, sources[size_t(number - 1)], Qt::KeepAspectRatio);
        targetY += target.height();
    }
    // Ended explicitly while scene and copy still exist; the scene is declared after the painter
    // and would otherwise be destroyed first.
    painter.end();
}

} // namespace report
} // namespace diagram
} // namespace qel
