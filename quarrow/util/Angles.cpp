#include "quarrow/util/Angles.h"

#include "fennick/scene/SceneFittingPlane.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/math/Flush.h"
#include "kernel/util/Logger.h"
#include "kestovar/controller/Handler.h"
#include "kestovar/groups/CollisionGroup.h"
#include "kestovar/groups/CollisionGroups.h"
#include "quarrow/models/CollisionReading.h"
#include "quarrow/scene/CurrentReferencePlane.h"
#include "quarrow/scene/SceneReferencePlane.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace qel {
namespace util {
namespace diagram {

namespace {
constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;
constexpr double HalfPi = 1.5707963267948966;
constexpr double Degrees = 57.29577951308232;
const double NaN = std::numeric_limits<double>::quiet_NaN();

using Vector4 = Angles::Vector4;

Vector4 truncated(const Vector4 &v)
{
    return Vector4(Angles::truncate(v[0]), Angles::truncate(v[1]), Angles::truncate(v[2]), Angles::truncate(v[3]));
}

double length(const Vector4 &v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
}

/// acos of the single-precision dot over the lengths, in single precision; the quotient
/// is clamped to [-1, 1], so rounding never turns a parallel pair into NaN.
double angleBetween(const Vector4 &a, const Vector4 &b)
{
    const double q = a.dot(b);
    const double quotient = q / (length(a) * length(b));
    if (std::isnan(quotient))
        return NaN;
    return double(float(std::acos(std::max(-1.0, std::min(1.0, quotient)))));
}
} // namespace

double Angles::truncate(double value)
{
    return std::trunc(value * 10000.0) / 10000.0;
}

Angles::Angles()
{
    // From the handle the scene's element events keep: no scene lock is waited for (the
    // columns fill on the application thread, exports and reports read under the
    // collision controller's locks).
    if (const auto plane = qel::scene::diagram::currentreferenceplane::get()) {
        init(plane.get());
        return;
    }
    m_Normal = m_NegatedNormal = m_Direction = Vector4(0, 0, 0, 0);
}

Angles::Angles(const qel::scene::diagram::SceneReferencePlane *plane)
{
    init(plane);
}

void Angles::init(const qel::scene::diagram::SceneReferencePlane *plane)
{
    m_Normal = truncated(plane->getPlaneNormal());
    m_Direction = truncated(plane->getDirection());
    for (int i = 0; i < 4; ++i)
        m_NegatedNormal[i] = qel::math::flushed(-m_Normal[i]) + 0.0;
    m_Style = qel::main::qelSettings()->value(QStringLiteral("settings/dipdirectionstyle"), 0).toInt();
    if (m_Style != 0 && m_Style != 1) {
        QEL_LOG(1000, "Diagram", "Invalid DIP-Direction style!");
        m_Style = 0;
    }
}

double Angles::azimuth(const Vector4 &s) const
{
    // The azimuth is atan2 of the projection's components along the reference direction
    // and along N x D, both in double: its sign never depends on how large the projection
    // is, so a near-flat surface is never mirrored. A component within rounding of 0 (the
    // projection lies along +D or -D) counts as 0, so that 180 degrees stays +180.
    Vector4 d = m_Direction;
    const double nn = m_Normal.dot(m_Normal);
    if (nn > 0) {
        const double along = d.dot(m_Normal) / nn;
        for (int i = 0; i < 3; ++i)
            d[i] -= along * m_Normal[i];
    }
    Vector4 k(m_Normal[1] * d[2] - m_Normal[2] * d[1], m_Normal[2] * d[0] - m_Normal[0] * d[2],
              m_Normal[0] * d[1] - m_Normal[1] * d[0], 0.0);
    const double dl = length(d);
    const double kl = length(k);
    const double sl = length(s);
    if (!(dl > 0 && kl > 0 && sl > 0))
        return NaN;
    const double x = d.dot(s) / dl;
    double y = k.dot(s) / kl;
    if (std::abs(y) <= 1e-12 * sl)
        y = 0.0;
    return std::atan2(y, x);
}

void Angles::calculate(double *dip, double *direction, const Vector4 &normal, bool inverted, bool rightAligned,
                       const Matrix *transform, bool *side) const
{
    using qel::math::flushed;
    Vector4 l = transform ? (*transform) * normal : normal;
    const Vector4 &r = inverted ? m_NegatedNormal : m_Normal;
    const double c = l.dot(r);
    Vector4 s;
    for (int i = 0; i < 4; ++i)
        s[i] = flushed(l[i] - flushed(c * r[i]));
    l = truncated(l);
    s = truncated(s);
    const bool noDirection = s[0] == 0.0 && s[1] == 0.0 && s[2] == 0.0;

    double u = angleBetween(l, m_Normal);
    double a = azimuth(s);
    if (rightAligned)
        a = -a;
    if (a <= -Pi)
        a += TwoPi;
    a += 0.0; // never -0

    // Beyond a right angle the surface faces away: its dip is the supplement, so 120
    // degrees off the reference normal is a dip of 60.
    if (u > HalfPi + epsilon)
        u = std::max(0.0, Pi - u);
    if (dip)
        *dip = (m_Normal.dot(m_Normal) == 0.0) ? NaN : u * Degrees;
    if (direction) {
        if (noDirection || m_Normal.dot(m_Normal) == 0.0) {
            *direction = NaN;
        } else {
            *direction = a * Degrees;
            if (m_Style == 1 && *direction < 0)
                *direction += 360.0;
        }
    }
    if (side) {
        const double sl = s.dot(l);
        Vector4 p;
        for (int i = 0; i < 4; ++i)
            p[i] = flushed(s[i] - flushed(sl * l[i]));
        *side = p.dot(m_Normal) < 0;
    }
}

void Angles::buildElementCollisionsMap()
{
    if (!qel::collision::Handler::exists())
        return;
    // A load adds and removes models' stores on its thread meanwhile: the map is read under
    // its lock. The application thread neither waits for it nor for a run changing the
    // steps: it copies the map when the lock is free at once and reads the steps under a
    // reading; refused either, no group has a model.
    qel::collision::Handler *controller = qel::collision::Handler::getInstance();
    const bool applicationThread = qel::diagram::model::CollisionReading::onApplicationThread();
    std::unique_lock<QMutex> results = applicationThread ? controller->tryHoldResults() : controller->holdResults();
    if (!results.owns_lock())
        return;
    std::vector<std::pair<const qel::scene::SceneElement *, qel::collision::CollisionGroups *>> stores;
    for (const auto &entry : *controller->getCollisionGroups())
        if (entry.second)
            stores.emplace_back(entry.first, entry.second);
    if (applicationThread)
        results.unlock();
    std::vector<qel::collision::CollisionGroups *> read;
    for (const auto &entry : stores)
        read.push_back(entry.second);
    const qel::diagram::model::CollisionReading reading(read);
    if (!reading.granted())
        return;
    for (const auto &entry : stores) {
        qel::collision::CollisionGroups *groups = entry.second;
        const size_t steps = groups->getCollisionTimes();
        for (size_t t = 0; t < steps; ++t)
            if (const auto *list = groups->getCollisionGroupTimeT(t))
                for (const qel::collision::CollisionGroup *group : *list)
                    if (!m_Elements.contains(group))
                        m_Elements.insert(group, entry.first);
    }
}

void Angles::getAnglesFor(double *dip, double *direction, qel::collision::CollisionGroup *group, bool *side)
{
    if (m_Elements.isEmpty())
        buildElementCollisionsMap();
    const qel::scene::SceneElement *element = m_Elements.value(group, nullptr);
    if (!element) {
        QEL_LOG(2000, "Diagram", "CollisionGroup %p was not found in map", static_cast<const void *>(group));
        // The application thread does not wait for the results' lock: a group missing from
        // the map built under a reading belongs to no model's results.
        if (qel::collision::Handler::exists() && !qel::diagram::model::CollisionReading::onApplicationThread())
            element = qel::collision::Handler::getInstance()->findSceneElement(group);
    }
    if (!element) {
        // No model owns the group: there is no transform to measure it under.
        if (dip)
            *dip = NaN;
        if (direction)
            *direction = NaN;
        return;
    }
    getAnglesFor(dip, direction, group, element, side);
}

void Angles::getAnglesFor(double *dip, double *direction, qel::collision::CollisionGroup *group,
                          const qel::scene::SceneElement *element, bool *side)
{
    // A move on its command thread shifts the element's matrices meanwhile: a copy taken
    // under the element's transform lock.
    const Matrix transform = element->transformMatrix();
    calculate(dip, direction, group->getNormal(), group->isNormalInverted(), group->isRightAligned(), &transform,
              side);
}

void Angles::getAnglesFor(double *dip, double *direction, const qel::scene::fittingtools::SceneFittingPlane *plane,
                          bool *side)
{
    const auto parent = plane->getParentSceneElement();
    const Matrix transform = parent ? parent->transformMatrix() : Matrix();
    calculate(dip, direction, plane->getPlaneNormal(), plane->isInverted(), plane->isRightAligned(),
              parent ? &transform : nullptr, side);
}

void Angles::getAnglesFor(QString *dip, QString *direction, qel::collision::CollisionGroup *group)
{
    double d = NaN, r = NaN;
    getAnglesFor(&d, &r, group);
    vyrReal2String(&d, &r, dip, direction);
}

void Angles::getAnglesFor(QString *dip, QString *direction, qel::collision::CollisionGroup *group,
                          const qel::scene::SceneElement *element)
{
    double d = NaN, r = NaN;
    getAnglesFor(&d, &r, group, element);
    vyrReal2String(&d, &r, dip, direction);
}

void Angles::getAnglesFor(QString *dip, QString *direction, const qel::scene::fittingtools::SceneFittingPlane *plane)
{
    double d = NaN, r = NaN;
    getAnglesFor(&d, &r, plane);
    vyrReal2String(&d, &r, dip, direction);
}

QString Angles::toText(double value)
{
    return std::isnan(value) ? QStringLiteral("nan") : QString::number(value, 'f', 1);
}

void Angles::vyrReal2String(const double *dip, const double *direction, QString *dipText, QString *directionText)
{
    if (dipText)
        *dipText = toText(*dip);
    if (directionText)
        *directionText = toText(*direction);
}

} // namespace diagram
} // namespace util
} // namespace qel
