// Report XML from arbitrary bytes: checked against the schema, read into a form, written,
// read again and written again. Reading may refuse the text with a message; nothing may
// crash, hang or allocate what the text asks for, and a text once read and written must
// read back to the same text (the two saves are equal). Each form read is also rendered
// once, through its page scene, into a small image.
#include "fuzz/FuzzWidgets.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/xml/FormValidator.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseWidgets();
    using namespace qel::diagram::report;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    static FormValidator *validator = new FormValidator();
    validator->validate(text);

    const Form::Handle first(new Form());
    if (!first->load(text))
        return 0;
    // About a pixel per 4 mm: every page is drawn, whatever its content asks for.
    QImage image(64, 256, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setDotsPerMeterX(250);
    image.setDotsPerMeterY(250);
    first->save(&image, 0, 0);

    QString saved;
    if (!first->save(&saved))
        return 0;
    const Form::Handle second(new Form());
    if (!second->load(saved))
        fuzz::broken(QStringLiteral("a form we wrote does not read back:\n") + saved);
    QString again;
    if (!second->save(&again))
        fuzz::broken(QStringLiteral("a form read from our own text cannot be written"));
    if (again != saved)
        fuzz::broken(QStringLiteral("the second save differs:\n%1\n---\n%2").arg(saved, again));
    return 0;
}
