// The application object's end: the message handler that was there before comes back, and
// texts logged afterwards reach no sink of the gone object.

#include "vyr/updater/gui/Application.h"
#include "vyr/updater/log/AbstractLogHandler.h"
#include "vyr/updater/log/Log.h"

#include <QtTest>

namespace {
QStringList s_Seen;
void earlierHandler(QtMsgType, const QMessageLogContext &, const QString &text)
{
    s_Seen.append(text);
}

struct CountingSink : vyr::log::AbstractLogHandler
{
    int *count;
    explicit CountingSink(int *c) : count(c) {}
    void log(const QString &, unsigned int) override { ++*count; }
};
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(&earlierHandler);
    int count = 0;
    {
        vyr::Application app(argc, argv);
        app.setLogHandler(new CountingSink(&count));
        vyr::log::message("while it lives");
        if (count != 1) {
            std::fprintf(stderr, "FAIL: the sink saw %d texts\n", count);
            return 1;
        }
    }
    vyr::log::message("after the end"); // no sink any more: must not crash or count
    qWarning("to the earlier handler");
    if (count != 1 || s_Seen.isEmpty() || s_Seen.last() != QLatin1String("to the earlier handler")) {
        std::fprintf(stderr, "FAIL: count %d, earlier handler saw %d texts\n", count, int(s_Seen.size()));
        return 1;
    }
    std::fprintf(stdout, "PASS\n");
    return 0;
}
