#pragma once

#include "harrowby/HarrowbyExport.h"
#include "kernel/main/commands/Command.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

namespace qel {
namespace commands {
namespace project {

/// "sendproject": sends a project file to an instance that listens with "receiveproject".
///
/// Messages: "Project v0.1" (no payload), "Filesize" (8 bytes, signed 64-bit
/// little-endian), "File" (the file's bytes); then the connection is closed. Projects of
/// 4 GiB and more cannot be announced and are refused. Blocks its thread; stops between
/// two chunks of the file when aborted.
class HARROWBY_EXPORT SendProject : public QObject, public qel::main::Command
{
    Q_OBJECT

public:
    static const QString CommandName;
    static bool m_Registered;

    SendProject();

    void execute() override;

    /// One complete send of the file; true on success.
    bool transferProject(const QHostAddress &address, quint16 port, const QString &fileName);

    /// Saves the current project into a new temporary file and returns its path (the
    /// caller owns the file); empty when the project could not be saved.
    static QString saveTempProject(bool includeAdditionalData);

    static qel::main::Command *create();

public slots:
    void progress(int percent);
};

} // namespace project
} // namespace commands
} // namespace qel
