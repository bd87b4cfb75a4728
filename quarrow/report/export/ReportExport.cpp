#include "quarrow/report/export/ReportExport.h"

#include "kernel/util/Logger.h"
#include "kernel/util/MemInfo.h"
#include "kernel/util/io/StagedFile.h"
#include "kernel/util/io/StagedImage.h"
#include "kernel/util/io/WholeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QImageWriter>
#include <QPrinter>
#include <QSvgGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qel {
namespace diagram {
namespace report {

namespace {

constexpr double MillimetresPerInch = 25.4;

/// The PDF a printer writes by name, beside its target under a temporary name, moved over
/// the target only when whole. The printer's PDF engine keeps its write failures to itself,
/// so the file is checked: a PDF ends with its trailer's "%%EOF" line, and one that does
/// not was cut off; the file system then says why the file could not grow.
class PrinterFile
{
public:
    explicit PrinterFile(const QString &target)
        : m_Target(target),
          m_Temp(QFileInfo(target).absoluteDir().filePath(QStringLiteral(".export-XXXXXX.") + QFileInfo(target).suffix()))
    {
    }

    /// Creates the temporary file; false (logged) when the folder takes no file.
    bool open()
    {
        if (m_Temp.open()) {
            m_Temp.close();
            return true;
        }
        QEL_LOG(qel::log::Warning, "report", "Could not write the PDF file %s: %s", qPrintable(m_Target),
                qPrintable(m_Temp.errorString()));
        return false;
    }

    QString name() const { return m_Temp.fileName(); }

    /// Moves the written file over the target; false (logged with the reason) when the PDF
    /// is not whole or the move failed.
    bool commit()
    {
        if (!isWholePdf()) {
            QString reason = qel::io::growthFailure(name());
            if (reason.isEmpty())
                reason = QObject::tr("the PDF could not be written completely");
            QEL_LOG(qel::log::Warning, "report", "Could not write the PDF file %s: %s", qPrintable(m_Target),
                    qPrintable(reason));
            return false;
        }
        // A temporary file is private to its owner; an export is read like any other file.
        m_Temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
        if (std::rename(QFile::encodeName(name()).constData(), QFile::encodeName(m_Target).constData()) != 0) {
            QEL_LOG(qel::log::Warning, "report", "Could not write the PDF file %s: it cannot be replaced (%s)",
                    qPrintable(m_Target), std::strerror(errno));
            return false;
        }
        m_Temp.setAutoRemove(false);
        return true;
    }

private:
    bool isWholePdf() const
    {
        QFile file(name());
        if (!file.open(QIODevice::ReadOnly) || file.size() < 16 || !file.seek(file.size() - 16))
            return false;
        return file.read(16).trimmed().endsWith("%%EOF");
    }

    QString m_Target;
    QTemporaryFile m_Temp;
};

/// Logs why a staged export failed; false for the caller to return.
bool exportFailed(const char *kind, const QString &path, const QString &reason)
{
    QEL_LOG(qel::log::Warning, "report", "Could not write the %s file %s: %s", kind, qPrintable(path),
            qPrintable(reason));
    return false;
}

} // namespace

bool ReportExport::toPdf(Form &form, const QString &path)
{
    std::unique_ptr<QPrinter> printer(form.createPrinter());
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    return printToPdfFile(form, *printer, true, false, true);
}

bool ReportExport::printToPdfFile(Form &form, QPrinter &printer, bool adjustOrientation, bool usePageRect,
                                  bool paperSizeFromPage)
{
    const QString path = printer.outputFileName();
    PrinterFile file(path);
    if (!file.open())
        return false;
    printer.setOutputFileName(file.name());
    // The PDF engine writes its trailer and closes the file when the form's painter ends.
    form.print(&printer, adjustOrientation, usePageRect, paperSizeFromPage);
    printer.setOutputFileName(path);
    return file.commit();
}

bool ReportExport::toSvg(Form &form, const QString &path, int dpi)
{
    if (form.getPages().empty() || dpi <= 0) {
        QEL_LOG(qel::log::Warning, "report", "Nothing to write into the SVG file %s", qPrintable(path));
        return false;
    }
    qel::io::StagedFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return exportFailed("SVG", path, file.errorString());
    const QSize size = imageSize(form.getMaxPageSize(), dpi);
    {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setResolution(dpi);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        form.save(&generator, 0, 0);
    } // the drawing is complete once the generator is gone
    if (!file.commit())
        return exportFailed("SVG", path, file.errorString());
    return true;
}

bool ReportExport::toImage(Form &form, const QString &path, int dpi)
{
    const QSize size = imageSize(form.getMaxPageSize(), dpi);
    const quint64 bytes = quint64(size.width()) * quint64(size.height()) * 4;
    const quint64 available = qel::util::MemInfo::getAvailableMemory();
    if (!fitsIntoMemory(bytes, available)) {
        QEL_LOG(qel::log::Warning, "report",
                "The image takes around %lu MiB, but your available memory is only %lu MiB. Aborting.",
                (unsigned long)(bytes / 1024 / 1024), (unsigned long)(available / 1024 / 1024));
        return false;
    }
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    // An unknown format is refused before anything is drawn.
    if (!QImageWriter::supportedImageFormats().contains(format.toLower()))
        return exportFailed("image", path, QObject::tr("Unsupported image format"));
    QImage image = form.createImage(dpi, 0, 0);
    if (image.isNull())
        return false;
    form.save(&image, 0, 0);
    QString error;
    if (!qel::io::writeImageFile(image, path, format.toLower(), &error))
        return exportFailed("image", path, error);
    return true;
}

bool ReportExport::toFile(Form &form, const QString &path, int dpi)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return toPdf(form, path);
    if (suffix == QLatin1String("svg"))
        return toSvg(form, path, dpi);
    return toImage(form, path, dpi);
}

int ReportExport::maxDpi(const QSizeF &stackedMillimetres)
{
    const double width = stackedMillimetres.width() / MillimetresPerInch;
    const double height = stackedMillimetres.height() / MillimetresPerInch;
    if (!(width > 0 && height > 0))
        return 1;
    const double dpi = std::min(Form::MaxImageSide / height, Form::MaxImageSide / width);
    return std::max(1, int(std::min(dpi, 1e6)));
}

QSize ReportExport::imageSize(const QSizeF &stackedMillimetres, int dpi)
{
    if (!stackedMillimetres.isValid())
        return QSize(0, 0);
    return QSize(int(stackedMillimetres.width() / MillimetresPerInch * dpi),
                 int(stackedMillimetres.height() / MillimetresPerInch * dpi));
}

QString ReportExport::imageSizeText(const QSizeF &stackedInches, int dpi)
{
    const QSize size(int(stackedInches.width() * dpi), int(stackedInches.height() * dpi));
    const quint64 mib = quint64(size.width()) * quint64(size.height()) * 4 / 1024 / 1024;
    return QCoreApplication::translate("ReportViewer", "Imagesize: %1 x %2 Pixel; needed memory %3 MiB")
        .arg(size.width())
        .arg(size.height())
        .arg(mib);
}

bool ReportExport::fitsIntoMemory(quint64 bytes, quint64 available)
{
    return double(bytes) * 1.1 < double(available);
}

} // namespace report
} // namespace diagram
} // namespace qel
