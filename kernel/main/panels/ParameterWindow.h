#pragma once

#include "kernel/KernelExport.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QStackedWidget;

namespace qel {
namespace main {

class Command;
class ParameterSet;

/// Asks the user for a command's parameters: one page per parameter set (a chooser when
/// there are several). OK applies the page's entries and runs the command's script line.
class KERNEL_EXPORT ParameterWindow : public QDialog
{
    Q_OBJECT
public:
    ParameterWindow(Command *command, std::vector<ParameterSet> *sets, QWidget *parent = nullptr);

    /// The index of the set shown.
    int currentSetIndex() const;
    /// Applies the shown set's entries; the script line to run, or empty (with the
    /// reason shown) when an entry cannot be applied.
    QString applyEntries();

public slots:
    void accept() override;

private:
    Command *mp_Command;
    std::vector<ParameterSet> *mp_Sets;
    std::vector<int> m_SetIndices;
    QComboBox *mp_Chooser = nullptr;
    QStackedWidget *mp_Pages;
};

} // namespace main
} // namespace qel
