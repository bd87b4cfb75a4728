#include "quarrow/report/elements/ClosedTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextFormat>
#include <QTextObjectInterface>

namespace qel {
namespace diagram {
namespace report {

namespace {

/// Stands in for Qt's image handler, which reads an image's file by its name when the
/// document has no such resource.
class ClosedImageHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        return QSizeF(qMax(0.0, image.width()), qMax(0.0, image.height()));
    }
    void drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &) override {}
};

} // namespace

ClosedTextDocument::ClosedTextDocument(QObject *parent) : QTextDocument(parent)
{
    documentLayout()->registerHandler(QTextFormat::ImageObject, new ClosedImageHandler(this));
}

QVariant ClosedTextDocument::loadResource(int, const QUrl &)
{
    return QVariant();
}

} // namespace report
} // namespace diagram
} // namespace qel

#include "ClosedTextDocument.moc"
