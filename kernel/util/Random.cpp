/*
 * Draws all numbers from one shared generator, created on first use. Each call holds its mutex
 * while using it, so threads share one sequence and setSeed affects them all.
 */
#include "kernel/util/Random.h"

#include <QRandomGenerator>
#include <mutex>

namespace qel {
namespace util {

namespace {

struct Source
{
    std::mutex mutex;
    QRandomGenerator generator{QRandomGenerator::securelySeeded()};
};

Source &source()
{
    // Never deleted, so destructors of other statics can still draw at exit.
    static Source *instance = new Source;
    return *instance;
}

} // namespace

int Random::random()
{
    Source &s = source();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.generator.generate() & 0x7fffffffu);
}

int Random::random(int minimum, int maximum)
{
    if (maximum <= minimum)
        return minimum;
    Source &s = source();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Computed in 64 bits because the full int range spans 2^32, too large for int or quint32.
    const qint64 span = static_cast<qint64>(maximum) - minimum + 1;
    if (span > 0xffffffffLL) // the whole int range
        return static_cast<int>(s.generator.generate());
    // For 3 to 7 the span is 5, bounded gives 0 to 4.
    return static_cast<int>(minimum + static_cast<qint64>(s.generator.bounded(static_cast<quint32>(span))));
}

double Random::randomDouble()
{
    Source &s = source();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.generator.generateDouble();
}

void Random::setSeed(quint32 seed)
{
    Source &s = source();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.generator.seed(seed);
}

} // namespace util
} // namespace qel
