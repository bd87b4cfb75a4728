#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QByteArray>
#include <QSvgRenderer>

#include <memory>

namespace qel {
namespace diagram {
namespace report {

/// Tag "svg": a vector picture kept in the form as its SVG bytes in base64; the frame
/// follows the picture's default size (units taken as millimetres) and keeps its aspect
/// ratio when one side is set.
class QUARROW_EXPORT ElementSvg : public Element
{
public:
    ElementSvg();
    ElementSvg(const ElementSvg &other);
    ~ElementSvg() override;

    static Element *create();
    static bool m_Registered;

    Element *clone() const override;
    QObject *createScriptObject() override { return nullptr; }
    void adjustSize() override;

    /// False (logged "Given data is not valid svg!", no picture) when the renderer
    /// refuses the bytes.
    bool setSvgData(const QByteArray &data);
    const QByteArray &getSvgData() const { return m_SvgData; }
    QSvgRenderer *getRenderer() const { return mp_Renderer.get(); }

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

    /// The shared parts of the SVG kinds: loading bytes into a renderer, the sizing rule
    /// and the XML body (base64 text between the tags).
    static bool loadSvg(QSvgRenderer *renderer, QByteArray *target, const QByteArray &data);
    static QSizeF naturalSize(const QSvgRenderer *renderer);

private:
    QByteArray m_SvgData;
    std::unique_ptr<QSvgRenderer> mp_Renderer;
};

} // namespace report
} // namespace diagram
} // namespace qel
