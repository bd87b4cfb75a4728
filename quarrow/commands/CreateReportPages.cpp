// The pages of a collision report: title page, range page frames, the drawing and the
// value layouts (table or list) with their continuation pages.
#include "quarrow/commands/CreateReport.h"

#include "kernel/util/io/XmlExactText.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/report/elements/ElementGroup.h"
#include "quarrow/report/elements/ElementSvg.h"
#include "quarrow/report/elements/ElementText.h"
#include "quarrow/report/form/SimplePage.h"
#include "quarrow/util/ReadableColor.h"

#include <QBuffer>
#include <QDate>
#include <QLocale>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

namespace qel {
namespace commands {
namespace diagram {

using qel::diagram::DiagramHandler;
using qel::diagram::diagrams::Diagram;
using qel::diagram::report::Element;
using qel::diagram::report::ElementGroup;
using qel::diagram::report::ElementSvg;
using qel::diagram::report::ElementText;
using qel::diagram::report::Page;
using qel::diagram::report::SimplePage;

namespace {

// Layout constants, millimetres.
constexpr float BottomBand = 5.0f;
constexpr float HeaderY = 5.0f;
constexpr float Rule = 0.2f;
constexpr float DrawingGap = 10.0f;
constexpr float BlockGap = 5.0f;
constexpr float CellMargin = 1.0f;
constexpr int A4 = 1;
constexpr int Landscape = 1;
constexpr int Portrait = 0;

const QString TitleText = QStringLiteral(
    "<html><body><center><span style=\"font: 48pt 'Times New Roman';\"><strong>Mavroscope</strong><br><br><br><br><br><br><br></span>"
    "<strong style=\"font: 25pt 'Times New Roman';\">-Report-</strong><br><span style=\"font: 12pt 'Times New Roman';\">"
    "Date: %1<br>Revision: 1<br></span></center></body></html>");
const QString RangeHeader = QStringLiteral("<html><p align=\"center\" style=\"font: 13pt 'Times New Roman';\">Timesteps %1 to %2</p></html>");
const QString StepHeader = QStringLiteral("<html><p align=\"center\" style=\"font: 13pt 'Times New Roman';\">Timestep %1</p></html>");
const QString CounterText =
    QStringLiteral("<html><p align=\"right\" style=\"font: 10pt 'Times New Roman';\">Page PAGE_X of PAGE_Y</p></html>");
const QString FooterText = QStringLiteral("<html><p align=\"center\" style=\"font: 13pt 'Times New Roman';\">Mavroscope</p></html>");

// How the values are written: six significant digits (the labels beside the bars round to
// the diagram's decimals; the table is where the user reads the values exactly), with the unit.
struct ValueFormat
{
    QString unit;

    QString operator()(double value) const
    {
        const QString number = QString::number(value, 'g', 6);
        return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
    }
};

// Texts of the drawing (legend, axis and value labels) are at least this tall on the page
// (about 7 pt: readable at 100 % zoom and printed at 150 dpi), however far the drawing is
// scaled down to fit...
constexpr double MinTextMillimetres = 2.5;
// ... and no taller than the page's own heading (13 pt), however far it is scaled up.
constexpr double MaxTextMillimetres = 13.0 * 25.4 / 72.0;
// A bound on the font's growth, so a diagram far wider than the page stays a drawing.
constexpr int MaxFontPixels = 60;

using qel::util::diagram::readableOnWhite;

QString readableColor(const QColor &color)
{
    return readableOnWhite(color).name();
}

// The layer of that kind in a diagram stack, or null.
template <typename Layer>
Layer *layerOf(Diagram *diagram)
{
    for (Diagram *layer = diagram; layer;) {
        if (auto *found = dynamic_cast<Layer *>(layer))
            return found;
        auto *decorator = dynamic_cast<qel::diagram::diagrams::DiagramDecorator *>(layer);
        layer = decorator ? decorator->getWrapped() : nullptr;
    }
    return nullptr;
}

// A text's height in diagram units on a drawing shown at `scale` millimetres a unit: its
// natural height where that lies within the bounds, else the nearer bound (the lower one
// where a unit is too coarse for both).
int boundedPixels(int natural, double scale)
{
    const int least = std::min(MaxFontPixels, int(std::ceil(MinTextMillimetres / scale)));
    const int most = std::max(least, int(std::floor(MaxTextMillimetres / scale)));
    return std::min(std::max(natural, least), most);
}

// Sizes the drawing's texts for this page alone, from their natural heights: one diagram
// draws every range, and a range drawn larger than the one before must not keep that
// one's enlarged letters. Larger texts widen the drawing and so shrink its scale: a few
// rounds settle it.
void fitTextsToRoom(Diagram *diagram, const QSizeF &room)
{
    using qel::diagram::diagrams::XYAxis;
    if (room.isEmpty())
        return;
    XYAxis *axis = layerOf<XYAxis>(diagram);
    int text = Diagram::DefaultFontPixels;
    int unit = XYAxis::DefaultUnitPixels;
    for (int round = 0; round < 6; ++round) {
        diagram->getFont().setPixelSize(text);
        if (axis)
            axis->setUnitPixelSize(unit);
        diagram->calculatePaintBaseValues();
        const QSize size = diagram->getSize();
        if (size.width() <= 0 || size.height() <= 0)
            return;
        const double scale = std::min(room.width() / size.width(), room.height() / size.height());
        if (!(scale > 0.0) || !std::isfinite(scale))
            return;
        const int nextText = boundedPixels(Diagram::DefaultFontPixels, scale);
        const int nextUnit = boundedPixels(XYAxis::DefaultUnitPixels, scale);
        if (nextText == text && nextUnit == unit)
            return;
        text = nextText;
        unit = nextUnit;
    }
}

// Makes the drawing as tall as its room where its values are scaled to a height: a range
// of many bars is a wide drawing, which the page's width alone would make a strip a few
// millimetres tall. Only the plot grows (the texts keep their size: the width still sets
// the scale); the template's height is what a narrow drawing keeps. Returns the height
// the model was scaled to before, for the caller to put back.
float fitHeightToRoom(Diagram *diagram, const QSizeF &room)
{
    auto model = diagram->getModel();
    if (!model || !model->isScalling() || room.isEmpty())
        return model ? model->getNormMax() : 0.0f;
    const float before = model->getNormMax();
    const QSize size = diagram->getSize();
    const double plot = diagram->getPlotHeight();
    if (size.width() <= 0 || !(plot > 0.0))
        return before;
    const double wanted = size.width() * room.height() / room.width();
    if (wanted <= size.height())
        return before;
    const double grown = double(before) * (plot + wanted - size.height()) / plot;
    if (!std::isfinite(grown) || grown > 1e6)
        return before;
    model->setUseScalling(true, model->getSumStepScalling(), float(grown));
    diagram->calculatePaintBaseValues();
    return before;
}

ElementText *textElement(const QString &text, const QString &style = QString())
{
    auto *element = new ElementText();
    element->setStyledText(text, style);
    return element;
}

// A text as wide as the content rectangle at (x, y), its height fixed.
Element::Handle bandText(const SimplePage &page, const QString &text, float x, float y)
{
    ElementText *element = textElement(text);
    element->setWidth(float(page.getContentRect().width()));
    element->useExplicitHeight(true);
    element->setPosition(x, y);
    return Element::Handle(element);
}

QRectF freeRect(const Page &page)
{
    QRectF r = page.getContentRect();
    r.setBottom(r.bottom() - BottomBand);
    return r;
}

// Where the values of one range go: the current page's content group, opening
// continuation pages (same header, no drawing) on demand.
struct Target
{
    int from;
    int last;
    QList<Page *> *pages;
    ElementGroup *group;

    void continuation()
    {
        auto *page = static_cast<SimplePage *>(CreateReport::createPage(from, last));
        page->setSize(A4, Landscape);
        pages->append(page);
        group = page->getContentGroup();
    }
};

void tableLayout(const std::vector<std::deque<Diagram::ValueEntry>> &steps, const ValueFormat &valueText, int from,
                 const QRectF &r, float x0, float y0, Target &target)
{
    const std::size_t columns = steps.front().size() + 1;
    std::vector<float> widths(columns, 0.0f);
    std::vector<std::vector<Element::Handle>> block; // the rows of the current block
    float h = x0, top = y0, l = y0;
    float pageLeft = x0; // where the first block of the current page starts

    // Places the block's cells from h on and leaves h at its right end. A block that would run
    // past the right edge goes to a continuation page (its rows moved up to that page's top),
    // unless it starts its page already; the columns of a block wider than a page that would
    // still run past the edge continue on further pages, each part led by the step column.
    auto placeBlock = [&]() {
        float blockWidth = 0.0f;
        for (float w : widths)
            blockWidth += w;
        const float laidFrom = top; // the rows' y were laid from this top
        std::vector<float> rowY;
        for (const auto &row : block)
            rowY.push_back(row.front()->getY());
        auto nextPage = [&]() {
            target.continuation();
            h = pageLeft = float(r.left());
            top = float(r.top());
        };
        if (h > pageLeft && h + blockWidth > r.right())
            nextPage();
        float x = h;
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 1 && x + widths[c] > r.right()) {
                nextPage();
                x = h;
                for (std::size_t i = 0; i < block.size(); ++i) {
                    Element::Handle step(new ElementText(*static_cast<ElementText *>(block[i][0].get())));
                    step->setPosition(x, rowY[i] + (top - laidFrom));
                    target.group->addElement(step);
                }
                x += widths[0];
            }
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i][c]->setPosition(x, rowY[i] + (top - laidFrom));
                target.group->addElement(block[i][c]);
            }
            x += widths[c];
        }
        h = x;
        block.clear();
    };

    for (std::size_t s = 0; s < steps.size(); ++s) {
        std::vector<Element::Handle> row;
        row.push_back(Element::Handle(textElement(QString::number(from + int(s)))));
        for (const Diagram::ValueEntry &entry : steps[s])
            row.push_back(Element::Handle(textElement(valueText(entry.value), QStringLiteral("color:%1;").arg(readableColor(entry.color)))));
        float height = 0.0f;
        for (const Element::Handle &cell : row) {
            cell->useExplicitSize(true);
            height = std::max(height, cell->getHeight());
        }
        // A row that does not fit below starts the next block to the right; a block that
        // would start beyond the right edge goes to a continuation page instead.
        if (l + height > r.bottom() && !block.empty()) {
            placeBlock();
            h += BlockGap;
            std::fill(widths.begin(), widths.end(), 0.0f);
            if (h >= r.right()) {
                target.continuation();
                h = pageLeft = float(r.left());
                top = float(r.top());
            }
            l = top;
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c]->getWidth() + CellMargin);
            row[c]->setPosition(x0, l);
        }
        l += height + CellMargin;
        block.push_back(std::move(row));
    }
    placeBlock();
}

void listLayout(const std::vector<std::deque<Diagram::ValueEntry>> &steps, const ValueFormat &valueText, int from,
                const QRectF &r, float x0, float y0, Target &target)
{
    float top = y0, x = x0, y = y0, width = 0.0f;
    int column = 1;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        QStringList spans;
        for (const Diagram::ValueEntry &entry : steps[s])
            // A value and its unit stay on one line where the list wraps.
            spans << QStringLiteral("<span style=\"color:%1;\">%2</span>")
                         .arg(readableColor(entry.color), valueText(entry.value).replace(QLatin1Char(' '), QChar::Nbsp));
        const QString text =
            QString::number(from + int(s)) + QStringLiteral(" : ") + (spans.isEmpty() ? QStringLiteral("0") : spans.join(QStringLiteral(", ")));
        Element::Handle e(textElement(text));
        if (e->getHeight() + y > r.bottom()) {
            y = top;
            x += width + BlockGap;
            width = 0.0f;
            ++column;
        }
        if (e->getWidth() + x > r.right()) {
            if (column != 1) {
                target.continuation();
                top = float(r.top());
                x = float(r.left());
                y = top;
                width = 0.0f;
                column = 1;
                if (e->getWidth() + x > r.right())
                    e->setWidth(float(r.right()) - x);
            } else {
                e->setWidth(float(r.right()) - x);
            }
        }
        e->setPosition(x, y);
        target.group->addElement(e);
        width = std::max(width, e->getWidth());
        y += e->getHeight() + CellMargin;
    }
}

} // namespace

Page *CreateReport::createTitlePage()
{
    auto *page = new SimplePage(210.0f, 297.0f);
    const QRectF content = page->getContentRect();
    ElementText *title = textElement(TitleText.arg(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat)));
    title->setWidth(float(content.width()));
    title->setPosition(float(content.left()), float(content.top()));
    page->getContentGroup()->addElement(Element::Handle(title));
    return page;
}

Page *CreateReport::createPage(int from, int to)
{
    auto *page = new SimplePage(210.0f, 297.0f);
    const QRectF content = page->getContentRect();
    const float left = float(content.left());
    Element::Handle header =
        bandText(*page, from == to ? StepHeader.arg(from) : RangeHeader.arg(from).arg(to), left, HeaderY);
    header->setBorderBottom(Rule);
    page->getHeaderGroup()->addElement(header);
    Element::Handle counter = bandText(*page, CounterText, left, float(content.bottom()));
    counter->setId(QStringLiteral("pagecounter"));
    counter->setBorderTop(Rule);
    ElementGroup *footer = page->getFooterGroup();
    footer->addElement(counter);
    footer->addElement(bandText(*page, FooterText, left, float(content.bottom()) + 5.0f));
    return page;
}

QByteArray CreateReport::createSvg(Diagram *diagram)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    QPainter painter;
    if (painter.begin(&generator)) {
        diagram->paint(&painter);
        painter.end();
    }
    // A model's name with a control character is drawn as it is.
    return qel::io::xmlHoldableUtf8(bytes);
}

QList<Page *> CreateReport::createPages(Diagram *diagram, int from, int to)
{
    QList<Page *> pages;
    std::vector<std::deque<Diagram::ValueEntry>> steps;
    bool equalCounts = true, allEmpty = true;
    for (int s = from; s < to; ++s) {
        steps.push_back(diagram->getValues(unsigned(s)));
        equalCounts = equalCounts && steps.back().size() == steps.front().size();
        allEmpty = allEmpty && steps.back().empty();
    }
    if (allEmpty)
        return pages;

    auto *page = static_cast<SimplePage *>(createPage(from, to - 1));
    pages.append(page);
    page->setSize(A4, Landscape);
    const QRectF r = freeRect(*page);

    const bool stereo = DiagramHandler::getTypeName(diagram->getTypeInfo()) == QLatin1String("StereoPlotDiagram");
    if (stereo) {
        page->setSize(A4, Portrait); // where the stereo plot goes (below)
        fitTextsToRoom(diagram, freeRect(*page).size());
        page->setSize(A4, Landscape);
    }
    float scaledTo = 0.0f;
    if (!stereo) {
        const QSizeF room(r.width(), r.height() / 2.0);
        fitTextsToRoom(diagram, room);
        scaledTo = fitHeightToRoom(diagram, room);
    }
    using qel::diagram::diagrams::XYAxis;
    XYAxis *axis = layerOf<XYAxis>(diagram);
    const std::pair<QColor, QColor> labelColors =
        axis ? axis->getLabelColors() : std::pair<QColor, QColor>();
    // The axes' numbers read on the white page, whatever faint colour the template gave them.
    if (axis)
        axis->setLabelColors(readableOnWhite(labelColors.first), readableOnWhite(labelColors.second));
    auto *drawing = new ElementSvg();
    drawing->setSvgData(createSvg(diagram));
    if (axis)
        axis->setLabelColors(labelColors.first, labelColors.second);
    // The next range starts from the template's height again.
    if (!stereo && diagram->getModel() && diagram->getModel()->getNormMax() != scaledTo) {
        diagram->getModel()->setUseScalling(true, diagram->getModel()->getSumStepScalling(), scaledTo);
        diagram->calculatePaintBaseValues();
    }
    drawing->setPosition(float(r.left()), float(r.top()));
    drawing->setSize(float(r.width()), 0.0f);
    Element::Handle drawingHandle(drawing);

    if (stereo) {
        page->setSize(A4, Portrait);
        const QRectF r2 = freeRect(*page);
        if (drawing->getHeight() > r2.height())
            drawing->setSize(0.0f, float(r2.height()));
        if (drawing->getWidth() > r2.width())
            drawing->setSize(float(r2.width()), 0.0f);
        page->getContentGroup()->addElement(drawingHandle);
        return pages;
    }

    if (drawing->getHeight() > r.height() / 2.0)
        drawing->setSize(0.0f, float(r.height() / 2.0));
    page->getContentGroup()->addElement(drawingHandle);
    const float x0 = drawing->getX();
    const float y0 = drawing->getY() + drawing->getHeight() + DrawingGap;

    Target target{from, to - 1, &pages, page->getContentGroup()};
    const ValueFormat format{diagram->getModel() ? diagram->getModel()->getUnit() : QString()};
    if (equalCounts)
        tableLayout(steps, format, from, r, x0, y0, target);
    else
        listLayout(steps, format, from, r, x0, y0, target);
    return pages;
}

} // namespace diagram
} // namespace commands
} // namespace qel
