/*
 * Writes the handler's savepoints to a temporary file and then adds that file to the project
 * archive. The work runs as a callback of writeEntries, and each failed step throws with the
 * entry's name, where Load merely logs.
 */
#include "marrable/commands/HistorySave.h"

#include "kernel/util/Exception.h"
#include "kernel/util/Logger.h"
#include "kernel/util/io/EntryWriting.h"
#include "kernel/util/io/WholeWrite.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/HistoryHandler.h"
#include "marrable/SavepointEntry.h"

#include <QTemporaryFile>

namespace qel {
namespace commands {
namespace history {

// Neither pointer is owned; if either is null, execute does nothing.
Save::Save(qel::io::VyrTarFile *archive, qel::history::HistoryHandler *handler)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Save the savepoints"), QStringLiteral("historysave"))),
      mp_Archive(archive), mp_Handler(handler)
{
}

Save::~Save() = default;

qel::main::Command *Save::clone() const
{
    QEL_LOG(qel::log::Misuse, "History", "cloning of this command is not allowed");
    return nullptr;
}

void Save::execute()
{
    if (!mp_Archive || !mp_Handler)
        return;
    qel::io::writeEntries(mp_Archive, QStringLiteral("The savepoints"), [this] {
        // QTemporaryFile deletes its file on destruction, so the archive must have taken the bytes
        // by the time the callback ends.
        QTemporaryFile file;
        // flush comes before addFile so that buffered bytes reach the file, and a full disk shows
        // up here.
        if (!file.open() || !qel::history::SavepointEntry::write(&file, mp_Handler->getSavepoints()) || !file.flush())
            QEL_THROW(QStringLiteral("%1 %2").arg(qel::history::SavepointEntry::EntryName, qel::io::temporaryFileFailure(file)));
        if (!mp_Archive->addFile(&file, qel::history::SavepointEntry::EntryName))
            QEL_THROW(QStringLiteral("%1: %2").arg(qel::history::SavepointEntry::EntryName, mp_Archive->errorString()));
    });
}

} // namespace history
} // namespace commands
} // namespace qel
