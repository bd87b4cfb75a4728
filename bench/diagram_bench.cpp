// Diagram layout and painting over real collision results: two models of 2,000 time
// steps with 50 groups each (one small triangle per group). A bar and a stacked-bar
// diagram over both (multi model, area values, scaled), with axes and legend, laid out
// and painted into a 2000 x 600 QImage, cold (new models, nothing read yet) and warm
// (the same diagram laid out and painted again). Beside it, in the same run, the plain
// way: the areas read straight from the groups into vectors, the same bar rectangles
// filled and outlined with QPainter. Medians of the runs, taken by turns.
//
//   diagram_bench [steps] [groups] [runs]
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "ostrel/elements/MeshModel.h"
#include "ostrel/elements/SceneVCGModel.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "quarrow/DiagramHandler.h"
#include "quarrow/diagrams/Diagram.h"
#include "quarrow/diagrams/kinds/BarDiagrams.h"
#include "quarrow/models/MultiDiagramProxy.h"
#include "quarrow/models/QelDiagramModel.h"

#include "CollisionResultsFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace qel::diagram;
using qel::collision::CollisionGroup;
using qel::collision::CollisionGroups;
using ModelHandle = qel::util::VyrPointer<model::DiagramModel>;

using benchfixture::buildModels;

namespace {

// Each call builds a new proxy, new sub models and a new diagram, so nothing on the model side
// carries over from an earlier run; only the stores are shared. The caller owns the returned
// diagram.
std::unique_ptr<diagrams::Diagram> ourDiagram(const std::vector<CollisionGroups *> &stores, const std::type_info &kind)
{
    ModelHandle proxy(new model::MultiDiagramProxy());
    for (CollisionGroups *store : stores) {
        // One sub model per store, with its colours and info text taken from that same store, so
        // the order of stores is also the order in which the models are added to the proxy.
        ModelHandle sub(new model::QelDiagramModel(store, 1));
        sub->setModelColor(new model::GroupColorModel(store));
        sub->setModelInfoText(new model::QelGroupModelInfoText(store));
        proxy->addDiagramModel(sub);
    }
    DiagramHandler::getInstance()->alignModelToDiagram(&kind, proxy);
    return std::unique_ptr<diagrams::Diagram>(DiagramHandler::createDiagram(&kind, 6, proxy));
}

// Runs the layout in two steps and then paints from it. The image is cleared before the painter
// opens on it, and the painter ends with this function, leaving the image free for the next run.
void layOutAndPaint(diagrams::Diagram &diagram, QImage &image)
{
    diagram.updateParameters();
    diagram.calculatePaintBaseValues();
    image.fill(Qt::white);
    QPainter painter(&image);
    // Puts the origin at the bottom left corner. The y axis still points down, so visible points
    // have a negative y.
    painter.translate(0, image.height());
    diagram.paint(&painter);
}

/// The plain way: every area read once into a vector per model and step.
struct PlainValues
{
    std::vector<std::vector<std::vector<float>>> area; // model, step, group
    // Indexed exactly like area, so both must be filled together.
    std::vector<std::vector<std::vector<QColor>>> color;
    float largest = 0;
};

// Walks model, step and group in that order and tracks the largest area over all models, which
// gives them one common scale.
PlainValues readPlain(const std::vector<CollisionGroups *> &stores)
{
    PlainValues v;
    for (CollisionGroups *store : stores) {
        v.area.emplace_back();
        v.color.emplace_back();
        for (size_t t = 0; t < store->getCollisionTimes(); ++t) {
            // Added even when the step has no groups, so the second index stays equal to the time
            // step.
            v.area.back().emplace_back();
            v.color.back().emplace_back();
            for (CollisionGroup *g : *store->getCollisionGroupTimeT(t)) {
                v.area.back().back().push_back(float(g->getArea()));
                v.color.back().back().push_back(g->getColor());
                v.largest = std::max(v.largest, v.area.back().back().back());
            }
        }
    }
    return v;
}

// Needs at least one model, and every model needs at least as many steps as the first, whose count
// drives the loop.
void paintPlain(const PlainValues &v, bool stacked, QImage &image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, image.height());
    // Flips the y axis so that heights grow upwards from the bottom edge.
    painter.scale(1, -1);
    // The largest bar becomes 400 pixels high: with a largest area of 8 the rate is 50, and an
    // area of 2 gives a bar of 100. If no area is above zero, the rate of 1 avoids dividing by
    // zero.
    const float rate = v.largest > 0 ? 400.0f / v.largest : 1.0f;
    double x = 60;
    const size_t steps = v.area.front().size();
    for (size_t s = 0; s < steps; ++s) {
        for (size_t m = 0; m < v.area.size(); ++m) {
            double y = 40;
            for (size_t g = 0; g < v.area[m][s].size(); ++g) {
                const double h = v.area[m][s][g] * rate;
                const QRectF rect(x, stacked ? y : 40, 20, h);
                painter.fillRect(rect, v.color[m][s][g]);
                // The painter has no brush by default, so this adds only the outline and keeps the
                // fill.
                painter.drawRect(rect);
                // Stacked bars stay in one column and start where the last one ended; plain bars
                // each move 30 to the right.
                if (stacked)
                    y += h;
                else
                    x += 30;
            }
            if (stacked)
                x += 30;
        }
        // Extra gap after each step. Stacked with two models, a step takes 2 * 30 + 30 = 90
        // pixels, so the first starts at x = 60 and the second at 150.
        x += 30;
    }
}

// Sorts its own copy, so the caller's run order is kept. Needs at least one value; five values
// give the third smallest, an even count the upper of the two middle ones.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin on construction;
    // offscreen lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int groups = argc > 2 ? std::atoi(argv[2]) : 50;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    // Built once and outside all timings; both ways read the same stores.
    const std::vector<CollisionGroups *> stores = buildModels(steps, groups);
    QImage image(2000, 600, QImage::Format_ARGB32_Premultiplied);

    std::printf("diagram_bench: 2 models x %d steps x %d groups, bar and stacked bar with axes and legend, "
                "median of %d runs\n",
                steps, groups, runs);
    for (const std::type_info *kind : {&typeid(diagrams::BarDiagram), &typeid(diagrams::StackedBarDiagram)}) {
        const bool stacked = *kind == typeid(diagrams::StackedBarDiagram);
        std::vector<double> oursCold, oursWarm, plainCold, plainWarm, layoutOnly, paintOnly;
        for (int r = 0; r < runs; ++r) {
            // Declared outside the timed work so the warm, layout and paint timings reuse the
            // diagram of the cold one, and its destruction is not measured.
            std::unique_ptr<diagrams::Diagram> diagram;
            oursCold.push_back(timed([&] {
                diagram = ourDiagram(stores, *kind);
                layOutAndPaint(*diagram, image);
            }));
            oursWarm.push_back(timed([&] { layOutAndPaint(*diagram, image); }));
            layoutOnly.push_back(timed([&] {
                diagram->updateParameters();
                diagram->calculatePaintBaseValues();
            }));
            // Paints over the existing picture without clearing it, so layout and paint together
            // leave out the fill that the warm time includes.
            paintOnly.push_back(timed([&] {
                QPainter painter(&image);
                painter.translate(0, image.height());
                diagram->paint(&painter);
            }));
            PlainValues values;
            plainCold.push_back(timed([&] {
                values = readPlain(stores);
                paintPlain(values, stacked, image);
            }));
            // Reuses the values read by the cold run, so only painting is measured here.
            plainWarm.push_back(timed([&] { paintPlain(values, stacked, image); }));
        }
        const char *name = stacked ? "stacked bar" : "bar";
        // The factor is our time divided by the plain time: 30 ms against 20 ms prints 1.50x, so
        // above 1 means the diagram is slower.
        std::printf("%-12s cold: ours %8.1f ms, plain %8.1f ms (%.2fx)\n", name, median(oursCold), median(plainCold),
                    median(oursCold) / median(plainCold));
        std::printf("%-12s warm: ours %8.1f ms, plain %8.1f ms (%.2fx); of ours: layout %.1f ms, paint %.1f ms\n",
                    name, median(oursWarm), median(plainWarm), median(oursWarm) / median(plainWarm),
                    median(layoutOnly), median(paintOnly));
    }
    return 0;
}
