#include "logger/alarms/DeliveryQueue.h"

#include <algorithm>
#include <set>
#include <utility>

using std::chrono::milliseconds;

milliseconds RetryWait(const DeliveryPolicy &policy, int failures) {
    milliseconds wait = policy.firstRetry;
    for (int i = 1; i < failures && wait < policy.longestRetry; ++i)
        wait *= 2;
    return std::min(wait, policy.longestRetry);
}

DeliveryQueue::DeliveryQueue(AlarmChannel channel, ChannelSend send, const DeliveryPolicy &policy,
                             ProblemHandler onProblem)
    : channel_(channel), send_(std::move(send)), policy_(policy),
      onProblem_(std::move(onProblem)), thread_([this] { run(); }) {}

DeliveryQueue::~DeliveryQueue() {
    requestStop();
    join();
}

void DeliveryQueue::post(const AlarmNotification &n) {
    std::optional<Item> dropped;
    QString why = QStringLiteral("queue full");
    {
        std::lock_guard lock(mutex_);
        if (stop_ || finishing_) {
            dropped = Item{n, Clock::now(), Clock::now(), 0, false};
            why = QStringLiteral("stopped");
        } else {
            queue_.push_back({n, Clock::now(), Clock::now(), 0, false});
            dropped = trimmed();
        }
    }
    wake_.notify_all();
    if (dropped)
        report(DeliveryProblem::What::Dropped, dropped->notification, why, true);
}

std::size_t DeliveryQueue::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void DeliveryQueue::startFinishing() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
}

bool DeliveryQueue::finishedBy(Clock::time_point deadline) {
    Lock lock(mutex_);
    return wake_.wait_until(lock, deadline, [this] { return queue_.empty(); });
}

void DeliveryQueue::requestStop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopFlag_ = true;
    wake_.notify_all();
}

void DeliveryQueue::join() {
    if (thread_.joinable())
        thread_.join();
}

// Called locked: drops the oldest waiting one while the queue is over its bound.
std::optional<DeliveryQueue::Item> DeliveryQueue::trimmed() {
    const std::size_t waiting = queue_.size() - (busy_ ? 1 : 0);
    if (waiting <= std::max<std::size_t>(policy_.capacity, 1))
        return std::nullopt;
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (!it->inFlight) {
            Item oldest = *it;
            queue_.erase(it);
            return oldest;
        }
    return std::nullopt;
}

// Called locked: the first notification that is due and not behind an earlier one of its
// own alarm; else end(), with wakeAt the earliest moment one falls due.
DeliveryQueue::Queue::iterator DeliveryQueue::nextDue(Clock::time_point now,
                                                      Clock::time_point &wakeAt) {
    std::set<std::pair<int, AlarmKind>> held;
    wakeAt = Clock::time_point::max();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        const auto alarm = std::make_pair(it->notification.chamber, it->notification.kind);
        if (!held.insert(alarm).second)
            continue;
        if (finishing_ || it->due <= now)
            return it;
        wakeAt = std::min(wakeAt, it->due);
    }
    return queue_.end();
}

void DeliveryQueue::report(DeliveryProblem::What what, const AlarmNotification &n,
                           const QString &reason, bool gaveUp) {
    if (!onProblem_)
        return;
    DeliveryProblem problem;
    problem.what = what;
    problem.channel = channel_;
    problem.notification = n;
    problem.reason = reason;
    problem.gaveUp = gaveUp;
    onProblem_(problem);
}

void DeliveryQueue::run() {
    Lock lock(mutex_);
    while (!stop_) {
        Clock::time_point wakeAt;
        const auto it = nextDue(Clock::now(), wakeAt);
        if (it == queue_.end()) {
            waitUntil(lock, wakeAt);
            continue;
        }
        if (!attempt(lock, it))
            break; // cut off by the stop: reported with the rest below
    }
    dropTheRest(lock);
}

void DeliveryQueue::waitUntil(Lock &lock, Clock::time_point wakeAt) {
    if (wakeAt == Clock::time_point::max())
        wake_.wait(lock);
    else
        wake_.wait_until(lock, wakeAt);
}

// Called locked; unlocks for the attempt itself. False when the stop cut the attempt off.
bool DeliveryQueue::attempt(Lock &lock, Queue::iterator it) {
    it->inFlight = true;
    busy_ = true;
    const bool lastTry = finishing_;
    const AlarmNotification notification = it->notification;
    lock.unlock();
    const ChannelAttempt outcome = send_(notification, &stopFlag_);
    lock.lock();
    busy_ = false;
    it->inFlight = false;
    if (outcome.reason.isEmpty()) {
        queue_.erase(it);
        wake_.notify_all();
        return true;
    }
    if (stopFlag_)
        return false;
    settleFailure(lock, it, outcome, lastTry);
    return true;
}

// Called locked: the failed notification waits for its retry, or leaves the queue reported.
void DeliveryQueue::settleFailure(Lock &lock, Queue::iterator it, const ChannelAttempt &outcome,
                                  bool lastTry) {
    ++failures_;
    ++it->failures;
    const auto now = Clock::now();
    const milliseconds wait = RetryWait(policy_, it->failures);
    const bool gaveUp = !lastTry && (outcome.final || !policy_.retries ||
                                     now + wait - it->postedAt > policy_.giveUpAfter);
    Item item = *it;
    if (gaveUp || lastTry)
        queue_.erase(it);
    else
        it->due = now + wait;
    lock.unlock();
    report(DeliveryProblem::What::Failed, item.notification, outcome.reason, gaveUp);
    if (lastTry)
        report(DeliveryProblem::What::Dropped, item.notification, QStringLiteral("stopped"),
               true);
    lock.lock();
    wake_.notify_all();
}

// Whatever is left when the delivery stops is reported, never lost in silence.
void DeliveryQueue::dropTheRest(Lock &lock) {
    Queue left;
    left.swap(queue_);
    lock.unlock();
    for (const Item &item : left)
        report(DeliveryProblem::What::Dropped, item.notification, QStringLiteral("stopped"),
               true);
    lock.lock();
    wake_.notify_all();
}
