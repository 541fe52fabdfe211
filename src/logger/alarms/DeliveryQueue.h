#pragma once
// One channel's bounded queue of notifications and the thread that works through it, with
// back-off between a failed attempt and the next. The channel itself is only a ChannelSend:
// the queue neither knows nor cares how a notification goes out.
// A notification waiting for its retry holds back only the later ones of the same alarm (a
// peer never gets a clear before its raise); the others go ahead.
#include "logger/alarms/AlarmChannel.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

struct DeliveryProblem {
    enum class What {
        Failed,  // an attempt failed: reason; gaveUp when no attempt follows
        Dropped, // not delivered and no longer tried: reason "queue full" (the oldest
                 // waiting notification) or "stopped" (the delivery stopped first)
    };
    What what = What::Failed;
    AlarmChannel channel = AlarmChannel::Command;
    AlarmNotification notification;
    QString reason; // the failure, or "queue full", or "stopped"
    bool gaveUp = false;
};

struct DeliveryPolicy {
    std::chrono::milliseconds firstRetry{10000};    // then doubled after each failure...
    std::chrono::milliseconds longestRetry{120000}; // ...up to this
    std::chrono::milliseconds giveUpAfter{600000};  // since the notification was posted
    bool retries = true;                            // false: one attempt, whatever its outcome
    std::size_t capacity = 100;                     // waiting notifications, at least 1
};

// The wait before the next attempt, after `failures` failed ones (1 or more).
std::chrono::milliseconds RetryWait(const DeliveryPolicy &policy, int failures);

class DeliveryQueue {
public:
    // Called for every failed attempt and every drop: from the queue's thread, or for a drop
    // from post()'s caller.
    using ProblemHandler = std::function<void(const DeliveryProblem &)>;

    // Starts the thread at once.
    DeliveryQueue(AlarmChannel channel, ChannelSend send, const DeliveryPolicy &policy,
                  ProblemHandler onProblem);
    // requestStop(), and waits for the thread.
    ~DeliveryQueue();
    DeliveryQueue(const DeliveryQueue &) = delete;
    DeliveryQueue &operator=(const DeliveryQueue &) = delete;

    AlarmChannel channel() const { return channel_; }
    // Queues without waiting; over capacity, the oldest waiting notification is dropped.
    void post(const AlarmNotification &n);
    unsigned long long failures() const { return failures_; }
    std::size_t pending() const; // waiting or in flight

    // Every waiting notification falls due now and gets one more try, its last.
    void startFinishing();
    // Whether the queue ran empty before the deadline.
    bool finishedBy(std::chrono::steady_clock::time_point deadline);
    // Aborts the attempt in flight; what is left is reported Dropped, "stopped".
    void requestStop();
    void join();

private:
    using Clock = std::chrono::steady_clock;
    using Lock = std::unique_lock<std::mutex>;
    struct Item {
        AlarmNotification notification;
        Clock::time_point postedAt;
        Clock::time_point due;
        int failures;
        bool inFlight;
    };
    using Queue = std::list<Item>; // in the order posted; the one in flight stays in place

    std::optional<Item> trimmed();
    Queue::iterator nextDue(Clock::time_point now, Clock::time_point &wakeAt);
    void report(DeliveryProblem::What what, const AlarmNotification &n, const QString &reason,
                bool gaveUp);
    void run();
    void waitUntil(Lock &lock, Clock::time_point wakeAt);
    bool attempt(Lock &lock, Queue::iterator it);
    void settleFailure(Lock &lock, Queue::iterator it, const ChannelAttempt &outcome,
                       bool lastTry);
    void dropTheRest(Lock &lock);

    const AlarmChannel channel_;
    const ChannelSend send_;
    const DeliveryPolicy policy_;
    const ProblemHandler onProblem_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Queue queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool finishing_ = false;
    std::atomic<bool> stopFlag_{false};
    std::atomic<unsigned long long> failures_{0};
    std::thread thread_; // last: started once everything above is in place
};
