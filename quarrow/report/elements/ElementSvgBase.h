#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QByteArray>
#include <QSvgRenderer>

#include <memory>

namespace qel {
namespace diagram {
namespace report {

/// What the SVG kinds ("svg", "svgdiagram") share: the SVG bytes and their renderer, the
/// sizing from the picture's default size (units taken as millimetres, aspect ratio kept
/// when one side is set) and the XML body, the bytes in base64 between the tags.
class QUARROW_EXPORT ElementSvgBase : public Element
{
public:
    ElementSvgBase(const QString &tag, const QString &name);
    /// A new renderer holding the source's picture.
    ElementSvgBase(const ElementSvgBase &other);
    ~ElementSvgBase() override;

    void adjustSize() override;

    /// False (logged "Given data is not valid svg!", no picture) when the renderer
    /// refuses the bytes, and when the picture links to anything outside itself (other
    /// files, URLs), which the renderer would read.
    bool setSvgData(const QByteArray &data);
    const QByteArray &getSvgData() const { return m_SvgData; }
    QSvgRenderer *getRenderer() const { return mp_Renderer.get(); }

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    QString m_Tag;
    QByteArray m_SvgData;
    std::unique_ptr<QSvgRenderer> mp_Renderer;
};

} // namespace report
} // namespace diagram
} // namespace qel
