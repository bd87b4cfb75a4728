/*
 * Carries a command from its arguments to its result. Arguments choose and fill one parameter set,
 * whose index is then what cloning, script lines and parameter readers go by. While it runs, text
 * and progress are stored first and then passed to the command processor, and a stop is just an
 * atomic flag that the run has to poll. A command can also run a script line as a child and wait
 * for its future. The window factory is shared by all commands and has its own mutex.
 */
#include "kernel/main/commands/Command.h"

#include "kernel/main/commands/CommandProcessor.h"
#include "kernel/main/commands/CommandRegistry.h"
#include "kernel/main/script/SimpleCommandInterpreter.h"
#include "kernel/util/Logger.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>

namespace qel {
namespace main {

namespace {

std::mutex &windowFactoryMutex()
{
    static std::mutex mutex;
    return mutex;
}

Command::GUIWindowFactory &windowFactory()
{
    static Command::GUIWindowFactory factory;
    return factory;
}

} // namespace

Command::Command(CommandDescriptor *descriptor, CommandGUIDescriptor *guiDescriptor)
    : mp_Descriptor(descriptor), m_Future(new Future())
{
    // A null descriptor is replaced by an empty one, so the command then has an empty script name.
    if (!mp_Descriptor)
        mp_Descriptor = new CommandDescriptor(QString(), QString());
    if (guiDescriptor)
        addCommandGUIDescriptor(guiDescriptor);
}

Command::~Command()
{
    // The descriptors are owned and point back to this command, so they go with it.
    for (CommandGUIDescriptor *descriptor : m_GUIDescriptors)
        delete descriptor;
    m_GUIDescriptors.clear();
    delete mp_Descriptor;
}

bool Command::setParameters(const std::vector<QString> &texts)
{
    std::vector<ScriptArgument> arguments;
    arguments.reserve(texts.size());
    for (const QString &text : texts)
        arguments.push_back(ScriptArgument{text, false});
    return setScriptArguments(arguments);
}

bool Command::setScriptArguments(const std::vector<ScriptArgument> &arguments)
{
    const int index = SimpleCommandInterpreter::chooseParameterSet(m_ParameterSets, arguments);
    if (index < 0) {
        // A command without parameter sets accepts an empty argument list and runs with nothing
        // selected; any argument given to it is refused.
        if (m_ParameterSets.empty() && arguments.empty()) {
            m_SelectedIndex = -1;
            return true;
        }
        return false;
    }
    // The index is stored before the fill, so a false from fill still leaves this set selected.
    m_SelectedIndex = index;
    return m_ParameterSets[static_cast<size_t>(index)].fill(arguments);
}

QWidget *Command::getGUIWindow(std::vector<ParameterSet> *parameterSets)
{
    GUIWindowFactory factory;
    {
        // The factory is copied under the lock and called outside it, so building a window does
        // not block other threads or a call to setGUIWindowFactory.
        std::lock_guard<std::mutex> lock(windowFactoryMutex());
        factory = windowFactory();
    }
    return factory ? factory(this, parameterSets) : nullptr;
}

QWidget *Command::getCommandWidget()
{
    return nullptr;
}

Command *Command::clone() const
{
    Command *copy = CommandRegistry::getInstance()->create(getScriptName());
    if (!copy)
        return nullptr;
    // The registered creator has built the copy's own sets, so values are paired by position and
    // both sizes are checked. With no selection the copy keeps what its creator gave it.
    if (m_SelectedIndex >= 0 && static_cast<size_t>(m_SelectedIndex) < copy->m_ParameterSets.size()) {
        const ParameterSet &from = m_ParameterSets[static_cast<size_t>(m_SelectedIndex)];
        ParameterSet &to = copy->m_ParameterSets[static_cast<size_t>(m_SelectedIndex)];
        for (size_t i = 0; i < from.size() && i < to.size(); ++i)
            to.getParameter(i)->copyValueFrom(*from.getParameter(i));
        copy->m_SelectedIndex = m_SelectedIndex;
    }
    return copy;
}

void Command::abort()
{
    m_Abort.store(true);
}

bool Command::runLineAndWait(const QString &line, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    QString reason;
    // The child is owned here and must outlive its run, which is why every return after a
    // successful start comes behind the wait loop.
    std::unique_ptr<Command> child(SimpleCommandInterpreter::interpret(line, &reason));
    if (!child)
        return fail(reason);
    const QString name = child->getScriptName();
    util::VyrPointer<Future> future = child->getFuture();
    future->setWait(true);
    if (!CommandProcessor::getInstance()->processCommand(child.get(), child->getExecutionMode()))
        return fail(QObject::tr("The command '%1' could not be started").arg(name));
    // From here the processor runs it; it is handed back once its end state is visible.
    bool passedOn = false;
    // On the application thread (a synchronous run) the child may need it meanwhile.
    QCoreApplication *application = QCoreApplication::instance();
    const bool serve = application && application->thread() == QThread::currentThread();
    // Waiting goes in short slices, 5 when events are served and 50 otherwise, so that events and
    // a stop of this command are looked at in between.
    while (!future->wait(serve ? 5 : 50)) {
        if (serve)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The stop is passed on once, and the loop goes on until the child has really ended,
        // because returning earlier would destroy a running command.
        if (isAborted() && !passedOn) {
            child->abort();
            passedOn = true;
        }
    }
    const uint32_t state = future->getState();
    // Failed is tested before Aborted, so a child with both bits set is reported as failed, with
    // its reason.
    if (state & Future::Failed) {
        reason = future->getFailureReason();
        // A line of this same command gives its reason bare: this command's own failure
        // line names the command already.
        if (!reason.isEmpty() && name == getScriptName())
            return fail(reason);
        return fail(reason.isEmpty() ? QObject::tr("The command '%1' failed").arg(name)
                                     : QObject::tr("The command '%1' failed: %2").arg(name, reason));
    }
    if (state & Future::Aborted)
        return fail(QObject::tr("The command '%1' was stopped").arg(name));
    return true;
}

void Command::addCommandGUIDescriptor(CommandGUIDescriptor *descriptor)
{
    if (!descriptor)
        return;
    // A descriptor added after the command was disabled takes over that state, so its action does
    // not appear enabled.
    descriptor->setCommand(this);
    if (m_Disabled.load())
        descriptor->enableQAction(false);
    m_GUIDescriptors.push_back(descriptor);
}

void Command::addParameterSet(const ParameterSet &set)
{
    m_ParameterSets.push_back(set);
}

ParameterSet *Command::getSelectedParameterSet()
{
    if (m_SelectedIndex < 0 || static_cast<size_t>(m_SelectedIndex) >= m_ParameterSets.size())
        return nullptr;
    return &m_ParameterSets[static_cast<size_t>(m_SelectedIndex)];
}

const ParameterSet *Command::getSelectedParameterSet() const
{
    // The cast lets both overloads share one range check; the other overload changes nothing.
    return const_cast<Command *>(this)->getSelectedParameterSet();
}

int Command::getSelectedParameterSetId() const
{
    const ParameterSet *set = getSelectedParameterSet();
    return set ? set->getParameterSetId() : -1;
}

bool Command::selectParameterSet(int id)
{
    for (size_t i = 0; i < m_ParameterSets.size(); ++i) {
        if (m_ParameterSets[i].getParameterSetId() == id) {
            m_SelectedIndex = static_cast<int>(i);
            return true;
        }
    }
    // An unknown id leaves the earlier selection in place.
    return false;
}

bool Command::selectParameterSetByIndex(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_ParameterSets.size())
        return false;
    m_SelectedIndex = index;
    return true;
}

void Command::updateText(const QString &text)
{
    {
        // The lock covers the stored text alone and is released before descriptors and the
        // processor are told, so code reached from there can call getText without a deadlock.
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_Text = text;
    }
    for (CommandGUIDescriptor *descriptor : m_GUIDescriptors)
        descriptor->setText(text);
    CommandProcessor::getInstance()->notifyText(this, text);
}

QString Command::getText() const
{
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return m_Text;
}

void Command::updateProcessed(int percent)
{
    // Values are clamped to -1..100: -7 becomes -1 and 140 becomes 100. The clamped value is
    // stored before the notification, so a listener that reads getProcessed does not see an older
    // one.
    if (percent < -1)
        percent = -1;
    if (percent > 100)
        percent = 100;
    m_Processed.store(percent);
    CommandProcessor::getInstance()->notifyProgress(this, percent);
}

void Command::disableCommand(bool disable)
{
    m_Disabled.store(disable);
    for (CommandGUIDescriptor *descriptor : m_GUIDescriptors)
        descriptor->enableQAction(!disable);
}

QString Command::buildScriptLine() const
{
    // Without a selected set the line is made from the script name and an empty argument list.
    const ParameterSet *set = getSelectedParameterSet();
    return ScriptLine::join(getScriptName(), set ? set->toScriptArguments() : QStringList());
}

void Command::setGUIWindowFactory(GUIWindowFactory factory)
{
    std::lock_guard<std::mutex> lock(windowFactoryMutex());
    // Uses the mutex under which getGUIWindow copies the factory; an empty factory makes that
    // method return null.
    windowFactory() = std::move(factory);
}

} // namespace main
} // namespace qel
