#include "kernel/main/panels/ParameterWindow.h"

#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qel {
namespace main {

ParameterWindow::ParameterWindow(Command *command, std::vector<ParameterSet> *sets, QWidget *parent)
    : QDialog(parent), mp_Command(command), mp_Sets(sets), mp_Pages(new QStackedWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The command's short name, as its menu entry reads; the description is a sentence.
    QString title = command ? command->getScriptName() : QString();
    if (command && !command->getCommandGUIDescriptors().empty() && command->getCommandGUIDescriptors().front())
        title = command->getCommandGUIDescriptors().front()->getText();
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    int useOnly = -1;
    if (command && !command->getCommandGUIDescriptors().empty())
        useOnly = command->getCommandGUIDescriptors().front()->getUseOnly();
    for (size_t i = 0; sets && i < sets->size(); ++i) {
        ParameterSet &set = (*sets)[i];
        if (useOnly >= 0 && set.getParameterSetId() != useOnly)
            continue;
        m_SetIndices.push_back(static_cast<int>(i));
        QWidget *panel = set.getParameterSetPanel(mp_Pages);
        if (!panel)
            panel = new QLabel(tr("No parameters"), mp_Pages);
        set.updateParameterWidgets();
        mp_Pages->addWidget(panel);
    }
    if (m_SetIndices.size() > 1) {
        mp_Chooser = new QComboBox(this);
        for (int index : m_SetIndices) {
            // A set without a name is offered by the names of its parameters.
            const ParameterSet &set = (*sets)[static_cast<size_t>(index)];
            QString name = set.getParameterSetName();
            if (name.isEmpty()) {
                QStringList names;
                for (const AbstractParameter *parameter : set.getParameterList())
                    names << parameter->getParameterName();
                name = names.isEmpty() ? tr("No parameters") : names.join(QStringLiteral(", "));
            }
            mp_Chooser->addItem(name);
        }
        connect(mp_Chooser, QOverload<int>::of(&QComboBox::currentIndexChanged), mp_Pages,
                &QStackedWidget::setCurrentIndex);
        layout->addWidget(mp_Chooser);
    }
    layout->addWidget(mp_Pages);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &ParameterWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ParameterWindow::reject);
    layout->addWidget(buttons);
}

int ParameterWindow::currentSetIndex() const
{
    const int page = mp_Pages->currentIndex();
    return page >= 0 && page < static_cast<int>(m_SetIndices.size()) ? m_SetIndices[static_cast<size_t>(page)] : -1;
}

QString ParameterWindow::applyEntries()
{
    const int index = currentSetIndex();
    if (!mp_Command || !mp_Sets || index < 0)
        return mp_Command ? mp_Command->getScriptName() : QString();
    ParameterSet &set = (*mp_Sets)[static_cast<size_t>(index)];
    if (!set.parametersConfirmed()) {
        if (OutputConsole *console = Overseer::getInstance()->getOutputConsole())
            console->appendPlainText(tr("Parameter failure"));
        return QString();
    }
    if (mp_Sets == &mp_Command->getParameterSets())
        mp_Command->selectParameterSetByIndex(index);
    return mp_Command->buildScriptLine();
}

void ParameterWindow::accept()
{
    const QString line = applyEntries();
    if (line.isEmpty())
        return;
    runUserLine(line);
    QDialog::accept();
}

} // namespace main
} // namespace qel
