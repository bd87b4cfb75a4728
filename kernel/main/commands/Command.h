#pragma once

#include "kernel/KernelExport.h"

#include "kernel/main/commands/CommandDescriptor.h"
#include "kernel/main/commands/CommandGUIDescriptor.h"
#include "kernel/main/commands/Future.h"
#include "kernel/main/parameters/ParameterSet.h"
#include "kernel/main/script/ScriptLine.h"
#include "kernel/util/VyrPointer.h"

#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

class QWidget;

namespace qel {
namespace main {

/// A user action: script name and description, typed parameters in parameter sets, GUI
/// descriptors that place it in menus and tool bars, and an execute that the command
/// processor runs in the thread its execution mode names.
///
/// Execution modes (CommandExecution values, handed to CommandProcessor::processCommand):
///   0 InApplicationThread  runs on the application (GUI) thread: at once when the caller
///                          is that thread, otherwise posted there (the call returns at once)
///   1 InCommandThread      runs in a framework command thread; the call returns at once
///   2 Synchronous          runs in the calling thread; the call returns after the run,
///                          whatever pool the script name is bound to
///   3 InOwnThread          runs in a thread of its own; the call returns at once
///   4 InThreadPool         runs in the named pool bound to the script name
///                          (CommandProcessor::registerCommandForPool); without a binding
///                          it runs like mode 1
/// Command threads are never shared with a waiting command: a command that waits for
/// another one it started never keeps that one from running.
class KERNEL_EXPORT Command
{
public:
    enum CommandExecution {
        InApplicationThread = 0,
        InCommandThread = 1,
        Synchronous = 2,
        InOwnThread = 3,
        InThreadPool = 4
    };

    /// Builds the parameter window of a command (installed by the main window).
    using GUIWindowFactory = std::function<QWidget *(Command *, std::vector<ParameterSet> *)>;

    /// Takes both descriptors over; the GUI descriptor may be null.
    Command(CommandDescriptor *descriptor, CommandGUIDescriptor *guiDescriptor = nullptr);
    virtual ~Command();

    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    /// Chooses the parameter set that takes the texts (by count, then by which set's
    /// converters accept them), fills it and selects it. False when no set fits.
    virtual bool setParameters(const std::vector<QString> &texts);
    /// The window that asks the user for the parameters of the given sets; null when the
    /// framework has no window factory.
    virtual QWidget *getGUIWindow(std::vector<ParameterSet> *parameterSets);
    /// A widget that shows the running command (progress, stop); null by default.
    virtual QWidget *getCommandWidget();
    /// A new instance of the same command made by its registered creator, carrying the
    /// selected parameter set and its values. Null when the command is not registered.
    virtual Command *clone() const;
    /// Asks the command to stop; execute polls isAborted().
    virtual void abort();
    virtual void execute() = 0;

    /// Parameters from a parsed script line: quoted arguments are plain texts and are
    /// never taken as lists.
    bool setScriptArguments(const std::vector<ScriptArgument> &arguments);

    const CommandDescriptor *getCommandDescriptor() const { return mp_Descriptor; }
    QString getScriptName() const { return mp_Descriptor ? mp_Descriptor->getScriptName() : QString(); }
    QString getDescription() const { return mp_Descriptor ? mp_Descriptor->getDescription() : QString(); }

    /// The GUI descriptors; the first is the one given to the constructor. Owned.
    std::list<CommandGUIDescriptor *> &getCommandGUIDescriptors() { return m_GUIDescriptors; }
    const std::list<CommandGUIDescriptor *> &getCommandGUIDescriptors() const { return m_GUIDescriptors; }
    /// Appends a further descriptor and takes it over.
    void addCommandGUIDescriptor(CommandGUIDescriptor *descriptor);

    std::vector<ParameterSet> &getParameterSets() { return m_ParameterSets; }
    const std::vector<ParameterSet> &getParameterSets() const { return m_ParameterSets; }
    /// Appends a copy of the set (its parameters are copied).
    void addParameterSet(const ParameterSet &set);

    /// The set chosen for the current run, null when none.
    ParameterSet *getSelectedParameterSet();
    const ParameterSet *getSelectedParameterSet() const;
    /// The id of the selected set, -1 when none.
    int getSelectedParameterSetId() const;
    /// Selects the first set with that id; false when there is none.
    bool selectParameterSet(int id);
    bool selectParameterSetByIndex(int index);

    /// Status text of a running command; also becomes the caption of the command's
    /// existing actions.
    void updateText(const QString &text);
    QString getText() const;
    /// Progress in percent; -1 means busy without a measure.
    void updateProcessed(int percent);
    int getProcessed() const { return m_Processed.load(); }

    /// Disables (true) or enables (false) the command and its actions.
    void disableCommand(bool disable);
    bool isDisabled() const { return m_Disabled.load(); }

    util::VyrPointer<Future> getFuture() const { return m_Future; }

    int getExecutionMode() const { return m_CommandExecution; }
    void setExecutionMode(int mode) { m_CommandExecution = mode; }

    bool isAborted() const { return m_Abort.load(); }
    bool isAbortable() const { return m_Abortable; }

    /// The script line that runs this command with its selected set's current values.
    QString buildScriptLine() const;

    static void setGUIWindowFactory(GUIWindowFactory factory);

protected:
    /// Runs a script line as part of this command's run and waits until it has ended (on
    /// the application thread serving its events meanwhile): a stop of this command is
    /// passed on to it. True when it finished; false with the reason when it
    /// could not be read or started, failed or was stopped.
    bool runLineAndWait(const QString &line, QString *error = nullptr);

    /// Whether the user may stop the command while it runs.
    bool m_Abortable = false;
    /// Execution mode (see the class comment); commands set it in their constructor.
    int m_CommandExecution = InCommandThread;
    /// Set by abort().
    std::atomic<bool> m_Abort{false};

private:
    CommandDescriptor *mp_Descriptor;
    std::list<CommandGUIDescriptor *> m_GUIDescriptors;
    std::vector<ParameterSet> m_ParameterSets;
    int m_SelectedIndex = -1;
    util::VyrPointer<Future> m_Future;
    mutable std::mutex m_TextMutex;
    QString m_Text;
    std::atomic<int> m_Processed{0};
    std::atomic<bool> m_Disabled{false};
};

} // namespace main
} // namespace qel
