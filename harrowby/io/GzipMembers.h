#pragma once

#include "harrowby/HarrowbyExport.h"

#include <QIODevice>
#include <memory>

namespace qel {
namespace project {

/// Compresses what is written into a gzip stream made of independently compressed
/// members, one per block of input, so that several cores can compress at once. The
/// concatenation is a standard gzip file (RFC 1952 allows several members; gzip, zlib
/// and every tar read it). Each member announces its length in an extra header field,
/// which lets GzipMembersReader inflate the members in parallel as well. Write-only and sequential; the target device must be open
/// for writing and outlive this device. finish() writes the last member.
class HARROWBY_EXPORT GzipMembersWriter : public QIODevice
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultBlockSize = qint64(1) << 20;

    /// threads <= 0 takes the number of cores; 1 compresses on the writing thread.
    GzipMembersWriter(QIODevice *target, int level, int threads = 0, qint64 blockSize = DefaultBlockSize);
    ~GzipMembersWriter() override;

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    /// Compresses what is left and writes every pending member; false when the target
    /// refused data. Closes the device.
    bool finish();
    void close() override;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/// Reads a gzip stream of one or more members (the single-member files every gzip writes
/// and the multi-member files of GzipMembersWriter). Each member's CRC-32 and length are
/// checked; a truncated, corrupt or non-gzip stream, or anything but another member after
/// a member, is an error: read() returns -1 and errorString() says why. A stream whose
/// members announce their lengths (as GzipMembersWriter writes them) is inflated on every
/// core, a few members ahead of the reader; no member may hold more than 4 MiB then.
class HARROWBY_EXPORT GzipMembersReader : public QIODevice
{
    Q_OBJECT

public:
    /// The source must be open for reading (or openable) and outlive this device.
    explicit GzipMembersReader(QIODevice *source);
    ~GzipMembersReader() override;

    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    bool atEnd() const override;
    /// Starts again from the beginning of the source.
    bool reset() override;
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool restart();
    void fillPipeline();
    qint64 readParallel(char *data, qint64 maxSize);
    qint64 readOrThrow(char *data, qint64 maxSize);
    qint64 fail(const QString &message);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace project
} // namespace qel
