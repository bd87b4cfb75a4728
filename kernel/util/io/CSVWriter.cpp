/*
 * Turns rows of fields into separated, quoted UTF-8 lines and writes each as one block to a plain
 * or a staged file. The constructor opens the target, writeLine() appends rows and close()
 * completes the file. The first failure is latched in m_Failed, after which further rows are
 * refused and a staged file is dropped instead of committed.
 */
#include "kernel/util/io/CSVWriter.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/StagedFile.h"
#include "kernel/util/io/WholeWrite.h"

#include <QFile>

namespace qel {
namespace io {

CSVWriter::CSVWriter(int mode, const QString &fileName) : m_FileName(fileName), m_Mode(mode)
{
    QIODevice::OpenMode openMode = QIODevice::WriteOnly;
    // Append wins over Staged: with both bits set, the existing file is extended directly.
    if ((mode & Staged) && !(mode & Append)) {
        mp_File.reset(new StagedFile(fileName));
    } else {
        mp_File.reset(new QFile(fileName));
        openMode |= (mode & Append) ? QIODevice::Append : QIODevice::Truncate;
    }
    if (!mp_File->open(openMode)) {
        m_Failed = true;
        m_Error = mp_File->errorString();
        qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "CSV",
                              "Could not open %s for writing: %s", qPrintable(fileName), qPrintable(m_Error));
    }
}

CSVWriter::~CSVWriter()
{
    // Cancelled before close(), which would otherwise commit an unfinished export. After an
    // earlier close() this has no effect.
    if (auto *staged = qobject_cast<StagedFile *>(mp_File.get()))
        staged->cancelWriting();
    close();
}

bool CSVWriter::isOpen() const
{
    return mp_File->isOpen();
}

QString CSVWriter::errorString() const
{
    return m_Error.isEmpty() ? mp_File->errorString() : m_Error;
}

void CSVWriter::enableNonRFCCompliandExcelMode(bool enable)
{
    m_ExcelMode = enable;
}

QString CSVWriter::quoteField(const QString &field, QChar separator)
{
    // With ';' as separator, 5,5 stays bare, while a"b;c becomes "a""b;c".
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

void CSVWriter::failed(const QString &what)
{
    // Keeps the first cause; later failures are mostly its consequences.
    if (m_Failed)
        return;
    m_Failed = true;
    m_Error = writeFailure(*mp_File);
    qel::log::Logger::log(qel::log::Error, __FILE__, __LINE__, __func__, "CSV", "%s %s failed: %s", qPrintable(what),
                          qPrintable(m_FileName), qPrintable(m_Error));
}

bool CSVWriter::writeLine(const QStringList &fields)
{
    if (!mp_File->isOpen() || m_Failed)
        return false;
    QByteArray bytes = formatLine(fields, separator()).toUtf8();
    bytes += (m_Mode & CrLfLineEnds) ? "\r\n" : "\n";
    // Null for a StagedFile, which is no QFileDevice, so FlushEachLine acts on plain files only.
    auto *file = qobject_cast<QFileDevice *>(mp_File.get());
    if (!writeAll(*mp_File, bytes) || ((m_Mode & FlushEachLine) && file && !file->flush())) {
        failed(QStringLiteral("Writing"));
        return false;
    }
    return true;
}

bool CSVWriter::close()
{
    if (!mp_File->isOpen())
        return !m_Failed;
    // A staged file must be committed here, since its own close() discards the content.
    if (auto *staged = qobject_cast<StagedFile *>(mp_File.get())) {
        if (m_Failed)
            staged->cancelWriting();
        else if (!staged->commit())
            failed(QStringLiteral("Completing"));
        return !m_Failed;
    }
    auto *file = static_cast<QFile *>(mp_File.get());
    // QFile::close() returns nothing, so the last buffered bytes are flushed and checked first.
    if (!file->flush())
        failed(QStringLiteral("Writing"));
    file->close();
    return !m_Failed;
}

} // namespace io
} // namespace qel
