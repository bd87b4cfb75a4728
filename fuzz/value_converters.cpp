// The framework's value converters on arbitrary text: the first byte picks the value type.
// A text a converter accepts gives a value whose written form the same converter accepts
// again and writes identically (so a recorded macro line replays as it was recorded).
#include "fuzz/FuzzSupport.h"
#include "kernel/main/parameters/CastClassBase.h"
#include "kernel/main/parameters/CastClassManager.h"

#include <QColor>
#include <QStringList>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

struct Converter
{
    std::unique_ptr<qel::main::CastClass> cast;
    void *read(const QString &text) const { return cast->isCastable(text) ? cast->castString(text) : nullptr; }
};

const std::type_info *const Types[] = {
    &typeid(double), &typeid(float), &typeid(int), &typeid(unsigned int), &typeid(bool),
    &typeid(QColor), &typeid(QStringList), &typeid(std::vector<QString>), &typeid(std::vector<double>),
    &typeid(std::vector<int>), &typeid(std::vector<unsigned int>), &typeid(std::vector<float>)};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialise();
    if (size == 0)
        return 0;
    const std::type_info &type = *Types[data[0] % (sizeof(Types) / sizeof(Types[0]))];
    Converter converter{std::unique_ptr<qel::main::CastClass>(
        qel::main::CastClassManager::getInstance()->createCastClassForType(type))};
    if (!converter.cast)
        fuzz::broken(QStringLiteral("no converter for %1").arg(QString::fromLatin1(type.name())));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    void *value = converter.read(text);
    if (!value)
        return 0;
    const QString written = converter.cast->castBack(value);
    converter.cast->doSpecialDeletion(value);
    void *again = converter.read(written);
    if (!again)
        fuzz::broken(QStringLiteral("%1: written form %2 of %3 is refused").arg(QString::fromLatin1(type.name()), written, text));
    const QString rewritten = converter.cast->castBack(again);
    converter.cast->doSpecialDeletion(again);
    if (rewritten != written)
        fuzz::broken(QStringLiteral("%1: %2 reads back as %3").arg(QString::fromLatin1(type.name()), written, rewritten));
    return 0;
}
