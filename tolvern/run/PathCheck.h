#pragma once

#include <QString>

namespace tolvern {

/// Whether a path from the server may name a file below a folder of ours. Server paths are
/// outside input: a path is accepted only when it is relative, uses "/" only, has no empty,
/// "." or ".." segment and no drive letter, and every part of it that exists resolves
/// (symbolic links included) inside the folder.
class PathCheck
{
public:
    /// The shape alone: relative, "/"-separated, no "", "." or ".." segment, no "\", no ":".
    static bool isSafeRelative(const QString &path);
    /// The shape, and every existing prefix of folder/path resolves inside the folder.
    static bool isInside(const QString &folder, const QString &path);

    /// Why isSafeRelative refuses the path, in words for the log; empty when it does not.
    static QString shapeRefusal(const QString &path);
    /// Why isInside refuses the path; empty when it does not.
    static QString insideRefusal(const QString &folder, const QString &path);
};

} // namespace tolvern
