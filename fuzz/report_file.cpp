// ".reportx" files from arbitrary bytes: decoded (UTF-8 or as a byte-order mark says),
// checked against the schema and read into a form, as the report editor opens them.
// Nothing may crash or hang; a decoded text encoded as UTF-8 decodes to itself.
#include "fuzz/FuzzWidgets.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/xml/FormValidator.h"
#include "quarrow/report/xml/ReportFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseWidgets();
    using namespace qel::diagram::report;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = xml::decodeReportText(bytes);
    if (!text.startsWith(QChar(0xfeff)) && xml::decodeReportText(text.toUtf8()) != text)
        fuzz::broken(QStringLiteral("a decoded text does not decode to itself from UTF-8"));
    static FormValidator *validator = new FormValidator();
    if (!validator->validate(text))
        return 0;
    const Form::Handle form(new Form());
    form->load(text);
    return 0;
}
