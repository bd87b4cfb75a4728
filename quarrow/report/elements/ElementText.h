#pragma once

#include "quarrow/QuarrowExport.h"

#include "quarrow/report/elements/Element.h"

#include <QTextDocument>

#include <memory>

namespace qel {
namespace diagram {
namespace report {

/// Tag "text": rich text, either a whole HTML document or a fragment wrapped into a block
/// with a CSS style. A QTextDocument lays it out and the frame follows the laid-out text
/// unless its size is explicit. The HTML never loads files or URLs (images and style
/// sheets named in it stay empty), so a received form cannot read local files.
class QUARROW_EXPORT ElementText : public Element
{
public:
    /// Millimetres per pixel when the layout has no paint device.
    static constexpr double FallbackMillimetresPerPixel = 0.256281;

    ElementText();
    ElementText(const ElementText &other);
    ~ElementText() override;

    static Element *create();
    static bool m_Registered;
    /// The panel factory of the "text" parameter of text elements made from now on (not
    /// owned; the report editor installs its HTML panel). None by default.
    static void setTextPanelFactory(qel::main::ParameterPanelFactory *factory);

    Element *clone() const override;

    graphics::GraphicsItem *createGraphics() override;
    QObject *createScriptObject() override;
    void adjustSize() override;
    void setPaintDevice(QPaintDevice *device) override;

    /// Stores the text (always), rebuilds the document and resizes.
    void setText(const QString &text);
    QString getText() const { return *mp_Text; }
    void setStyle(const QString &style);
    /// setStyle and setText at once: the text is read and laid out once, not twice.
    void setStyledText(const QString &text, const QString &style);
    const QString &getStyle() const { return m_Style; }
    QTextDocument *getDocument() const { return mp_Document.get(); }
    /// Opens the rich-text editor on the text, modally (GUI thread); its saves come back
    /// through saveChanges.
    void editText();
    /// The editor's save: the text becomes the document's HTML and the style is cleared.
    bool saveChanges(const QTextDocument *document);
    /// The "text" parameter changed: the style is cleared, the document rebuilt.
    void parameterChanged(qel::main::AbstractParameter *parameter);

    bool loadInternal(QXmlStreamReader &reader) override;
    bool saveInternal(QXmlStreamWriter &writer) const override;

private:
    void createParameters(const QString &text);
    void updateHtmlText();
    double millimetresPerPixel() const;

    QString m_Style;
    QString *mp_Text = nullptr;
    std::unique_ptr<QTextDocument> mp_Document;
};

} // namespace report
} // namespace diagram
} // namespace qel
