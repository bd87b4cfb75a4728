#pragma once

#include <QProcessEnvironment>

namespace testsupport {

/// The environment of a system tool a test starts (tar, gzip): the test's own without
/// LD_PRELOAD. The ThreadSanitizer build preloads its annotations of Qt into every test,
/// and a tool built without the sanitizer cannot load them (it crashes at its start).
inline QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    return environment;
}

} // namespace testsupport
