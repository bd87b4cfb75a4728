#pragma once

#include <QString>

namespace tolvern {

/// The file operations of the installation, one seam so tests can make a single step
/// fail (the tests may run as root, who passes every permission check).
class FileOperations
{
public:
    virtual ~FileOperations() = default;
    virtual bool exists(const QString &path);
    virtual bool remove(const QString &path);
    virtual bool rename(const QString &from, const QString &to);
    virtual bool makePath(const QString &folder);
    /// Copies source to a target that does not exist yet and gives it the mode bits.
    virtual bool copy(const QString &source, const QString &target, unsigned int mode);
    /// The mode bits of an existing file (07777 part), -1 when it cannot be read.
    virtual int mode(const QString &path);
};

} // namespace tolvern
