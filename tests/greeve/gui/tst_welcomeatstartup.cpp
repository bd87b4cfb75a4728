// The welcome window of the real program, started as a user starts it (no arguments) on
// an X screen without a window manager: there nothing raises a window but the program
// itself, and the X server stacks a window made later above one made earlier. The
// welcome window must end up above the main window, which the program shows after its
// modules (and so the welcome window) have started.

#include "launcher/QelProcess.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

/// A top-level window of the program as the X server has it.
struct XWindow
{
    xcb_window_t id = 0;
    QByteArray name;
    QByteArray type;
    bool viewable = false;
};

/// The program's windows among the root window's children, bottom to top, read over a
/// connection of our own (what a user sees). Empty when the display cannot be reached.
class ProgramWindows
{
public:
    ProgramWindows() : mp_Connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(mp_Connection))
            return;
        m_Root = xcb_setup_roots_iterator(xcb_get_setup(mp_Connection)).data->root;
        m_Pid = atom("_NET_WM_PID");
        m_Name = atom("_NET_WM_NAME");
        m_Type = atom("_NET_WM_WINDOW_TYPE");
        m_Utf8 = atom("UTF8_STRING");
    }
    ~ProgramWindows() { xcb_disconnect(mp_Connection); }

    bool isOpen() const { return m_Root != 0; }

    QVector<XWindow> of(qint64 pid)
    {
        QVector<XWindow> out;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(mp_Connection, xcb_query_tree(mp_Connection, m_Root), nullptr);
        if (!tree)
            return out;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const QByteArray owner = property(children[i], m_Pid, XCB_ATOM_CARDINAL);
            if (owner.size() != 4 || *reinterpret_cast<const quint32 *>(owner.constData()) != quint32(pid))
                continue;
            XWindow window;
            window.id = children[i];
            window.name = property(children[i], m_Name, m_Utf8);
            const QByteArray type = property(children[i], m_Type, XCB_ATOM_ATOM);
            if (type.size() >= 4)
                window.type = atomName(*reinterpret_cast<const xcb_atom_t *>(type.constData()));
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                mp_Connection, xcb_get_window_attributes(mp_Connection, children[i]), nullptr);
            window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            out << window;
        }
        free(tree);
        return out;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(mp_Connection, xcb_intern_atom(mp_Connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t out = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return out;
    }

    QByteArray atomName(xcb_atom_t value)
    {
        xcb_get_atom_name_reply_t *reply =
            xcb_get_atom_name_reply(mp_Connection, xcb_get_atom_name(mp_Connection, value), nullptr);
        QByteArray out;
        if (reply)
            out = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        free(reply);
        return out;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            mp_Connection, xcb_get_property(mp_Connection, 0, window, name, type, 0, 1024), nullptr);
        QByteArray out;
        if (reply)
            out = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
        return out;
    }

    xcb_connection_t *mp_Connection;
    xcb_window_t m_Root = 0;
    xcb_atom_t m_Pid = XCB_ATOM_NONE;
    xcb_atom_t m_Name = XCB_ATOM_NONE;
    xcb_atom_t m_Type = XCB_ATOM_NONE;
    xcb_atom_t m_Utf8 = XCB_ATOM_NONE;
};

const QByteArray WelcomeTitle = "Welcome to QEL";
const QByteArray MainTitle = "Mavroscope";
const QByteArray NormalType = "_NET_WM_WINDOW_TYPE_NORMAL";

int indexOf(const QVector<XWindow> &windows, const QByteArray &name)
{
    for (int i = 0; i < windows.size(); ++i)
        if (windows.at(i).viewable && windows.at(i).name == name && windows.at(i).type == NormalType)
            return i;
    return -1;
}

/// The stacking of the program's two windows, for the failure message.
QString describe(const QVector<XWindow> &windows)
{
    QStringList out;
    for (const XWindow &window : windows)
        out << QStringLiteral("0x%1 \"%2\" %3%4")
                   .arg(window.id, 0, 16)
                   .arg(QString::fromUtf8(window.name), QString::fromUtf8(window.type))
                   .arg(window.viewable ? "" : " (not viewable)");
    return QStringLiteral("bottom to top: ") + out.join(QStringLiteral(", "));
}

} // namespace

class TestWelcomeAtStartup : public QObject
{
    Q_OBJECT
private slots:
    void welcomeWindowAboveTheMainWindowWithoutAWindowManager();
};

void TestWelcomeAtStartup::welcomeWindowAboveTheMainWindowWithoutAWindowManager()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    if (!QFile::exists(qelProgram()))
        QSKIP("the program qel is not built");
    ProgramWindows x;
    QVERIFY(x.isOpen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A fresh user's settings, but no update check over the network at start-up.
    QProcess program;
    QVERIFY(startQelOnScreen(&program, QStringList(), folder.path(), "[settings]\nupdatecheck=false\n"));
    const qint64 pid = program.processId();
    const auto end = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });

    // Start-up under a loaded machine: a guard against a program that never shows both.
    QTRY_VERIFY_WITH_TIMEOUT(indexOf(x.of(pid), WelcomeTitle) >= 0 && indexOf(x.of(pid), MainTitle) >= 0, 120000);
    QVector<XWindow> windows;
    const auto welcomeOnTop = [&] {
        windows = x.of(pid);
        const int welcome = indexOf(windows, WelcomeTitle);
        const int main = indexOf(windows, MainTitle);
        return welcome >= 0 && main >= 0 && welcome > main;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(welcomeOnTop(), qPrintable(describe(windows)), 10000);
    // And it stays there once the program has settled (no later window covers it).
    QTest::qWait(1500);
    QVERIFY2(welcomeOnTop(), qPrintable(describe(windows)));
}

QTEST_MAIN(TestWelcomeAtStartup)
#include "tst_welcomeatstartup.moc"
