#pragma once
// Exchanges counted by their outcome, as /metrics shows them for each chamber and each shared
// link. The outcomes that never reached a chamber (a lost port, a stop) are not counted here.
#include "core/protocol/ExchangeOutcome.h"

struct ExchangeCounts {
    unsigned long long ok = 0;
    unsigned long long timeout = 0;
    unsigned long long damagedReply = 0;
    unsigned long long exception = 0;
    unsigned long long lineNeverQuiet = 0;

    // false for an outcome that is not counted here.
    bool count(ExchangeOutcome outcome) {
        switch (outcome) {
        case ExchangeOutcome::Ok:
            ++ok;
            return true;
        case ExchangeOutcome::Timeout:
            ++timeout;
            return true;
        case ExchangeOutcome::BadCrc:
            ++damagedReply;
            return true;
        case ExchangeOutcome::Exception:
            ++exception;
            return true;
        case ExchangeOutcome::LineNeverQuiet:
            ++lineNeverQuiet;
            return true;
        default:
            return false;
        }
    }
};
