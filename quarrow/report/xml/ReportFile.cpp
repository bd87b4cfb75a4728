#include "quarrow/report/xml/ReportFile.h"

#include "quarrow/report/xml/XmlFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace qel {
namespace diagram {
namespace report {
namespace xml {

QString decodeReportText(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    QTextCodec::ConverterState state(QTextCodec::DefaultConversion);
    const QString decoded = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A UTF-16 or UTF-32 file may decode to unpaired surrogates, which no UTF-8 text can
    // hold: they become replacement characters here, so what is saved reads back the same.
    return QString::fromUtf8(decoded.toUtf8());
}

bool readReportFile(const QString &path, QString *text)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable() || info.size() > MaxXmlBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The file may have grown since it was measured: never more than the cap.
    const QByteArray bytes = file.read(MaxXmlBytes + 1);
    if (bytes.size() > MaxXmlBytes)
        return false;
    *text = decodeReportText(bytes);
    return true;
}

} // namespace xml
} // namespace report
} // namespace diagram
} // namespace qel
