#pragma once

#include "kernel/KernelExport.h"

#include <QChar>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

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
        CrLfLineEnds = 0x04,  ///< rows end with CR LF (RFC 4180) instead of LF
        /// Written beside the file and moved over it by close() only when every row was
        /// written (see StagedFile): a failed or abandoned export (the writer destroyed
        /// before close()) leaves a file already there as it was. Not with Append.
        Staged = 0x08
    };

    /// Opens the file at once; failures are logged and make writeLine return false.
    CSVWriter(int mode, const QString &fileName);
    /// Closes the file; a staged file not closed yet is dropped.
    ~CSVWriter();
    CSVWriter(const CSVWriter &) = delete;
    CSVWriter &operator=(const CSVWriter &) = delete;

    bool isOpen() const;
    /// Why opening, a row or the close failed, in the system's words.
    QString errorString() const;

    /// Switch it before writing the first row.
    void enableNonRFCCompliandExcelMode(bool enable);
    bool isNonRFCCompliandExcelMode() const { return m_ExcelMode; }
    QChar separator() const { return m_ExcelMode ? QLatin1Char(';') : QLatin1Char(','); }

    /// Writes one row; false when the file is not open or the write failed.
    bool writeLine(const QStringList &fields);
    /// Completes the file (a staged one is moved over the target only when nothing
    /// failed); false when anything failed.
    bool close();
    /// Whether opening, a row or the final flush failed.
    bool hasFailed() const { return m_Failed; }

    /// One row as text, without the line end.
    static QString formatLine(const QStringList &fields, QChar separator);
    static QString quoteField(const QString &field, QChar separator);

private:
    void failed(const QString &what);

    QString m_FileName;
    std::unique_ptr<QIODevice> mp_File; // a QFile, or a StagedFile with Staged
    QString m_Error;
    int m_Mode;
    bool m_ExcelMode = false;
    bool m_Failed = false;
};

} // namespace io
} // namespace qel
