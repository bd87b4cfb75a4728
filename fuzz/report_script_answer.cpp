// The bytes between the program and the process that runs report scripts, from arbitrary
// input: read as the process's answer (record calls taken out as the program takes them,
// then the log records and the scripted form, which is read back as report XML) and as a
// request the process reads. Nothing may crash; no part may be kept past its bound.
#include "fuzz/FuzzSupport.h"
#include "quarrow/report/form/Form.h"
#include "quarrow/report/scripts/ScriptChannel.h"

namespace {

constexpr qint64 MaxFormBytes = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::initialiseGui();
    using namespace qel::diagram::report;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    QByteArray answerBytes = bytes;
    qint64 offset = 0;
    QString error;
    int calls = 0;
    const bool wellFormed = scriptchannel::takeRecordQuestions(
        &answerBytes, &offset,
        [&calls](const scriptchannel::RecordQuestion &question) {
            ++calls;
            if (question.argument.size() > scriptchannel::MaxRecordArgumentBytes)
                fuzz::broken(QStringLiteral("a record call's argument is past its bound"));
        },
        &error);
    if (!wellFormed && error.isEmpty())
        fuzz::broken(QStringLiteral("a malformed record call without a message"));
    if (wellFormed) {
        const scriptchannel::Answer answer = scriptchannel::decodeAnswer(answerBytes, MaxFormBytes);
        if (answer.logs.size() > scriptchannel::MaxLogRecords || answer.xml.size() > MaxFormBytes)
            fuzz::broken(QStringLiteral("the answer kept more than its bounds"));
        for (const scriptchannel::LogLine &line : answer.logs) {
            if (line.message.size() > scriptchannel::MaxLogBytes)
                fuzz::broken(QStringLiteral("a log record past its bound"));
        }
        if (answer.hasForm && answer.error.isEmpty()) {
            const Form::Handle form(new Form());
            form->load(QString::fromUtf8(answer.xml));
        }
    }

    scriptchannel::Request request;
    if (scriptchannel::decodeRequest(bytes, &request, &error) && request.xml.size() > bytes.size())
        fuzz::broken(QStringLiteral("a request larger than its bytes"));
    return 0;
}
