#pragma once

#include "dunmire/DunmireExport.h"

#include "kernel/main/commands/Command.h"

#include <QString>
#include <list>

class QXmlStreamReader;

namespace qel {
namespace io {
class VyrTarFile;
}
namespace scene {
class SceneElement;
}
namespace indentation {
class GridJob;
}
namespace commands {
namespace indentation {

/// "indentationload": reads the jobs of "indentation/data.xml" (version 0.2: one entry per
/// job; 0.1: the jobs inline) and, at its end, replaces the manager's jobs by them in one
/// call. Element names are resolved below the root of the loaded scene tree.
///
/// Every document is checked before use: a job that cannot be read, a missing or repeated
/// reference and a job entry of another version are skipped with a warning, the jobs read
/// stay; an index of an unknown version leaves the manager's jobs untouched. Nothing half
/// read reaches the manager. Built by the manager only, for "PROJECT_LOADING".
class DUNMIRE_EXPORT Load : public qel::main::Command
{
public:
    static const char *const CommandName; ///< "indentationload"
    static const QString IndexEntry;       ///< "indentation/data.xml"
    static const QString EntryFolder;      ///< "indentation/"

    Load(qel::io::VyrTarFile *archive, const qel::scene::SceneElement *root);
    ~Load() override;

    qel::main::Command *clone() const override;
    void execute() override;

    using JobList = std::list<qel::indentation::GridJob *>;
    /// The jobs of a version 0.1 index (inline), read from the reader's position on.
    JobList readJobs_v01(QXmlStreamReader *reader);
    /// The jobs of a version 0.2 index; the reader stands on "indentationdata".
    JobList readJobs_v02(QXmlStreamReader *reader);

private:
    /// A job read from the reader standing on "job"; null (logged) when it cannot be used.
    qel::indentation::GridJob *readJob(QXmlStreamReader *reader, const QString &source);

    qel::io::VyrTarFile *mp_Archive;
    const qel::scene::SceneElement *mp_Root;
    /// Set when anything of the project's jobs was skipped.
    bool m_Incomplete = false;
};

} // namespace indentation
} // namespace commands
} // namespace qel
