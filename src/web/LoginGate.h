#pragma once
// Whether a request's basic-auth credentials let it in, with the cost of bcrypt bounded. One
// check takes 50-100 ms of a server thread, and a thread serves many connections, so:
// - an outcome is remembered, keyed by a keyed hash of the user and password (a key made at
//   start, so the memory holds no plain hash of a password): a scraper or a page that asks
//   every few seconds costs one check a run. kKeptPasses successes and kKeptFailures failures
//   are kept apart, the oldest going first, so a flood of wrong passwords never pushes a
//   good one out;
// - at most one check runs at a time, and the turns are shared between peers: a flood from one
//   address must not keep another's login out. A peer whose login failed in the last
//   kFailureMemory is told Busy at once while a check runs (503, Retry-After), holding no
//   thread. Any other peer waits for the running check, at most kTurnWait, and is handed the
//   next turn before any flooder can take it; one request of a peer and kWaitingAtMost in all
//   wait at once, so that waits never hold every thread nor one peer's burst the others'. A flood takes at most one check at a time and one core,
//   and the remembered logins keep being served meanwhile.
// The web configuration is fixed for the run, so a remembered outcome never goes stale.
#include "web/WebConfig.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

class LoginGate {
public:
    static constexpr std::size_t kKeptPasses = 64;
    static constexpr std::size_t kKeptFailures = 256;
    static constexpr std::chrono::seconds kFailureMemory{60};
    static constexpr std::size_t kPeersKept = 1024;
    static constexpr std::chrono::milliseconds kTurnWait{2000};
    static constexpr std::size_t kWaitingAtMost = 2;

    enum class Verdict { Allowed, Refused, Busy };
    // Whether the password is the user's; CheckWebPassword against the configuration by default.
    using PasswordCheck = std::function<bool(const QString &user, const QByteArray &password)>;

    explicit LoginGate(const WebConfig &config);
    explicit LoginGate(PasswordCheck check);

    // Safe from several threads. `peer` is the client's address.
    Verdict check(const QString &user, const QByteArray &password, const std::string &peer = {});

private:
    struct Kept {
        std::deque<QByteArray> order; // oldest first
        std::set<QByteArray> keys;
        void add(const QByteArray &key, std::size_t atMost);
    };

    using Clock = std::chrono::steady_clock;

    QByteArray keyOf(const QString &user, const QByteArray &password) const;
    // With mutex_ held through `lock`.
    bool takeTurn(std::unique_lock<std::mutex> &lock, const std::string &peer);
    void endTurn();
    bool failedLately(const std::string &peer, Clock::time_point now) const;
    void noteFailure(const std::string &peer, Clock::time_point now);

    PasswordCheck check_;
    QByteArray secret_;
    std::mutex mutex_;
    Kept passes_;
    Kept failures_;
    bool checking_ = false;
    std::condition_variable turnHandedOver_;
    std::set<std::string> waiting_; // peers without recent failures, waiting for the check
    std::size_t handedOver_ = 0;    // turns passed to them and not yet taken
    std::map<std::string, Clock::time_point> lastFailure_; // by peer
};
