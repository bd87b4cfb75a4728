// vyrCrash --dir=<crash folder> --name=<program name>
//
// Started by the crash handler after a crash. It accepts only a crash folder the handler
// makes (a braced GUID, not a symbolic link, holding "<name>.crashlog"), shows the
// program, the folder and the exception section (a dialog with a screen; standard error
// without one, where it also leaves "<name>.receipt" with its arguments in the folder)
// and sends nothing anywhere. Exit status 0, or 1 for arguments it refuses.

#include "vyr/crash/ReportFolder.h"
#include "vyr/crashreporter/gui/CrashReportDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

bool hasScreen()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

bool writeReceipt(const QString &path, const QByteArray &text)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    const char *data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    ::close(fd);
    return left == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Started by a dying program: its standard streams may lead nowhere any more.
    std::signal(SIGPIPE, SIG_IGN);
    QByteArray dirArgument, nameArgument;
    QString folderPath, programName;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--dir=")) {
            dirArgument = argument;
            folderPath = QFile::decodeName(argument.mid(6));
        } else if (argument.startsWith("--name=")) {
            nameArgument = argument;
            programName = QFile::decodeName(argument.mid(7));
        }
    }

    const bool screen = hasScreen();
    std::unique_ptr<QCoreApplication> application(screen ? new QApplication(argc, argv)
                                                         : new QCoreApplication(argc, argv));
    vyr::crash::ReportFolder folder;
    QString error;
    if (!folder.open(folderPath, programName, &error)) {
        std::fprintf(stderr, "vyrCrash: %s\n", qPrintable(error));
        return 1;
    }
    const QString section = folder.exceptionSection();
    if (!screen) {
        // The receipt first: standard error may be a pipe whose reader is gone with the
        // crashed program.
        const QString receipt = folder.folder() + QLatin1Char('/') + folder.name() + QStringLiteral(".receipt");
        const bool written = writeReceipt(receipt, dirArgument + '\n' + nameArgument + '\n');
        std::fprintf(stderr, "%s crashed. The crash report is in %s\n\n%s\n", qPrintable(folder.name()),
                     qPrintable(folder.folder()), qPrintable(section));
        if (!written)
            std::fprintf(stderr, "vyrCrash: could not write %s\n", qPrintable(receipt));
        return 0;
    }
    vyr::crashreporter::CrashReportDialog dialog(folder.name(), folder.folder(), section);
    dialog.exec();
    return 0;
}
