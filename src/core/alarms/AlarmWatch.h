#pragma once
// One rule watching one chamber: the raise, clear and repeat every rule family shares. The
// family decides when its condition holds or has passed; the watch sends the notification,
// keeps whether the alarm is active, and sends the raise again while it stays so.
#include "core/alarms/AlarmEvents.h"
#include "core/alarms/AlarmRule.h"

#include <functional>
#include <vector>

class AlarmWatch {
public:
    AlarmWatch(const AlarmRule &rule, int chamber);

    const AlarmRule &rule() const { return rule_; }
    int chamber() const { return chamber_; }
    bool active() const { return active_; }

    // A notification of this rule and chamber, its state and figures still to fill.
    AlarmNotification notification(const QDateTime &wallTime) const;

    void raise(AlarmNotification n, AlarmClock::time_point at, std::vector<AlarmNotification> &out);
    void clear(AlarmNotification n, AlarmClock::time_point at, std::vector<AlarmNotification> &out);
    // A notice neither raises nor clears, and is never repeated.
    void notice(AlarmNotification n, AlarmClock::time_point at,
                std::vector<AlarmNotification> &out);

    // While active: the temperatures of the latest reading, for the next repeat to show.
    void keepLatestFigures(const AlarmNotification &latest);

    // While active, once the rule's repeat interval has passed since the last send: the raise
    // again, its figures brought up to date by `update` when the family has any to add.
    using Update = std::function<void(AlarmNotification &)>;
    void repeatIfDue(AlarmClock::time_point now, const QDateTime &wallTime,
                     std::vector<AlarmNotification> &out, const Update &update = {});

private:
    void send(AlarmNotification n, AlarmState state, AlarmClock::time_point at,
              std::vector<AlarmNotification> &out);

    AlarmRule rule_;
    int chamber_ = 0;
    bool active_ = false;
    AlarmClock::time_point lastSent_{};
    AlarmNotification last_; // the latest raise or clear, which a repeat sends again
};
