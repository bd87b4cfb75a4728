#include "kernel/util/io/CSVWriter.h"
#include "kernel/util/Logger.h"

namespace qel {
namespace io {

CSVWriter::CSVWriter(int mode, const QString &fileName) : m_File(fileName), m_Mode(mode)
{
    QIODevice::OpenMode openMode = QIODevice::WriteOnly;
    openMode |= (mode & Append) ? QIODevice::Append : QIODevice::Truncate;
    if (!m_File.open(openMode)) {
        m_Failed = true;
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "CSV",
                              "Could not open %s for writing: %s", qPrintable(fileName),
                              qPrintable(m_File.errorString()));
    }
}

CSVWriter::~CSVWriter()
{
    close();
}

bool CSVWriter::isOpen() const
{
    return m_File.isOpen();
}

QString CSVWriter::errorString() const
{
    return m_File.errorString();
}

void CSVWriter::enableNonRFCCompliandExcelMode(bool enable)
{
    m_ExcelMode = enable;
}

QString CSVWriter::quoteField(const QString &field, QChar separator)
{
    const bool needsQuotes = field.contains(separator) || field.contains(QLatin1Char('"'))
                             || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CSVWriter::formatLine(const QStringList &fields, QChar separator)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields)
        quoted << quoteField(field, separator);
    return quoted.join(separator);
}

bool CSVWriter::writeLine(const QStringList &fields)
{
    if (!m_File.isOpen())
        return false;
    QByteArray bytes = formatLine(fields, separator()).toUtf8();
    bytes += (m_Mode & CrLfLineEnds) ? "\r\n" : "\n";
    if (m_File.write(bytes) != bytes.size() || ((m_Mode & FlushEachLine) && !m_File.flush())) {
        if (!m_Failed)
            qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "CSV",
                                  "Writing %s failed: %s", qPrintable(m_File.fileName()),
                                  qPrintable(m_File.errorString()));
        m_Failed = true;
        return false;
    }
    return true;
}

void CSVWriter::close()
{
    if (!m_File.isOpen())
        return;
    if (!m_File.flush() && !m_Failed) {
        m_Failed = true;
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "CSV", "Writing %s failed: %s",
                              qPrintable(m_File.fileName()), qPrintable(m_File.errorString()));
    }
    m_File.close();
}

} // namespace io
} // namespace qel
