// Task-bar progress: values are kept without a backend and put on a new button again.

#include "vyr/updater/util/TaskBar.h"

#include <QtTest>

namespace {
// Writes each backend call as text into a list the test owns, so that both the values and their
// order can be compared.
struct Recorder : vyr::TaskBar::Backend
{
    QStringList *calls;
    explicit Recorder(QStringList *c) : calls(c) {}
    void setState(unsigned int state) override { calls->append(QString("state %1").arg(state)); }
    void setProgress(quint64 value, quint64 maximum) override { calls->append(QString("progress %1/%2").arg(value).arg(maximum)); }
};
} // namespace

class TestTaskBar : public QObject
{
    Q_OBJECT

private slots:
    void storedBeforeInitShownOnNewButton()
    {
        // Declared before bar and so destroyed after it, because the recorder keeps a pointer to
        // this list.
        QStringList calls;
        vyr::TaskBar bar;
        QCOMPARE(bar.maximum(), 100);
        bar.setState(vyr::TaskBar::Normal);
        bar.setProgress(40, 200);
        bar.init(new Recorder(&calls));
        // init alone shows nothing; the stored values wait for buttonCreated.
        QVERIFY(calls.isEmpty());
        bar.buttonCreated();
        QCOMPARE(calls, (QStringList{"state 2", "progress 40/200"}));
        bar.setProgress(50, 200);
        bar.buttonCreated();
        // mid(2) skips the two calls checked above. With a button present setProgress goes
        // straight through, and a second buttonCreated sends both values again.
        QCOMPARE(calls.mid(2), (QStringList{"progress 50/200", "state 2", "progress 50/200"}));
    }

    void withoutBackendOnlyStores()
    {
        vyr::TaskBar bar;
        bar.init(nullptr);
        bar.setState(vyr::TaskBar::Error);
        bar.setProgress(3, 9);
        bar.buttonCreated();
        QCOMPARE(bar.state(), 4u);
        QCOMPARE(bar.value(), 3);
    }
};

QTEST_GUILESS_MAIN(TestTaskBar)
#include "tst_taskbar.moc"
