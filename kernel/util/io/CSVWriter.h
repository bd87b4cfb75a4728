#pragma once

#include "kernel/KernelExport.h"

#include <QChar>
#include <QFile>
#include <QString>
#include <QStringList>

namespace qel {
namespace io {

/// Writes a table as CSV, UTF-8, one writeLine per row.
///
/// Fields are quoted as RFC 4180 asks: a field holding the separator, a double quote,
/// a carriage return or a line feed is enclosed in double quotes, with its quotes
/// doubled. The non-RFC Excel mode uses ';' as separator, the one spreadsheets in
/// comma-decimal locales expect; quoting is the same.
class KERNEL_EXPORT CSVWriter
{
public:
    /// Mode bits given to the constructor.
    enum ModeFlag {
        Append = 0x01,        ///< extend an existing file instead of replacing it
        FlushEachLine = 0x02, ///< every row reaches the file at once
        CrLfLineEnds = 0x04   ///< rows end with CR LF (RFC 4180) instead of LF
    };

    /// Opens the file at once; failures are logged and make writeLine return false.
    CSVWriter(int mode, const QString &fileName);
    /// Closes the file.
    ~CSVWriter();
    CSVWriter(const CSVWriter &) = delete;
    CSVWriter &operator=(const CSVWriter &) = delete;

    bool isOpen() const;
    QString errorString() const;

    /// Switch it before writing the first row.
    void enableNonRFCCompliandExcelMode(bool enable);
    bool isNonRFCCompliandExcelMode() const { return m_ExcelMode; }
    QChar separator() const { return m_ExcelMode ? QLatin1Char(';') : QLatin1Char(','); }

    /// Writes one row; false when the file is not open or the write failed.
    bool writeLine(const QStringList &fields);
    void close();
    /// Whether opening, a row or the final flush failed.
    bool hasFailed() const { return m_Failed; }

    /// One row as text, without the line end.
    static QString formatLine(const QStringList &fields, QChar separator);
    static QString quoteField(const QString &field, QChar separator);

private:
    QFile m_File;
    int m_Mode;
    bool m_ExcelMode = false;
    bool m_Failed = false;
};

} // namespace io
} // namespace qel
