// The virtual screen the test command gives the tests (scripts/on-screen.sh) keeps every
// client that connects, however often the display is left empty in between: parallel
// tests open and close it all the time, and a test that cannot open it fails at once.
#include <QtTest>

#include <xcb/xcb.h>

#include <atomic>
#include <thread>
#include <vector>

class TestOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void everyConnectionIsAccepted();
};

// Several clients connect, ask for a round trip and leave, over and over: the display is
// often left without a client while another one is connecting, which is when a server that
// resets itself drops the newcomer.
void TestOnScreen::everyConnectionIsAccepted()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs the virtual screen of scripts/on-screen.sh");

    constexpr int clients = 4;
    constexpr int connectionsEach = 250;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&refused] {
            for (int i = 0; i < connectionsEach; ++i) {
                xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
                bool accepted = !xcb_connection_has_error(connection);
                if (accepted) {
                    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(
                        connection, xcb_get_input_focus(connection), nullptr);
                    accepted = reply != nullptr;
                    free(reply);
                }
                xcb_disconnect(connection);
                if (!accepted)
                    ++refused;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(refused.load(), 0);
}

QTEST_GUILESS_MAIN(TestOnScreen)
#include "tst_onscreen.moc"
