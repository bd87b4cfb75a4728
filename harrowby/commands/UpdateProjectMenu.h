#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"
#include "kernel/util/VyrObserver.h"

#include <QObject>
#include <QStringList>

#include <mutex>

class QSignalMapper;

namespace qel {
namespace main {
class Event;
}
namespace commands {
namespace project {

/// "updateprojectmenu": the list of the last projects loaded or saved (most recent first,
/// at most 8, kept in the application settings under "lastProject/0", "lastProject/1", ...)
/// shown as the last block of the "Project" menu, where each entry loads its project.
/// The block is rebuilt whenever the framework rebuilds its menus.
class HARROWBY_EXPORT UpdateProjectMenu : public QObject, public qel::main::Command, public qel::util::VyrObserver
{
    Q_OBJECT

public:
    static const QString CommandName;
    static bool m_Registered;
    static constexpr int MaximumEntries = 8;

    UpdateProjectMenu();
    ~UpdateProjectMenu() override;

    qel::main::Command *clone() const override;
    void execute() override;
    void update(qel::util::VyrObservedClass *observed, void *data) override;

    /// The list as it is now. Any thread.
    QStringList recentProjects() const;
    /// Puts a loaded or saved project at the front and stores the list, by its absolute
    /// canonical name (a relative one against the current folder): one entry per file.
    /// Any thread (a project is saved or loaded on a command thread while the menu is built).
    void remember(const QString &fileName);

    /// The list stored in the settings: readable files only, by their canonical names,
    /// without duplicates; relative names are left out.
    static QStringList readList();
    /// Stores the list and removes the keys of entries beyond it.
    static void writeList(const QStringList &list);

    static qel::main::Command *create();

public slots:
    void loadProject(const QString &fileName);

private:
    void projectLoadedOrSaved(qel::main::Event *event);

    /// Guards m_Recent, which the saving or loading thread changes.
    mutable std::mutex m_RecentMutex;
    QStringList m_Recent;
    QSignalMapper *mp_Mapper;
};

} // namespace project
} // namespace commands
} // namespace qel
