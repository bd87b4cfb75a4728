// The registry of collision handler types: the chosen handler is chosen once, whichever
// threads ask for it first at the same time (a project load and a move's pass do).

#include "harrowby/ProjectSettings.h"
#include "kestovar/handler/CollisionTypes.h"
#include "kestovar/handler/bruteforce/BruteForceHandler.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using qel::collision::CollisionHandler;
using qel::collision::CollisionTypes;

class TestCollisionTypes : public QObject
{
    Q_OBJECT
private slots:
    void theFirstChoiceIsMadeOnceWhenThreadsAskAtOnce()
    {
        // A type slow to make, as the default handler is: every thread that asks while
        // the first is making it would make one of its own without the choice's lock.
        static std::atomic<int> made{0};
        const QString name = QStringLiteral("slowly made test handler");
        QVERIFY(CollisionTypes::getInstance()->registerCollisionHandler(name, [] {
            made.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return static_cast<CollisionHandler *>(new qel::collision::handler::bruteforce::BruteForceHandler());
        }));
        qel::project::ProjectSettings::getInstance()->setValue(QStringLiteral("settings/collisionhandler"), name);

        const int askers = 4;
        std::atomic<int> ready{0};
        std::atomic<int> done{0};
        std::vector<CollisionHandler *> chosen(askers, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < askers; ++i)
            threads.emplace_back([&, i] {
                ready.fetch_add(1);
                while (ready.load() < askers)
                    std::this_thread::yield();
                chosen[size_t(i)] = CollisionTypes::getInstance()->getChoosenHandler();
                done.fetch_add(1);
            });
        // The settings are read through the application thread: it answers meanwhile.
        while (done.load() < askers)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (std::thread &thread : threads)
            thread.join();

        QCOMPARE(made.load(), 1);
        QVERIFY(chosen[0]);
        for (CollisionHandler *handler : chosen)
            QCOMPARE(handler, chosen[0]);
    }
};

QTEST_GUILESS_MAIN(TestCollisionTypes)
#include "tst_collisiontypes.moc"
