// The point text a peer receives for each position ("x|y|z|h|remaining") from arbitrary
// bytes, read against a grid of 100 positions: an accepted point has four finite
// components and a remaining count within the grid, and its text written again reads back
// to the same point; a refused one comes with a message; nothing may crash or hang.
#include "fuzz/FuzzSupport.h"
#include "dunmire/network/GridProtocol.h"

namespace protocol = qel::indentation::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    protocol::Point point;
    QString error;
    if (!protocol::parsePoint(text, 100, &point, &error)) {
        if (error.isEmpty())
            fuzz::broken(QStringLiteral("a point was refused without a message"));
        return 0;
    }
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(point.position[i]))
            fuzz::broken(QStringLiteral("a component that is not finite was accepted"));
    if (point.remaining > 100)
        fuzz::broken(QStringLiteral("a remaining count beyond the grid was accepted"));
    protocol::Point again;
    if (!protocol::parsePoint(protocol::pointText(point.position, point.remaining), 100, &again) ||
        !(again.position == point.position) || again.remaining != point.remaining)
        fuzz::broken(QStringLiteral("a point does not read back from its own text"));
    return 0;
}
