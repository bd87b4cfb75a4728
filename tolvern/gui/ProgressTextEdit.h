#pragma once

#include <QBrush>
#include <QTextEdit>

namespace tolvern {

/// The window's log view: rich text, with a thin line along its bottom edge showing the
/// current download's percentage (hidden at 0 or below). GUI thread.
class ProgressTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit ProgressTextEdit(QWidget *parent = nullptr);

    int percentage() const { return m_Percentage; }

public slots:
    /// Stores the percentage and repaints at once when it changed.
    void progress(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_Percentage = -1;
    QBrush m_Brush;
};

} // namespace tolvern
