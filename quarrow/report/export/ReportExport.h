#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/report/form/Form.h"

#include <QSizeF>
#include <QString>

class QPrinter;

namespace qel {
namespace diagram {
namespace report {

/// Exports a whole form to a file without any dialog: the operations behind the report
/// viewer's "Export as PDF" and "Save Image". A file is written under a temporary name
/// beside its target and replaces it only when complete. Failures are logged (category
/// "report") and answered false; a file already at the path stays as it was then.
class QUARROW_EXPORT ReportExport
{
public:
    /// Every page a PDF page of its own size.
    static bool toPdf(Form &form, const QString &path);
    /// Prints the form through a printer set up to write a PDF file (the print dialog's
    /// "Print to File"), with the options of Form::print: the file is staged and checked as
    /// toPdf's is, so a file already at the printer's output name stays whole when the new
    /// one cannot be completed. The printer's output name is the same again afterwards.
    static bool printToPdfFile(Form &form, QPrinter &printer, bool adjustOrientation, bool usePageRect,
                               bool paperSizeFromPage);
    /// All pages stacked on one SVG drawing at dpi.
    static bool toSvg(Form &form, const QString &path, int dpi);
    /// All pages stacked in one raster image at dpi, written in the format named by the
    /// file's suffix.
    static bool toImage(Form &form, const QString &path, int dpi);
    /// Chooses by the file's suffix, compared in lower case: "pdf", "svg", else an image.
    static bool toFile(Form &form, const QString &path, int dpi);

    /// The highest resolution whose image of the stacked pages keeps both sides within
    /// Form::MaxImageSide pixels; 1 for a form without pages or with an empty page.
    static int maxDpi(const QSizeF &stackedMillimetres);
    /// The image of the stacked pages at dpi: pixel size.
    static QSize imageSize(const QSizeF &stackedMillimetres, int dpi);
    /// "Imagesize: %1 x %2 Pixel; needed memory %3 MiB" for the stacked pages in inches.
    static QString imageSizeText(const QSizeF &stackedInches, int dpi);
    /// Whether an image of that many bytes, with a tenth more for the encoder, fits into
    /// the available memory.
    static bool fitsIntoMemory(quint64 bytes, quint64 available);
};

} // namespace report
} // namespace diagram
} // namespace qel
