#pragma once

#include "quarrow/QuarrowExport.h"

#include "kernel/main/panels/ParameterPanel.h"

class QLabel;
class QTextDocument;

namespace qel {
namespace gui {
namespace diagram {

/// The panel of a text parameter that holds HTML: the HTML source in a label and a "..."
/// button that opens the rich-text editor on it; a save in the editor becomes the panel's
/// text and is reported with editingFinished. Made by the text element's panel factory.
/// Thread: the GUI thread.
class QUARROW_EXPORT HTMLParameterPanel : public qel::main::ParameterPanel
{
    Q_OBJECT
public:
    explicit HTMLParameterPanel(qel::main::AbstractParameter *parameter);

    bool confirmParameter() override;
    bool setParameter() override;
    QWidget *getEditorWidget() const override;
    void updateWidget() override;

    const QString &getHtml() const { return m_Html; }
    QLabel *getLabel() const { return mp_Label; }

private slots:
    void showEditor();
    void saveChanges(bool &saved, const QTextDocument *document);

private:
    QWidget *mp_Editor;
    QLabel *mp_Label;
    QString m_Html;
};

} // namespace diagram
} // namespace gui
} // namespace qel
