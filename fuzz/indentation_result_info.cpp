// libFuzzer target: the result table's reading of a result's info text (a project's job
// entries carry it as they were written, by whoever wrote them). Either the three parts are
// read (every cell a bracketed triple of numbers, the angle a number) or the row shows the
// text itself and "Parsing error"; never anything in between.

#include "FuzzSupport.h"

#include "dunmire/gui/jobs/ResultCells.h"

#include <cstddef>
#include <cstdint>

using qel::gui::indentation::ResultCells;

namespace {

bool isTriple(const QString &text)
{
    if (!text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return false;
    const QStringList parts = text.mid(1, text.size() - 2).split(QStringLiteral(", "));
    if (parts.size() != 3)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        part.toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::initialise();
    const QString info = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const ResultCells cells = qel::gui::indentation::resultCells(2.5, info, 2.0, 0.5);
    if (cells.parsed) {
        bool ok = false;
        cells.selfRotate.toDouble(&ok);
        if (!isTriple(cells.position) || !isTriple(cells.direction) || !ok)
            fuzz::broken(QStringLiteral("read cells '%1' '%2' '%3'").arg(cells.position, cells.direction, cells.selfRotate));
    } else if (cells.position != info || cells.direction != QStringLiteral("Parsing error") || !cells.selfRotate.isEmpty()) {
        fuzz::broken(QStringLiteral("unread text shown as '%1' '%2'").arg(cells.position, cells.direction));
    }
    if (cells.area != QStringLiteral("10 qmm"))
        fuzz::broken(QStringLiteral("area '%1'").arg(cells.area));
    return 0;
}
