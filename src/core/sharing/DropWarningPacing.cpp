#include "core/sharing/DropWarningPacing.h"

DropWarningPacing::Verdict DropWarningPacing::dropped(Clock::time_point at) {
    if (lastTold_ && at - *lastTold_ < kQuietTime) {
        ++leftOut_;
        return {};
    }
    const Verdict verdict{true, leftOut_};
    lastTold_ = at;
    leftOut_ = 0;
    return verdict;
}
