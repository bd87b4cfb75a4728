/*
 * Turns one scene element by the angle between two planes, each given by three selected points on
 * a different element. The constructor adds the parameter sets and listens for point events, which
 * switch the command on or off through updateState. execute sorts the points by element, checks
 * that they give two planes and then changes the matrix of the element picked first, between
 * transformStart and transformFinish. With parameter set 0 it also positions that element beside
 * the second one. The refusals come before transformStart, so a refused run leaves the element
 * where it was.
 */
#include "ostrel/commands/AlignModels.h"
#include "ostrel/commands/Refusal.h"
#include "ostrel/commands/ElementMoveLock.h"
#include "ostrel/commands/StructureRefusal.h"

#include "kernel/main/parameters/TypeSolver.h"
#include "kernel/main/events/EventManager.h"
#include "kernel/main/modules/ModuleFactory.h"
#include "kernel/main/parameters/Parameter.h"
#include "kernel/math/Quaternion.h"
#include "kernel/util/Logger.h"
#include "ostrel/commands/FiniteValues.h"
#include "ostrel/scene/GlobalScene.h"
#include "ostrel/scene/Scene.h"
#include "ostrel/scene/SceneEvents.h"

#include <QIcon>

#include <array>
#include <cmath>
#include <vector>

namespace qel {
namespace commands {
namespace scene {

namespace {

const char *const Category = "ostrel/commands/alignmodels";

using Point = std::array<double, 3>;
using qel::scene::SceneElement;

Point operator-(const Point &a, const Point &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Point operator+(const Point &a, const Point &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Point operator*(const Point &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Point operator-(const Point &a) { return {-a[0], -a[1], -a[2]}; }
double dot(const Point &a, const Point &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Point &a) { return std::sqrt(dot(a, a)); }
Point cross(const Point &a, const Point &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

/// The unit vector; a zero vector stays as it is.
Point normalized(const Point &a)
{
    const double length = norm(a);
    return length > 0.0 ? a * (1.0 / length) : a;
}

/// The angle between two vectors in radians, -1 when one of them has length 0.
double angle(const Point &a, const Point &b)
{
    const double lengths = norm(a) * norm(b);
    if (lengths == 0.0)
        return -1.0;
    double cosine = dot(a, b) / lengths;
    // Rounding can push the quotient slightly past 1 or -1, where acos gives NaN.
    cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
    return std::acos(cosine);
}

/// Whether three points span a plane: two equal points or three on one line do not, and
/// their circumcentre has no finite value.
bool spansPlane(const Point &p0, const Point &p1, const Point &p2)
{
    const double e1 = norm(p1 - p0);
    const double e2 = norm(p2 - p0);
    // The length of the cross product is e1 * e2 times the sine of the angle at p0, so the limit
    // below applies to that sine and does not depend on the model's size. When p1 equals p2 the
    // product is zero and the test fails too.
    const double area = norm(cross(p2 - p0, p1 - p0));
    return e1 > 0.0 && e2 > 0.0 && area > 1e-12 * e1 * e2;
}

/// Centre of the circle through three points that span a plane.
Point circumcentre(const Point &p0, const Point &p1, const Point &p2)
{
    // Works relative to p2 and adds it back at the end. For (2,0,0), (0,2,0) and (0,0,0) the
    // numerator is (32,32,0) and the divisor 32, which gives the centre (1,1,0). Points on one
    // line make the divisor zero, so spansPlane has to be checked first.
    const Point a = p0 - p2;
    const Point b = p1 - p2;
    const Point axb = cross(a, b);
    const Point numerator = cross(b * dot(a, a) - a * dot(b, b), axb);
    return p2 + numerator * (1.0 / (2.0 * dot(axb, axb)));
}


void moveBy(SceneElement *element, const Point &step)
{
    SceneElement::Matrix m = element->transformMatrix();
    m[12] += step[0];
    m[13] += step[1];
    m[14] += step[2];
    element->setTransformMatrix(m);
}

} // namespace

const char *const AlignModels::CommandName = "alignmodels";
bool AlignModels::m_Registered = qel::main::ModuleFactory::registerPrimaryCommand(&AlignModels::create);

qel::main::Command *AlignModels::create()
{
    return new AlignModels();
}

AlignModels::AlignModels()
    : qel::main::Command(
          new qel::main::CommandDescriptor(QStringLiteral("Aligns a model to another model based on two planes"),
                                           QString::fromLatin1(CommandName)),
          new qel::main::CommandGUIDescriptor(qel::main::CommandGUIDescriptor::ToolBar, tr("Element"), 40,
                                              QString::fromLatin1(CommandName), tr("Aligns a model to another model"),
                                              QIcon(QStringLiteral(":/ostrel/image/alignmodels.png"))))
{
    // Set 0 takes a distance and makes execute place the model; set 1 is empty and asks for the
    // turn alone. execute tells them apart by the id.
    qel::main::ParameterSet placed(0);
    placed.addParameter(new qel::main::Parameter<double>(
        QStringLiteral("distance"), QStringLiteral("distance between the planes setup up by selected points")));
    addParameterSet(placed);
    addParameterSet(qel::main::ParameterSet(1));
    disableCommand(true);

    namespace ev = qel::events::scene;
    for (qel::events::EventId id : {ev::POINTS_SELECTED, ev::POINTS_DESELECTED, ev::POINTS_REPLACED})
        qel::main::EventManager::getInstance()->registerEventFunction(id, this, &AlignModels::updateState);
}

AlignModels::~AlignModels()
{
    // The registrations refer to this object, so they have to go before it does.
    qel::main::EventManager::getInstance()->unregisterAllEventFunctionsOf(static_cast<const void *>(this));
}

void AlignModels::updateState(qel::main::Event *)
{
    disableCommand(qel::scene::GlobalScene::get()->getSelectedPoints().size() != 6);
}

void AlignModels::execute()
{
    const qel::util::VyrPointer<qel::scene::Scene> scene = qel::scene::GlobalScene::get();
    const qel::scene::Scene::PointList points = scene->getSelectedPoints();
    const double g = scene->getGlobalScalingFactor();
    const double f = scene->getMeasuring();
    // This only logs: with at most three points on each of two elements, a seventh point is bound
    // to meet one of the refusals in the loop below.
    if (points.size() > 6)
        QEL_LOG(qel::log::Warning, Category, "Too much points selected - only 6 points for two planes allowed");

    double offset = 0.0;
    const qel::main::ParameterSet *set = getSelectedParameterSet();
    const bool place = set && set->getParameterSetId() == 0;
    if (place) {
        qel::main::Parameter<double> distance(QStringLiteral("noName"), QStringLiteral("noDesc"));
        if (!qel::main::TypeSolver::solve(&distance, set->getParameter(0)) || !allFinite({*distance.getValue()})) {
            refuse(Category, QStringLiteral("Parameter failure"));
        }
        // The distance gets the same factor g / f as the points: with g = 2 and f = 4, a distance
        // of 10 becomes 5.
        offset = g * *distance.getValue() / f;
    }

    // The points by the element they lie on, in the order the elements first appear.
    std::vector<const SceneElement *> elements;
    std::vector<std::vector<Point>> picked;
    for (const auto &point : points) {
        // index ends at elements.size() for an element not met before. elements and picked grow
        // together, so one index serves both.
        std::size_t index = 0;
        while (index < elements.size() && elements[index] != point->getElement())
            ++index;
        if (index == elements.size()) {
            if (elements.size() == 2) {
                refuse(Category, QStringLiteral("Only two models are allowed"));
            }
            elements.push_back(point->getElement());
            picked.emplace_back();
        }
        if (picked[index].size() == 3) {
            refuse(Category, QStringLiteral("Only 3 points per model are allowed"));
        }
        const auto p = point->getPoint();
        picked[index].push_back(Point{p[0], p[1], p[2]} * (g / f));
    }
    // The element count is tested first because picked[1] exists only once a second element has
    // been met.
    if (elements.size() < 2 || picked[0].size() < 3 || picked[1].size() < 3) {
        refuse(Category, QStringLiteral("You have to select 3 Points per model for 2 models"));
    }
    // The points hold plain pointers; only elements still in the scene are moved.
    SceneElement::Handle modelA;
    SceneElement::Handle modelB;
    for (const SceneElement::Handle &element : scene->getElementList()) {
        if (element.get() == elements[0])
            modelA = element;
        else if (element.get() == elements[1])
            modelB = element;
    }
    if (!modelA || !modelB) {
        refuse(Category, QStringLiteral("You have to select 3 Points per model for 2 models"));
    }
    const std::vector<Point> &a = picked[0];
    const std::vector<Point> &b = picked[1];
    for (const auto &[element, triple] : {std::make_pair(modelA, a), std::make_pair(modelB, b)}) {
        if (!spansPlane(triple[0], triple[1], triple[2])) {
            refuse(Category, QStringLiteral("The points selected on '%1' lie on one line - they do not define a plane")
                                 .arg(element->getName()));
        }
    }

    // Moves of one element run one after another (another line's move of it waits).
    const auto moving = holdElementMove(Category, QString::fromLatin1(CommandName), *modelA, modelA->getName());
    // A model placed under a running trajectory or search corrupts its steps.
    const auto move = claimMove(Category, QString::fromLatin1(CommandName));
    // Both guards above last until execute returns, past transformFinish. They are taken before
    // the matrix is first read, so another command that uses the same lock cannot change the
    // placement halfway through.
    SceneElement *moved = modelA.get();
    moved->transformStart(true);
    const Point cA = circumcentre(a[0], a[1], a[2]);
    const Point cB = circumcentre(b[0], b[1], b[2]);
    // The shift by -t brings A's circle centre onto B's: cA = (5,0,0) and cB = (2,0,0) give t =
    // (3,0,0), a move of -3 in x.
    const Point t = cA - cB;
    moveBy(moved, -t);

    // The edges follow the order in which the points were picked, so swapping the last two points
    // of a triple flips its normal. Both triples passed spansPlane, so neither cross product
    // should vanish.
    const Point nA = normalized(cross(a[2] - a[0], a[1] - a[0]));
    const Point nB = normalized(cross(b[2] - b[0], b[1] - b[0]));
    const double alpha = angle(nA, nB);
    Point axis = normalized(cross(nA, nB));
    if (axis == Point{0.0, 0.0, 0.0}) {
        if (std::fabs(nA[0]) != 1.0)
            axis = {1.0, 0.0, 0.0};
        else if (std::fabs(nA[1]) != 1.0)
            axis = {0.0, 1.0, 0.0};
        else if (std::fabs(nA[2]) != 1.0)
            axis = {0.0, 0.0, 1.0};
    }
    using Quaternion = qel::math::Quaternion<double>;
    const Quaternion qA(moved->transformMatrix());
    // The quaternion is built from the negative half angle, vector part first and cosine last.
    // With nA = (1,0,0) and nB = (0,1,0), alpha is pi/2, the axis is (0,0,1) and qR is about (0,
    // 0, -0.707, 0.707).
    const double half = -alpha / 2.0;
    const Quaternion qR(axis[0] * std::sin(half), axis[1] * std::sin(half), axis[2] * std::sin(half),
                        std::cos(half));
    const SceneElement::Matrix rotation = (qA * qR).toMatrix();
    // Replaces the 3x3 part and clears entries 3, 7 and 11. Entries 12 to 14 are left alone, so
    // the shift by t afterwards takes the element back to its starting translation.
    SceneElement::Matrix turned = moved->transformMatrix();
    for (int row = 0; row < 3; ++row) {
        for (int i = 0; i < 3; ++i)
            turned[4 * row + i] = rotation[4 * row + i];
        turned[4 * row + 3] = 0.0;
    }
    moved->setTransformMatrix(turned);
    moveBy(moved, t);

    if (place) {
        const SceneElement::Vector4 boxCentre = modelB->getBoundingBox(true).getCenter();
        SceneElement::Vector4 centre(boxCentre[0], boxCentre[1], boxCentre[2], 1.0);
        centre = modelB->transformMatrix() * (*modelB->getOrigin() * centre);
        if (centre[3] != 0.0)
            centre = SceneElement::Vector4(centre[0] / centre[3], centre[1] / centre[3], centre[2] / centre[3], 1.0);
        // d points from B's circle centre towards the middle of B, and n becomes the normal at the
        // wider angle to it. If the two points coincide, d stays zero, both angles are -1 and the
        // tie picks -nB.
        const Point d = normalized(Point{centre[0], centre[1], centre[2]} - cB);
        // The normal that points away from B's body.
        const Point n = angle(d, nB) <= angle(d, -nB) ? -nB : nB;
        const SceneElement::Vector4 size = moved->getBoundingBox(true).getSize();
        SceneElement::Matrix placedMatrix = moved->transformMatrix();
        // Half the box size plus the offset, weighted on each axis by the normal: cB = (0,0,10), n
        // = (0,0,1), a z size of 20 and an offset of 5 give z = 10 + 15 = 25. This overwrites the
        // translation that the two shifts left.
        for (int i = 0; i < 3; ++i)
            placedMatrix[12 + i] = cB[i] + (size[i] / 2.0 + offset) * n[i];
        moved->setTransformMatrix(placedMatrix);
    }
    moved->transformFinish(nullptr);
}

} // namespace scene
} // namespace commands
} // namespace qel
