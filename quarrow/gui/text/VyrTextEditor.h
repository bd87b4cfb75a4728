#pragma once

#include "quarrow/QuarrowExport.h"

#include <QMainWindow>

#include <functional>

class QTextDocument;

namespace qel {
namespace gui {
namespace diagram {

class VyrTextEditorPrivate;

/// A small rich-text editor window for the HTML of report texts. The caller gives it the
/// HTML (setText), a save callback and/or a receiver of saveChanges, and runs it modally
/// (exec, which returns when the window closes). Every save hands a copy of the document
/// to the callback first and, when it agrees, to the saveChanges receivers; a false answer
/// keeps the document modified. The document never loads resources from files or URLs.
/// Thread: the GUI thread.
class QUARROW_EXPORT VyrTextEditor : public QMainWindow
{
    Q_OBJECT
public:
    using SaveCallback = std::function<bool(const QTextDocument *)>;

    explicit VyrTextEditor(QWidget *parent = nullptr);
    ~VyrTextEditor() override;

    /// Clears the editor, sets the HTML (or plain text), marks it unmodified and brings
    /// the actions and boxes in line with it.
    void setText(const QString &html);
    QTextDocument *getDocument() const;
    /// Replaces an earlier callback; it must not be empty.
    void addSaveCallback(SaveCallback callback);
    /// A non-empty list shows the "Placeholders" dock (activating a name inserts "{name}");
    /// an empty one removes it.
    void setPlaceholders(const QStringList &names);
    /// Reparents the action and adds it to the "Custom Actions" tool bar.
    void addCustomAction(QAction *action);
    QAction *addCustomAction(const QString &text, const QIcon &icon);

    VyrTextEditorPrivate *getPrivate() const { return mp_Private; }

public slots:
    /// Shows the window application-modal and returns when it closes.
    void exec();

signals:
    /// A successful save with a copy of the document; a receiver may set saved to false.
    void saveChanges(bool &saved, const QTextDocument *document);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    VyrTextEditorPrivate *mp_Private;
};

} // namespace diagram
} // namespace gui
} // namespace qel
