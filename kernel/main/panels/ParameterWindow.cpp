/*
 * Lets the user fill in one of a command's parameter sets and turns the result into a script line
 * that is run. The constructor builds a page for each offered set and records which set each page
 * stands for. On OK the shown page is traced back to its set, the entries are checked, and the
 * command builds the line; a refused entry is reported on the console and the dialog stays open.
 */
#include "kernel/main/panels/ParameterWindow.h"

#include "kernel/main/app/ApplicationSetup.h"
#include "kernel/main/commands/Command.h"
#include "kernel/main/app/OutputConsole.h"
#include "kernel/main/app/Overseer.h"
#include "kernel/main/panels/ParameterPanel.h"
#include "kernel/main/parameters/AbstractParameter.h"
#include "kernel/main/parameters/ParameterSet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qel {
namespace main {

// Command and sets are kept as bare pointers and used again on OK, so both must outlive the
// window, and the vector must not be reordered or shortened meanwhile.
ParameterWindow::ParameterWindow(Command *command, std::vector<ParameterSet> *sets, QWidget *parent)
    : QDialog(parent), mp_Command(command), mp_Sets(sets), mp_Pages(new QStackedWidget(this))
{
    // The window deletes itself once closed, so it has to be created with new and not used after
    // closing.
    setAttribute(Qt::WA_DeleteOnClose);
    // The command's short name, as its menu entry reads; the description is a sentence.
    QString title = command ? command->getScriptName() : QString();
    // The text of the first GUI descriptor replaces the script name when there is such a
    // descriptor.
    if (command && !command->getCommandGUIDescriptors().empty() && command->getCommandGUIDescriptors().front())
        title = command->getCommandGUIDescriptors().front()->getText();
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    // A negative value offers every set; otherwise only sets with that id get a page.
    int useOnly = -1;
    if (command && !command->getCommandGUIDescriptors().empty())
        useOnly = command->getCommandGUIDescriptors().front()->getUseOnly();
    for (size_t i = 0; sets && i < sets->size(); ++i) {
        ParameterSet &set = (*sets)[i];
        if (useOnly >= 0 && set.getParameterSetId() != useOnly)
            continue;
        // Page numbers and set indices differ once a set is skipped: with ids 4, 7, 9 and useOnly
        // 7, m_SetIndices is {1}, so page 0 stands for set 1.
        m_SetIndices.push_back(static_cast<int>(i));
        QWidget *panel = set.getParameterSetPanel(mp_Pages);
        // A set without a panel still gets a page; leaving it out would shift later pages against
        // m_SetIndices.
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
        // Chooser entries are added in page order, so the chosen index serves as the page index
        // unchanged.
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

namespace {

// What a parameter of that value type takes, in the user's words; empty when there is no
// short way to say it.
QString expectedForm(const AbstractParameter &parameter)
{
    // Types are compared exactly, so a type not named here gives an empty form and refusedEntries
    // words its message without one.
    const std::type_info &type = parameter.getTypeInfo();
    if (type == typeid(double) || type == typeid(float))
        return QObject::tr("a number");
    if (type == typeid(int) || type == typeid(unsigned int) || type == typeid(long) || type == typeid(unsigned long)
        || type == typeid(long long) || type == typeid(unsigned long long) || type == typeid(short)
        || type == typeid(unsigned short))
        return QObject::tr("a whole number");
    if (type == typeid(bool))
        return QObject::tr("0 or 1");
    if (type == typeid(std::vector<double>) || type == typeid(std::vector<float>))
        return QObject::tr("a list of numbers such as [1,2.5,3]");
    if (type == typeid(std::vector<int>) || type == typeid(std::vector<unsigned int>))
        return QObject::tr("a list of whole numbers such as [1,2,3]");
    return QString();
}

// Which entries of the page the parameters refuse, and why: "'measure' takes a number,
// not 'abc'".
QString refusedEntries(QWidget *page)
{
    QStringList refused;
    if (!page)
        return QString();
    // The search goes through all nesting levels, so panels inside a set panel's layout are found
    // too.
    for (ParameterPanel *panel : page->findChildren<ParameterPanel *>()) {
        AbstractParameter *parameter = panel->getParameter();
        // Only panels that refuse their own entry are named. The text can therefore stay empty
        // although the set was refused, and applyEntries then prints the bare failure message.
        if (!parameter || panel->confirmParameter())
            continue;
        auto *edit = qobject_cast<QLineEdit *>(panel->getEditorWidget());
        const QString form = expectedForm(*parameter);
        QString text = QStringLiteral("'%1'").arg(parameter->getParameterName());
        if (!form.isEmpty())
            text += QObject::tr(" takes %1").arg(form);
        // With a known form the text reads "'count' takes a whole number, not 'x'"; without one it
        // reads "'count' does not take 'x'".
        if (edit)
            text += form.isEmpty() ? QObject::tr(" does not take '%1'").arg(edit->text())
                                   : QObject::tr(", not '%1'").arg(edit->text());
        else if (form.isEmpty())
            text += QObject::tr(" does not take the entry");
        refused << text;
    }
    return refused.join(QStringLiteral("; "));
}

} // namespace

int ParameterWindow::currentSetIndex() const
{
    const int page = mp_Pages->currentIndex();
    // QStackedWidget answers -1 when it has no pages, which ends up as -1 here too.
    return page >= 0 && page < static_cast<int>(m_SetIndices.size()) ? m_SetIndices[static_cast<size_t>(page)] : -1;
}

QString ParameterWindow::applyEntries()
{
    const int index = currentSetIndex();
    // With no set to show, the command's bare script name is the line to run; without a command
    // the line is empty and accept does nothing.
    if (!mp_Command || !mp_Sets || index < 0)
        return mp_Command ? mp_Command->getScriptName() : QString();
    ParameterSet &set = (*mp_Sets)[static_cast<size_t>(index)];
    if (!set.parametersConfirmed()) {
        // The usual words first, then which entry and why, so the user can mend it.
        const QString why = refusedEntries(mp_Pages->currentWidget());
        if (OutputConsole *console = Overseer::getInstance()->getOutputConsole())
            console->appendPlainText(why.isEmpty() ? tr("Parameter failure")
                                                   : tr("Parameter failure: %1").arg(why));
        return QString();
    }
    // The index counts within mp_Sets, so it means something to the command only when that is the
    // command's own vector. The selection has to precede buildScriptLine.
    if (mp_Sets == &mp_Command->getParameterSets())
        mp_Command->selectParameterSetByIndex(index);
    return mp_Command->buildScriptLine();
}

void ParameterWindow::accept()
{
    const QString line = applyEntries();
    // Returning without calling QDialog::accept keeps the window open, with the entries in place
    // for correction.
    if (line.isEmpty())
        return;
    runUserLine(line);
    QDialog::accept();
}

} // namespace main
} // namespace qel
