#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QImage>

namespace qel {
namespace diagram {
namespace report {

/// Tag "img": a raster image kept in the form as PNG in base64. The frame follows the
/// image's physical size (whole millimetres from its dots per metre) and keeps its aspect
/// ratio when one side is set.
///
/// "src" is read only as a bare file name in the folder of the report file being read
/// (xml::ReadContext); paths and reads without such a file are logged and ignored, so a
/// received form cannot pull local files in. Pictures larger than xml::MaxImageBytes
/// (ARGB) are refused before they are decoded.
class QUARROW_EXPORT ElementImage : public Element
{
public:
    ElementImage();
    ElementImage(const ElementImage &other);
    ~ElementImage() override;

    static Element *create();
    static bool m_Registered;

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;
    void adjustSize() override;

    void setImage(const QImage &image);
    const QImage &getImage() const { return m_Image; }

    /// Decodes an image from bytes of any format after checking its size; a null image
    /// when it cannot be read or is too large.
    static QImage decodeImage(const QByteArray &bytes);
    /// The image as PNG in base64; empty when it cannot be encoded.
    static QByteArray encodeImage(const QImage &image);

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    QImage m_Image;
};

} // namespace report
} // namespace diagram
} // namespace qel
