#pragma once
// One alarm rule as the options give it: its kind, the chambers it watches and its figures.
#include "core/alarms/AlarmKind.h"

#include <QString>
#include <chrono>
#include <vector>

struct AlarmRule {
    std::vector<int> chambers; // empty: every chamber that is read
    AlarmKind kind = AlarmKind::High;
    // high, low: the limit in °C; deviation: the band in °C; silent: seconds without a good
    // reading; unused for sensor and program.
    double limit = 0;
    // How long the condition must hold before the alarm is raised (not for silent and program).
    std::chrono::seconds delay{0};
    // How far back inside the limit or band a temperature must come to clear (high, low,
    // deviation only).
    double hysteresis = 0;
    // While active, the raise is sent again this often; zero: never.
    std::chrono::seconds repeat{0};

    bool operator==(const AlarmRule &) const = default;
};

// Defaults of the option syntax.
constexpr double kDefaultHysteresis = 0.5;
constexpr std::chrono::seconds kDefaultDelay{60};
// A step of a program takes minutes to follow: a shorter wait would alarm on every ramp.
constexpr std::chrono::seconds kDefaultDeviationDelay{600};

// Empty when every chamber a rule names is among the chambers read; else an error naming the
// first rule's chamber that is not.
QString CheckAlarmRuleChambers(const std::vector<AlarmRule> &rules,
                               const std::vector<int> &chambersRead);
