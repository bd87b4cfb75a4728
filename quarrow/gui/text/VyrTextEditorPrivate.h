#pragma once

#include "quarrow/QuarrowExport.h"
#include "quarrow/gui/text/VyrTextEditor.h"

#include <QObject>
#include <QStringList>
#include <QTextCharFormat>

class QAction;
class QComboBox;
class QDockWidget;
class QFontComboBox;
class QListWidget;
class QListWidgetItem;
class QTextEdit;
class QToolBar;

namespace qel {
namespace gui {
namespace diagram {

/// The working part of VyrTextEditor: its text edit, actions, boxes and the save logic.
/// Owned by the editor window (no Qt parent); the members are public for the window and
/// for tests that read the state of an action or box.
class QUARROW_EXPORT VyrTextEditorPrivate : public QObject
{
    Q_OBJECT
public:
    explicit VyrTextEditorPrivate(VyrTextEditor *editor);

    void build();
    /// The steps of a save; true when the document was taken.
    bool save();
    /// The save question before a change is lost: true when it may go on.
    bool maySkipChanges();
    /// Selects the alignment action that matches the text edit's alignment.
    void followAlignment();
    void setText(const QString &html);
    void setPlaceholders(const QStringList &names);
    void addCustomAction(QAction *action);

    VyrTextEditor *mp_Editor;
    QTextEdit *mp_TextEdit = nullptr;
    QAction *mp_New = nullptr, *mp_Save = nullptr, *mp_Close = nullptr;
    QAction *mp_Cut = nullptr, *mp_Copy = nullptr, *mp_Paste = nullptr, *mp_Delete = nullptr;
    QAction *mp_Undo = nullptr, *mp_Redo = nullptr;
    QAction *mp_Left = nullptr, *mp_Center = nullptr, *mp_Right = nullptr, *mp_Justified = nullptr;
    QAction *mp_Bold = nullptr, *mp_Underline = nullptr, *mp_Italic = nullptr;
    QAction *mp_SizeDec = nullptr, *mp_SizeInc = nullptr, *mp_Color = nullptr;
    QFontComboBox *mp_FontBox = nullptr;
    QComboBox *mp_SizeBox = nullptr;
    QStringList m_Placeholders;
    QDockWidget *mp_PlaceholderDock = nullptr;
    QListWidget *mp_PlaceholderList = nullptr;
    QToolBar *mp_CustomBar = nullptr;
    VyrTextEditor::SaveCallback m_Callback;

signals:
    void saveChanges(bool &saved, const QTextDocument *document);
    void finish();

public slots:
    void fileNew();
    bool fileSave();
    void textBold();
    void textUnderline();
    void textItalic();
    void textFamily(const QString &family);
    void textSize(const QString &size);
    void textSizeInc();
    void textSizeDec();
    void textAlign(QAction *action);
    void textColor();
    void textDelete();
    void clipboardDataChanged();
    void currentCharFormatChanged(const QTextCharFormat &format);
    void cursorPositionChanged();
    void finishEditor();
    void placeholderSelected(QListWidgetItem *item);

private:
    void mergeFormat(const QTextCharFormat &format);
    void showColor(const QColor &color);
    void stepSize(int step);
};

} // namespace diagram
} // namespace gui
} // namespace qel
