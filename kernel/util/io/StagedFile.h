#pragma once

#include "kernel/KernelExport.h"

#include <QIODevice>
#include <QString>

#include <memory>

class QSaveFile;

namespace qel {
namespace io {

/// A file the program writes for the user (an export, a grabbed image): written beside
/// its target under a temporary name and moved over the target by commit() only when every
/// write, the flush and the close succeeded. A failed, cancelled or abandoned write (the
/// object destroyed without commit) leaves a file already at the target byte for byte.
///
/// Every write is whole or fails (see writeAll), so writers that ignore short writes
/// (QTextStream, image handlers) cannot leave a silently shortened file; errorString()
/// names the system's reason ("File too large", "No space left on device"). Owned and
/// used by one thread at a time.
class KERNEL_EXPORT StagedFile : public QIODevice
{
    Q_OBJECT

public:
    explicit StagedFile(const QString &target, QObject *parent = nullptr);
    ~StagedFile() override; ///< drops the temporary file unless commit() succeeded

    /// Opens the temporary file beside the target for writing (WriteOnly, with Text where
    /// given); false with errorString() when the folder takes no file.
    bool open(OpenMode mode) override;
    /// Ends the file and moves it over the target; false (errorString(): the reason) when
    /// any write failed or the file could not be completed or moved. Closes the device.
    bool commit();
    /// Drops what was written; the target stays as it was.
    void cancelWriting();
    /// Marks the content as failed for a reason the writer found (a painter that could not
    /// end): commit() then fails with it. The first reason counts.
    void fail(const QString &reason);
    /// The reason a write (or fail()) gave; empty while every write succeeded.
    QString failure() const { return m_Failure; }

    QString target() const { return m_Target; }
    /// Writers that go back (an image format's header) may seek within what was written.
    bool seek(qint64 pos) override;
    qint64 size() const override;
    void close() override; ///< the same as cancelWriting(): only commit() keeps the file

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    QString m_Target;
    std::unique_ptr<QSaveFile> mp_File;
    QString m_Failure;
};

} // namespace io
} // namespace qel
