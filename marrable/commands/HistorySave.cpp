#include "marrable/commands/HistorySave.h"

#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/HistoryHandler.h"
#include "marrable/SavepointEntry.h"

#include <QTemporaryFile>

namespace qel {
namespace commands {
namespace history {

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
    QTemporaryFile file;
    if (!file.open()) {
        QEL_LOG(qel::log::Warning, "History", "Couldn't open tempoary file");
        return;
    }
    qel::history::SavepointEntry::write(&file, mp_Handler->getSavepoints());
    file.flush();
    file.seek(0);
    mp_Archive->addFile(&file, qel::history::SavepointEntry::EntryName);
}

} // namespace history
} // namespace commands
} // namespace qel
