// The diagram base, the kinds and the decorators, drawn onto a recording paint device or
// into images: geometry in device coordinates (the painter is moved to the diagram's
// lower-left corner first, as the report items do), colours from pixels.
#include "quarrow/DiagramTestSupport.h"

#include "kernel/main/events/Event.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kestovar/CollisionEvents.h"
#include "quarrow/diagrams/decorators/Background.h"
#include "quarrow/diagrams/decorators/DiagramLegend.h"
#include "quarrow/diagrams/decorators/XYAxis.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/diagrams/kinds/CircleDiagrams.h"
#include "quarrow/diagrams/kinds/StereoPlotDiagram.h"
#include "quarrow/scene/CurrentReferencePlane.h"
#include "quarrow/scene/SceneReferencePlane.h"
#include "quarrow/models/ModelColor.h"
#include "quarrow/models/ModelInfoText.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"

#include <QBuffer>
#include <QImage>
#include <QSvgGenerator>
#include <QXmlStreamReader>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace diagramtest;
using namespace qel::diagram::diagrams;
using namespace qel::diagram::model;
using ModelHandle = qel::util::VyrPointer<DiagramModel>;

namespace {

// Gives each group the same text, so that legend entries can differ by colour only.
class SameText : public ModelInfoText
{
public:
    QString getText(int, int) override { return QStringLiteral("contact"); }
};

// Opens up the model's clearCache. Tests change m_Rows directly, and the model does not notice
// that by itself.
class ForgetfulTable : public TableModel
{
public:
    using TableModel::TableModel;
    // Call it after each change of m_Rows, or the diagram may be measured from values cached for
    // the old rows.
    void forget() { clearCache(); }
};

/// Paints the diagram with its lower-left corner at the device's (0, height).
Recorded record(Diagram &diagram)
{
    RecordingDevice device;
    QPainter painter(&device);
    painter.translate(0, diagram.getSize().height());
    diagram.paint(&painter);
    painter.end();
    return device.recorded;
}

QImage image(Diagram &diagram)
{
    const QSize size = diagram.getSize();
    // At least one pixel each way: a QImage with a side of 0 is a null image, and no painter can
    // begin on it.
    QImage out(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. The tests that expect alpha 0 where nothing is drawn
    // rely on this fill.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.translate(0, size.height());
    diagram.paint(&painter);
    painter.end();
    return out;
}

// Sets the value in the first parameter set that has an option of this name. The diagram takes it
// over only with updateParameters, so call prepare or updateParameters afterwards. An unknown name
// fails the test instead of being passed over.
void setOption(Diagram &diagram, const QString &name, const QString &value)
{
    for (qel::main::ParameterSet *set : diagram.getParameterSets())
        if (qel::main::AbstractParameter *parameter = set->findParameter(name)) {
            QVERIFY(parameter->castString(value));
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no option ") + name));
}

/// Every option without a value takes the default its dialog shows, as the report wizard
/// and the diagram dialog leave them.
void takeDialogDefaults(Diagram &diagram)
{
    for (qel::main::ParameterSet *set : diagram.getParameterSets())
        for (qel::main::AbstractParameter *parameter : set->getParameterList())
            if (!parameter->hasValue() && !parameter->getDefaultParameterForDefaultGUI().isEmpty())
                QVERIFY(parameter->castString(parameter->getDefaultParameterForDefaultGUI()));
}

/// The SVG drawing's texts with the fill they are drawn in (their own or their group's).
QList<QPair<QString, QString>> svgTexts(Diagram &diagram)
{
    // Fills are inherited in SVG, so the reader keeps a stack with one fill per open element. A
    // start tag pushes its own fill or repeats the one on top, and an end tag pops. For a red
    // group around a text without a fill, red is pushed twice and the text is listed as red.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    QPainter painter(&generator);
    diagram.paint(&painter);
    // The generator writes the document out when painting ends, so the bytes must not be read
    // before this.
    painter.end();
    QList<QPair<QString, QString>> texts;
    // Black is the fill SVG gives to elements that name none, and it keeps the stack from being
    // empty at the root.
    QStringList fills{QStringLiteral("#000000")};
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QString fill = reader.attributes().value(QLatin1String("fill")).toString();
            fills << (fill.isEmpty() ? fills.last() : fill);
            if (reader.name() == QLatin1String("text")) {
                const QString own = fills.last();
                texts << qMakePair(reader.readElementText(QXmlStreamReader::IncludeChildElements), own);
                // readElementText has already consumed the text's end tag, so the branch for end
                // elements will not see it. Without this pop the stack would keep one fill too
                // many after each text.
                fills.removeLast();
            }
        } else if (reader.isEndElement()) {
            fills.removeLast();
        }
    }
    return texts;
}

// The options are taken over first, because sizes and margins are then measured from them. Each
// test calls this again after it changes options or rows.
void prepare(Diagram &diagram)
{
    diagram.updateParameters();
    diagram.calculatePaintBaseValues();
}

} // namespace

class TestDiagrams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qel::collision::Handler::getInstance();
        // As the diagram module does at its start: the stereo plot's reference plane.
        qel::scene::diagram::currentreferenceplane::follow();
    }
    void cleanupTestCase()
    {
        // Taken down in the reverse order of the setup: the reference plane stops following before
        // the collision handler is destroyed.
        qel::scene::diagram::currentreferenceplane::stop();
        qel::collision::Handler::destroyInstance();
    }

    void rangesAreSwappedClampedAndNeverWrap()
    {
        // Six steps, numbered 0 to 5. The upper end of a range is exclusive, so the full range
        // ends at 6.
        ModelHandle model(new TableModel({{1}, {1}, {1}, {1}, {1}, {1}}));
        BarDiagram bar(model);
        QCOMPARE(bar.getRangeTo(), quint64(6));
        {
            LogCapture log;
            bar.setRangeLimit(5, 2);
            QVERIFY(log.contains(QStringLiteral("Diagram::setRangeLimit: wrong range set - swapping"), 2000));
        }
        QCOMPARE(bar.getRangeFrom(), quint64(2));
        QCOMPARE(bar.getRangeTo(), quint64(5));
        QVERIFY(!bar.isRangeToEnd());
        bar.setRangeLimit(0, 13);
        // 13 lies past the end and is clamped to 6, the number of steps, and the range counts as
        // reaching the end.
        QCOMPARE(bar.getRangeTo(), quint64(6));
        QVERIFY(bar.isRangeToEnd());
        // Both ends past the last step: the last step, and the same range when set again.
        bar.setRangeLimit(9, 7);
        // 9 and 7 are swapped to 7 and 9, both beyond the model, and what remains is the last step
        // alone: from 5 to 6. Setting that result again must change nothing.
        QCOMPARE(bar.getRangeFrom(), quint64(5));
        QCOMPARE(bar.getRangeTo(), quint64(6));
        bar.setRangeLimit(bar.getRangeFrom(), bar.getRangeTo());
        QCOMPARE(bar.getRangeFrom(), quint64(5));
        QCOMPARE(bar.getRangeTo(), quint64(6));

        // No steps and last step only: the range stays 0..0 (no wrap to the largest step).
        ModelHandle empty(new TableModel({}));
        CircleDiagram pie(empty);
        // The pie shows the last step only. The range is unsigned, so computing 0 - 1 for a model
        // without steps would give a huge number.
        pie.updateRangeLimit();
        QCOMPARE(pie.getRangeFrom(), quint64(0));
        QCOMPARE(pie.getRangeTo(), quint64(0));
        prepare(pie);
        QVERIFY(record(pie).paths.empty());
    }

    void sizeIsCachedUntilMeasuredAgain()
    {
        // The plain pointer gives access to the table's rows while the handle serves the diagram;
        // it must not be used once the model is gone.
        auto *table = new ForgetfulTable({{1, 2}});
        ModelHandle model(table);
        BarDiagram bar(model);
        prepare(bar);
        const QSize before = bar.getSize();
        table->m_Rows.push_back({5});
        table->forget();
        bar.setRangeLimit(0, 2);
        // Neither the new row nor the wider range changes the size. Only calculatePaintBaseValues
        // measures again, so a caller that skips it lays out with old numbers.
        QCOMPARE(bar.getSize(), before);
        bar.calculatePaintBaseValues();
        QVERIFY(bar.getSize() != before);
    }

    void barsStandOnThePlotWithOneSlotForAnEmptyStep()
    {
        ModelHandle model(new TableModel({{1, 2}, {}, {3}}));
        BarDiagram bar(model);
        prepare(bar);
        // Each bar takes 30 and each step adds 30 more: two values give 90, one gives 60, and the
        // empty step is as wide as a step with one value.
        QCOMPARE(bar.getPlotWidth(), 90.0 + 60.0 + 60.0);
        QCOMPARE(bar.getPlotHeight(), 3.0);
        const int height = bar.getSize().height();
        const Recorded drawn = record(bar);
        QCOMPARE(drawn.outlines.size(), size_t(3));
        // Within a step the first bar starts 20 from the left edge and the next one 30 further on.
        // The third bar belongs to the step that begins at 90 + 60 = 150, hence 170.
        const double xs[] = {20, 50, 170};
        const double hs[] = {1, 2, 3};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(drawn.outlines[size_t(i)].left(), xs[i]);
            QCOMPARE(drawn.outlines[size_t(i)].width(), 20.0);
            QCOMPARE(drawn.outlines[size_t(i)].height(), hs[i]);
            // A bare kind paints at plot origin (0, 0): the bottom margin stays blank above.
            QCOMPARE(drawn.outlines[size_t(i)].bottom(), double(height));
        }
        QCOMPARE(drawn.textList(), (std::vector<QString>{"1.00", "2.00", "3.00"}));
        // Options out of bounds (a label as long as two billion decimals, a pen of no
        // finite width) keep the values before.
        setOption(bar, QStringLiteral("Decimal places"), QStringLiteral("2147483647"));
        bar.updateParameters();
        QCOMPARE(bar.getDecimalPlaces(), 2);
        LineDiagram line(model);
        setOption(line, QStringLiteral("Line width"), QStringLiteral("inf"));
        line.updateParameters();
        QCOMPARE(line.getLineWidth(), 4.0);
        // One scale for every range: the height covers all steps of the model.
        bar.setRangeLimit(0, 1);
        prepare(bar);
        // The range now holds only the values 1 and 2, yet the height stays at 3, so bars remain
        // comparable when the range changes.
        QCOMPARE(bar.getPlotHeight(), 3.0);
    }

    void stackedBarsLabelOnlyWhatTheyHold()
    {
        ModelHandle model(new TableModel({{1, 2}, {0}}));
        StackedBarDiagram stacked(model);
        prepare(stacked);
        // Both values share one bar, so the step is 60 wide and not 90, and the plot is as high as
        // their sum, 1 + 2 = 3.
        QCOMPARE(stacked.getStepWidth(0), 60.0);
        QCOMPARE(stacked.getPlotHeight(), 3.0);
        const Recorded drawn = record(stacked);
        // The value 0 still draws an outline, but its bar gets no label. The other bar carries one
        // label with its sum.
        QCOMPARE(drawn.outlines.size(), size_t(3));
        QCOMPARE(drawn.outlines[1].bottom(), drawn.outlines[0].top());
        QCOMPARE(drawn.textList(), (std::vector<QString>{"3.00"}));
    }

    void linesJoinTheStepCentresOfEachModel()
    {
        ModelHandle first(new TableModel({{1}, {2}, {4}}));
        ModelHandle second(new TableModel({{2}, {2}, {2}}));
        first->setModelColor(new SingleModelColor(Qt::red));
        second->setModelColor(new SingleModelColor(Qt::blue));
        ModelHandle proxy(new MultiDiagramProxy());
        proxy->addDiagramModel(first);
        proxy->addDiagramModel(second);
        LineDiagram line(proxy);
        prepare(line);
        // The highest single value counts, not the sum of both models, which would be 6 at the
        // last step: lines are not stacked.
        QCOMPARE(line.getPlotHeight(), 4.0);
        const int height = line.getSize().height();
        const Recorded drawn = record(line);
        // Three steps give two segments per model, and all segments of the first model come before
        // those of the second.
        QCOMPARE(drawn.lines.size(), size_t(4));
        // Steps are 60 wide, so their centres lie at 30, 90 and 150. Device y grows downwards, so
        // a value v ends up at height - v.
        QCOMPARE(drawn.lines[0], QLineF(30, height - 1, 90, height - 2));
        QCOMPARE(drawn.lines[3], QLineF(90, height - 2, 150, height - 2));
        line.setRangeLimit(1, 2);
        prepare(line);
        // One step has no neighbour within the range to be joined with, so nothing is drawn.
        QVERIFY(record(line).lines.empty());
    }

    void areasOfOneModelAreRed()
    {
        ModelHandle model(new TableModel({{10}, {10}, {10}}));
        // The blue set here must not show: with a single model the area is red whatever colour the
        // model has.
        model->setModelColor(new SingleModelColor(Qt::blue));
        AreaDiagram area(model);
        prepare(area);
        QCOMPARE(area.getSize(), QSize(180, 30));
        const QImage picture = image(area);
        // 25 is five pixels above the lower edge at 30 and so inside the area, which is 10 high.
        // The pixel checked next, at y 5, is above it.
        QCOMPARE(picture.pixelColor(90, 25), QColor(Qt::red));
        // Outside the area nothing is drawn (the frame's fill is transparent).
        QCOMPARE(picture.pixelColor(5, 5).alpha(), 0);
    }

    void stackedAreasShowEachModelsBand()
    {
        ModelHandle first(new TableModel({{10}, {10}}));
        ModelHandle second(new TableModel({{10}, {10}}));
        first->setModelColor(new SingleModelColor(Qt::green));
        second->setModelColor(new SingleModelColor(Qt::blue));
        ModelHandle proxy(new MultiDiagramProxy());
        proxy->addDiagramModel(first);
        proxy->addDiagramModel(second);
        AreaDiagram area(proxy);
        prepare(area);
        const QImage picture = image(area);
        const int bottom = area.getSize().height();
        // The first model fills 0 to 10 above the base line and the second 10 to 20, so five and
        // fifteen pixels up hit the middle of each band.
        QCOMPARE(picture.pixelColor(60, bottom - 5), QColor(Qt::green));
        QCOMPARE(picture.pixelColor(60, bottom - 15), QColor(Qt::blue));
    }

    void axisLabelWidthNeverShrinks()
    {
        // A long number first, to make the scale labels wide. The table is then cut down to the
        // value 1.
        auto *table = new ForgetfulTable({{12345.67f}});
        ModelHandle model(table);
        XYAxis axis(new BarDiagram(model), true, true, true);
        prepare(axis);
        const double wide = axis.getYLabelWidth();
        const double plotX = axis.getPlotX();
        QVERIFY(wide > 0);
        table->m_Rows = {{1}};
        table->forget();
        prepare(axis);
        QCOMPARE(axis.getYMaximum(), 1.0);
        // The maximum follows the new data but the label width keeps its largest value, so the
        // plot stays at the same x.
        QCOMPARE(axis.getYLabelWidth(), wide);
        QCOMPARE(axis.getPlotX(), plotX);
        // Beams off: the maximum stays, no scale labels.
        setOption(axis, QStringLiteral("Enable cross beams"), QStringLiteral("0"));
        setOption(axis, QStringLiteral("Cross beam count"), QStringLiteral("0"));
        setOption(axis, QStringLiteral("X-axis unit"), QStringLiteral("steps"));
        setOption(axis, QStringLiteral("Y-axis unit"), QStringLiteral("qmm"));
        prepare(axis);
        // A count of 0 is out of bounds and leaves the former 10 in place.
        QCOMPARE(axis.getCrossBeamCount(), 10);
        const Recorded drawn = record(axis);
        // The whole list is compared, so a single stray scale label would fail the test.
        QCOMPARE(drawn.textList(), (std::vector<QString>{"0", "1.00", "qmm", "steps"}));
    }

    void axisPlacesTheWrappedDiagramAndLabelsTheScale()
    {
        // Beams far enough apart for a label each (labels that would cover each other are
        // thinned out).
        ModelHandle model(new TableModel({{100}, {200}}));
        XYAxis axis(new BarDiagram(model), true, true, false);
        // Two beams over a maximum of 200 give the scale labels 100 and 200. The label 1 is the
        // number of the second step.
        setOption(axis, QStringLiteral("Cross beam count"), QStringLiteral("2"));
        prepare(axis);
        const Recorded drawn = record(axis);
        const std::vector<QString> texts = drawn.textList();
        for (const char *label : {"0", "100", "200", "1"})
            QVERIFY2(std::find(texts.begin(), texts.end(), QLatin1String(label)) != texts.end(), label);
        // The bars stand on the x axis.
        const double axisY = axis.getSize().height() - axis.getWrapped()->getPlotY();
        QCOMPARE(drawn.outlines.front().bottom(), axisY);
        QCOMPARE(drawn.outlines.front().left(), axis.getWrapped()->getPlotX() + 20);
    }

    void legendShowsEachPairOnceInItsTextColour()
    {
        // 25 steps with the same text and colour: listed one by one they would give 25 entries,
        // but only one is expected.
        std::vector<std::vector<double>> rows(25, std::vector<double>{1});
        ModelHandle model(new TableModel(rows, 0));
        model->setModelInfoText(new SameText());
        DiagramLegend legend(new BarDiagram(model));
        setOption(legend, QStringLiteral("Legend text color"), QStringLiteral("#00ff00"));
        prepare(legend);
        QCOMPARE(legend.getEntries().size(), size_t(1));
        QCOMPARE(legend.getColumns(), 1);
        const Recorded drawn = record(legend);
        // The legend's texts are painted after those of the wrapped diagram, so the last recorded
        // text is the entry.
        QCOMPARE(drawn.texts.back().text, QStringLiteral("contact"));
        QCOMPARE(drawn.texts.back().pen, QColor(Qt::green));
    }

    // Two jaws with a group "0" each: as the dialogs make it, the legend is dark on the
    // white page and every entry names its jaw.
    void legendIsReadableAndNamesItsModels()
    {
        // Both groups are nearly white and have the same name. Text in the group's own colour
        // would be unreadable on a white page, and without the model's name the two entries would
        // look alike.
        ModelFixture lower(QStringLiteral("lower jaw"), {{{"0", QColor(255, 255, 200)}}});
        ModelFixture upper(QStringLiteral("upper jaw"), {{{"0", QColor(255, 255, 180)}}});
        lower.refill(); // the second model's first step ended the first's
        ModelHandle proxy(new MultiDiagramProxy());
        for (ModelFixture *fixture : {&lower, &upper}) {
            ModelHandle model(new QelDiagramModel(fixture->groups, QelDiagramModel::Area));
            model->setModelColor(new GroupColorModel(fixture->groups));
            model->setModelInfoText(new QelGroupModelInfoText(fixture->groups));
            proxy->addDiagramModel(model);
        }
        DiagramLegend legend(new BarDiagram(proxy));
        // The readable text colour comes from the dialog's defaults, so they must be taken over
        // before the legend is prepared.
        takeDialogDefaults(legend);
        legend.setRangeLimit(0, 1);
        prepare(legend);
        QStringList named;
        for (const auto &text : svgTexts(legend)) {
            // The bars' own labels are in the drawing as well; only texts that name a jaw belong
            // to the legend.
            if (!text.first.contains(QStringLiteral("jaw")))
                continue;
            named << text.first;
            QVERIFY2(QColor(text.second).lightness() < 128, qPrintable(text.first + QStringLiteral(": ") + text.second));
        }
        // The order of the entries is not part of this check, so the names are sorted first.
        named.sort();
        QCOMPARE(named, QStringList({QStringLiteral("lower jaw: 0"), QStringLiteral("upper jaw: 0")}));
    }

    void legendOverALowOrEmptyDiagramStaysDefined()
    {
        // Without entries: no column, only the right inset.
        ModelHandle none(new TableModel({{}, {}}));
        DiagramLegend empty(new BarDiagram(none));
        prepare(empty);
        QCOMPARE(empty.getColumns(), 0);
        QCOMPARE(empty.getMarginRight(), 10.0);
        // A line diagram 21 high holds less than one row: still one row per column.
        ModelHandle one(new TableModel({{1}}));
        one->setModelInfoText(new DequeModelInfoText());
        DiagramLegend low(new LineDiagram(one));
        prepare(low);
        // Confirms the premise: the diagram is too low for a full legend row. With 0 rows per
        // column the number of columns, and the margin that depends on it, would have no defined
        // value.
        QVERIFY(low.getSize().height() < 40);
        QCOMPARE(low.getRowsPerColumn(), 1);
        QCOMPARE(low.getColumns(), 1);
        QVERIFY(std::isfinite(low.getMarginRight()));
    }

    void backgroundAndHeadline()
    {
        ModelHandle model(new TableModel({{10}}));
        HeadLine headline(new BarDiagram(model));
        prepare(headline);
        const double bare = headline.getMarginTop();
        setOption(headline, QStringLiteral("Headline"), QStringLiteral("Contacts"));
        prepare(headline);
        // The top margin grows only once there is a headline text; without one no room is set
        // aside for it.
        QVERIFY(headline.getMarginTop() > bare);
        QCOMPARE(record(headline).textList().back(), QStringLiteral("Contacts"));

        Background filled(new BarDiagram(model));
        setOption(filled, QStringLiteral("Background color"), QStringLiteral("#123456"));
        prepare(filled);
        QCOMPARE(image(filled).pixelColor(1, 1), QColor(0x12, 0x34, 0x56));
        Background clear(new BarDiagram(model));
        setOption(clear, QStringLiteral("Background color"), QStringLiteral("transparent"));
        prepare(clear);
        QCOMPARE(image(clear).pixelColor(1, 1).alpha(), 0);
    }

    void pieLabelsTakeTheirQuadrantAndNeverOverlap()
    {
        ModelHandle model(new TableModel({{5, 5}}));
        CircleDiagram pie(model);
        prepare(pie);
        QCOMPARE(pie.getSize(), QSize(600, 600));
        // The label rectangles are read after a paint, so the drawing is made although its record
        // is not used.
        record(pie);
        const std::deque<QRectF> &labels = pie.getLabelRects();
        QCOMPARE(labels.size(), size_t(2));
        // Two halves around the centre at 300: one label ends at the centre line above the pie,
        // the other starts there below it. Both keep the same distance from the centre, 300 - 148
        // = 452 - 300 = 152.
        QVERIFY(std::abs(labels[0].right() - 300) < 1e-6);
        QVERIFY(std::abs(labels[0].bottom() - 148) < 1e-6);
        QVERIFY(std::abs(labels[1].left() - 300) < 1e-6);
        QVERIFY(std::abs(labels[1].top() - 452) < 1e-6);

        // Two tiny slices side by side: the second label would overlap and is left out.
        ModelHandle crowded(new TableModel({{1000, 1, 1}}));
        CircleDiagram dense(crowded);
        prepare(dense);
        const Recorded drawn = record(dense);
        // All three slices are drawn; what is dropped for lack of room is a label, not its slice.
        QCOMPARE(drawn.paths.size(), size_t(3));
        QCOMPARE(dense.getLabelRects().size(), size_t(2));

        // Values summing to nothing: no pie at all.
        ModelHandle zero(new TableModel({{0, 0}}));
        // The share of a slice is its value divided by the sum, which is 0 here, so the diagram
        // has to stop before dividing.
        CircleDiagram nothing(zero);
        prepare(nothing);
        QVERIFY(record(nothing).paths.empty());
    }

    void hierarchyColumnsLinksAndClicks()
    {
        // Group c in the second step names a and b as its predecessors. That makes three circles,
        // one per group, and two connecting lines.
        ModelFixture fixture(QStringLiteral("jaw"), {{{"a", Qt::red}, {"b", Qt::green}},
                                                      {{"c", Qt::blue, 1, QVector3D(0, 0, 1), {"a", "b"}}}});
        ModelHandle model(new QelDiagramModel(fixture.groups, 16));
        model->setModelColor(new GroupColorModel(fixture.groups));
        model->setModelInfoText(new QelGroupModelInfoText(fixture.groups));
        HierarchyDiagram hierarchy(model);
        prepare(hierarchy);
        const Recorded drawn = record(hierarchy);
        QCOMPARE(drawn.paths.size(), size_t(3));
        QCOMPARE(drawn.lines.size(), size_t(2));
        QCOMPARE(hierarchy.getClickTargets().size(), size_t(3));
        // Descending names: b lowest in the first column, filled in its own colour.
        QCOMPARE(hierarchy.getClickTargets().front().group, fixture.group(0, 1));
        QCOMPARE(drawn.pathFills.front(), QColor(Qt::green));

        qel::collision::CollisionGroup *shown = nullptr;
        // Only the address of this variable is used, as the key under which the function is
        // registered and later removed.
        int owner = 0;
        qel::main::EventManager::getInstance()->registerEventFunction(
            qel::events::collision::SHOW_COLLISIONGROUP,
            [&shown](qel::main::Event *e) { shown = static_cast<qel::collision::CollisionGroup *>(e->getData()); },
            &owner);
        // Click targets are kept in drawing order: b, a, then c of the second column. Index 2 is
        // therefore c.
        const auto &target = hierarchy.getClickTargets()[2];
        hierarchy.clickedAt(int(target.x) + 10, int(target.y) - 10);
        QCOMPARE(shown, fixture.group(1, 0));
        shown = nullptr;
        // 60 to the side lies outside the circle. shown was reset before, so a null pointer proves
        // that no event was fired.
        hierarchy.clickedAt(int(target.x) + 60, int(target.y));
        QVERIFY(!shown);
        // The registered function writes to a local variable, so it must be removed before this
        // test returns.
        qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(&owner);

        // Not a collision-group model: nothing drawn, nothing to click.
        HierarchyDiagram other(ModelHandle(new TableModel({{1}})));
        prepare(other);
        QVERIFY(record(other).paths.empty());
        QVERIFY(other.getClickTargets().empty());
    }

    void hierarchyNamesAreShortenedAndTheRadiusSurvivesNoGroups()
    {
        ModelFixture fixture(QStringLiteral("jaw"), {{{QString(60, QLatin1Char('W')), Qt::red}}});
        ModelHandle model(new QelDiagramModel(fixture.groups, 16));
        HierarchyDiagram hierarchy(model);
        prepare(hierarchy);
        const Recorded drawn = record(hierarchy);
        QCOMPARE(drawn.texts.size(), size_t(1));
        // 60 wide letters do not fit, so the name is cut, but something of it must remain to be
        // read.
        QVERIFY(drawn.texts[0].text.size() < 60);
        QVERIFY(!drawn.texts[0].text.isEmpty());

        ModelHandle empty(new TableModel({}));
        empty->setUseScalling(true, 0, 400);
        HierarchyDiagram none(empty);
        prepare(none);
        // Scaling to a given size has no columns or rows to divide by in an empty model, so the
        // radius keeps 50 instead of turning infinite.
        QCOMPARE(none.getRadius(), 50.0);
        QVERIFY(std::isfinite(none.getPlotWidth()));
    }

    void stereoPlotVectorsFollowDipAndDirection()
    {
        // With both parts equal to the root of one half, the normal has length 1 and is tilted by
        // 45 degrees.
        const float h = float(std::sqrt(0.5));
        ModelFixture fixture(QStringLiteral("jaw"),
                             {{{"tilted", Qt::red, 1, QVector3D(0, h, h)}, {"flat", Qt::blue, 1, QVector3D(1, 0, 0)}}});
        qel::util::VyrPointer<qel::scene::SceneElement> plane(
            new qel::scene::diagram::SceneReferencePlane(fixture.element.get(), QStringLiteral("plane")));
        // The plane goes into the global scene, which outlives this test, and is therefore taken
        // out again in the last line.
        qel::scene::GlobalScene::get()->addElement(plane);
        ModelHandle model(new QelDiagramModel(fixture.groups, 32));
        StereoPlotDiagram stereo(model);
        setOption(stereo, QStringLiteral("Use Scene fitting planes"), QStringLiteral("0"));
        setOption(stereo, QStringLiteral("Right"), QStringLiteral("buccal"));
        prepare(stereo);
        QCOMPARE(fixture.groups->getCollisionTimes(), size_t(1));
        const QSize size = stereo.getSize();
        // The plot is 500 wide between two equal margins, so its radius is 250 and its centre lies
        // 250 right of the left margin.
        QCOMPARE(size.width(), int(2 * stereo.getMargin() + 500));
        const Recorded drawn = record(stereo);
        const double cx = stereo.getMargin() + 250;
        // Measured from the lower edge: the table and its gap lie below the plot, so they are
        // added to the margin and the radius. The next line turns the value into a device
        // coordinate.
        const double cy = cx + stereo.getTableHeight() + stereo.getTableGap();
        const QPointF centre(cx, size.height() - cy);
        // Dip 45, direction 90: straight up, 125 long (truncated to whole pixels); dip 90
        // (a normal lying in the plane): a vector of no length, without end mark.
        int vectors = 0;
        for (const QLineF &line : drawn.lines)
            if (line.p1() == centre) {
                ++vectors;
                if (line.length() > 1 && line.length() < 200) { // not the reference line
                    QVERIFY(std::abs(line.p2().x() - centre.x()) < 1e-9);
                    // One pixel of tolerance covers the truncation to whole pixels; x must match
                    // exactly because the vector points straight up.
                    QVERIFY(std::abs(line.p2().y() - (centre.y() - 125)) <= 1.0);
                }
            }
        QVERIFY(vectors >= 2);
        const std::vector<QString> texts = drawn.textList();
        for (const char *expected : {"tilted", "45.0", "90.0", "Name", "Dip", "Dip-Direction", "buccal"})
            QVERIFY2(std::find(texts.begin(), texts.end(), QLatin1String(expected)) != texts.end(), expected);
        qel::scene::GlobalScene::get()->removeElement(plane);
    }
};

QTEST_MAIN(TestDiagrams)
#include "tst_diagrams.moc"
