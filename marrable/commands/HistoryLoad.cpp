/*
 * Reads the savepoints stored in a project archive and passes them to HistoryHandler as they
 * arrive. An archive without the entry is normal and ends the command silently, while a damaged or
 * foreign entry is logged as a warning rather than thrown.
 */
#include "marrable/commands/HistoryLoad.h"

#include "kernel/util/Logger.h"
#include "kernel/util/io/VyrTarFile.h"
#include "marrable/HistoryHandler.h"
#include "marrable/SavepointEntry.h"

#include <QIODevice>

#include <memory>

namespace qel {
namespace commands {
namespace history {

using qel::history::SavepointEntry;

// The archive is borrowed and must live until execute has finished.
Load::Load(qel::io::VyrTarFile *archive)
    : Command(new qel::main::CommandDescriptor(QStringLiteral("Load the savepoint data into the project"),
                                               QStringLiteral("historyload"))),
      mp_Archive(archive)
{
}

Load::~Load() = default;

qel::main::Command *Load::clone() const
{
    QEL_LOG(qel::log::Misuse, "History", "cloning of this command is not allowed");
    return nullptr;
}

void Load::execute()
{
    if (!mp_Archive)
        return;
    std::unique_ptr<QIODevice> file(mp_Archive->getFile(SavepointEntry::EntryName));
    if (!file)
        return;
    // The archive may hand over a device that is already open, so it is opened just when needed.
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly))
        return;

    // The handler is not cleared here: loaded savepoints join those it already holds.
    qel::history::HistoryHandler *handler = qel::history::HistoryHandler::getInstance();
    // "Loading savepoints" only once the entry proved to be one.
    const SavepointEntry::ReadResult result = SavepointEntry::read(
        file.get(), [handler](qel::history::Savepoint *savepoint) { handler->addSavepoint(savepoint); },
        [this](int percent) { updateProcessed(percent); },
        [this] { updateText(QStringLiteral("Loading savepoints")); });

    switch (result) {
    // An empty entry lands here too, since its magic reads as 0.
    case SavepointEntry::ReadResult::InvalidMagic:
        QEL_LOG(qel::log::Warning, "History", "Invalid file magic!");
        break;
    case SavepointEntry::ReadResult::InvalidVersion:
        QEL_LOG(qel::log::Warning, "History", "Invalid file version!");
        break;
    case SavepointEntry::ReadResult::Truncated:
        // A damaged entry: what was whole is kept, the rest cannot be read.
        QEL_LOG(qel::log::Warning, "History", "The savepoint entry ends before its last savepoint.");
        break;
    // Also the result when records of a foreign version were passed over, which is not logged.
    case SavepointEntry::ReadResult::Ok:
        break;
    }
}

} // namespace history
} // namespace commands
} // namespace qel
