#pragma once
// Which of a link's dropped requests are told on stderr and in the journal. An unattended logger
// must show every kind of failure, yet a client that keeps asking must not fill the disk: the
// first drop is told at once, then none for kQuietTime; the next one after that is told with the
// count of those left out. /metrics counts every drop.
#include <chrono>
#include <cstdint>
#include <optional>

class DropWarningPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kQuietTime{60};

    struct Verdict {
        bool tell = false;
        std::uint64_t leftOut = 0; // drops not told since the last one told
    };
    Verdict dropped(Clock::time_point at);

private:
    std::optional<Clock::time_point> lastTold_;
    std::uint64_t leftOut_ = 0;
};
