#pragma once

#include "kernel/KernelExport.h"

#include <QIODevice>
#include <QString>
#include <memory>

namespace qel {
namespace io {

/// A gzip-compressed stream as a sequential QIODevice: what is written is compressed into
/// the target, what is read is decompressed from it. The target is a file given by name
/// or any other device (for example a QBuffer for archives kept in memory).
///
/// Writing to a named file goes through a QSaveFile: the file on disk is replaced only when
/// finish() (or close()) completes the stream without error, so a failed or cancelled save
/// never destroys the previous file. Reading reports a truncated, corrupt or non-gzip stream
/// as an error (read() returns -1 and errorString() says why); it never hands out data that
/// fails the gzip check as if it were complete.
class KERNEL_EXPORT VyrGZFile : public QIODevice
{
    Q_OBJECT

public:
    explicit VyrGZFile(const QString &fileName, QObject *parent = nullptr);
    /// Compresses into or decompresses from another device, which must outlive this one.
    /// The device is opened and closed by this object when it is not open already.
    explicit VyrGZFile(QIODevice *target, QObject *parent = nullptr);
    ~VyrGZFile() override;

    QString fileName() const;

    /// Compression level 0 (stored) to 9 (smallest); values outside are clamped. Takes effect
    /// at the next open for writing. Default 9.
    void setCompressionLevel(int level);
    int compressionLevel() const;

    /// ReadOnly or WriteOnly (Truncate and Unbuffered are accepted and implied); a gzip
    /// stream cannot be read and written at once.
    bool open(OpenMode mode) override;
    /// Finishes the stream (for writing: the gzip trailer, then the file replaces the old
    /// one) and closes. Errors are kept for hasError()/errorString().
    void close() override;
    /// close() that tells whether everything written reached the target intact.
    bool finish();
    /// Drops what was written: the target file is left as it was. Only for write mode.
    void cancel();

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    /// For reading: restarts decompression from the beginning of the target.
    bool reset() override;

    bool hasError() const;

    /// Implementation detail, public only for the stream callbacks.
    struct Private;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    std::unique_ptr<Private> d;

    bool startReading();
    bool startWriting();
    void fail(const QString &message);
    void releaseStream();
};

} // namespace io
} // namespace qel
