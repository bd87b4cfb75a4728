// Script lines that move the same model on two command threads at once run one after
// another: no move is lost and none is reported refused when no listener refused it.
#include "tests/ostrel/commands/CommandTestSupport.h"

#include "ostrel/commands/ElementMoveLock.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace commandtest;
using qel::scene::SceneElement;

namespace {

constexpr int MovesPerThread = 200;

/// The reasons the lines refused, run one after another in this thread.
QStringList runLines(const QString &line, int count)
{
    QStringList failures;
    for (int i = 0; i < count; ++i) {
        const QString failure = runFailure(line);
        if (!failure.isEmpty())
            failures << failure;
    }
    return failures;
}

bool samePlacement(const SceneElement &a, const SceneElement &b)
{
    const SceneElement::Matrix &m = *a.getTransformMatrix();
    const SceneElement::Matrix &n = *b.getTransformMatrix();
    for (int i = 0; i < 16; ++i)
        if (std::fabs(m[i] - n[i]) > 1e-9)
            return false;
    return true;
}

} // namespace

class TstConcurrentMoves : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetScene(); }
    void cleanup() { resetScene(); }

    void twoThreadsMovingOneModelLoseNoMove_data()
    {
        // %1: the model's name.
        QTest::addColumn<QString>("line");
        QTest::newRow("translate by") << "translate(%1,1,0,0,0)";
        QTest::newRow("rotate by") << "rotate(%1,0,0,1,1,1,0)";
    }
    void twoThreadsMovingOneModelLoseNoMove()
    {
        QFETCH(QString, line);
        Handle moved = addElement("A");
        Handle reference = addElement("B");
        // Two command threads, each with its own lines for the same model.
        QStringList failures[2];
        std::thread first([&] { failures[0] = runLines(line.arg("A"), MovesPerThread); });
        std::thread second([&] { failures[1] = runLines(line.arg("A"), MovesPerThread); });
        first.join();
        second.join();
        QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0].join('\n')));
        QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1].join('\n')));

        // The same moves one after another on one thread.
        const QStringList alone = runLines(line.arg("B"), 2 * MovesPerThread);
        QVERIFY2(alone.isEmpty(), qPrintable(alone.join('\n')));
        QVERIFY(samePlacement(*reference, *moved));
    }

    void theApplicationThreadDoesNotWaitForAMove()
    {
        // A move line run on the application thread while a command thread moves the model
        // is refused at once with the reason, and runs once that move is done.
        Handle moved = addElement("A");
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool release = false;
        std::thread mover([&] {
            qel::commands::scene::ElementMoveLock lock(moved.get());
            std::unique_lock<std::mutex> guard(mutex);
            held = lock.granted();
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        });
        {
            std::unique_lock<std::mutex> guard(mutex);
            changed.wait(guard, [&] { return held; });
        }
        const QString refused = runFailure("translate(A,1,0,0,0)");
        {
            std::lock_guard<std::mutex> guard(mutex);
            release = true;
        }
        changed.notify_all();
        mover.join();
        QCOMPARE(refused, QStringLiteral("'A' is being moved by another command: 'translate' is refused; "
                                         "run it when that move is done"));
        QCOMPARE((*moved->getTransformMatrix())[12], 0.0);
        QVERIFY(!scene()->isTransformLocked());

        const QString after = runFailure("translate(A,1,0,0,0)");
        QVERIFY2(after.isEmpty(), qPrintable(after));
        QCOMPARE((*moved->getTransformMatrix())[12], 1.0);
    }
};

QTEST_MAIN(TstConcurrentMoves)
#include "tst_concurrentmoves.moc"
