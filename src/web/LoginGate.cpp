#include "web/LoginGate.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>

LoginGate::LoginGate(const WebConfig &config)
    : LoginGate([config](const QString &user, const QByteArray &password) {
          return CheckWebPassword(config, user, password);
      }) {}

LoginGate::LoginGate(PasswordCheck check) : check_(std::move(check)) {
    secret_.resize(32);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(secret_.data()),
                                         reinterpret_cast<quint32 *>(secret_.data() + 32));
}

void LoginGate::Kept::add(const QByteArray &key, std::size_t atMost) {
    if (!keys.insert(key).second)
        return;
    order.push_back(key);
    while (order.size() > atMost) {
        keys.erase(order.front());
        order.pop_front();
    }
}

QByteArray LoginGate::keyOf(const QString &user, const QByteArray &password) const {
    // The user's name cannot hold a NUL from a header, so the pair reads back one way only.
    return QMessageAuthenticationCode::hash(user.toUtf8() + '\0' + password, secret_,
                                            QCryptographicHash::Sha256);
}

LoginGate::Verdict LoginGate::check(const QString &user, const QByteArray &password,
                                    const std::string &peer) {
    const QByteArray key = keyOf(user, password);
    std::unique_lock lock(mutex_);
    if (passes_.keys.count(key))
        return Verdict::Allowed;
    if (failures_.keys.count(key)) {
        noteFailure(peer, Clock::now());
        return Verdict::Refused;
    }
    if (!takeTurn(lock, peer))
        return Verdict::Busy;
    lock.unlock();
    bool allowed = false;
    try {
        allowed = check_(user, password);
    } catch (...) {
        lock.lock();
        endTurn();
        throw;
    }
    lock.lock();
    endTurn();
    if (allowed) {
        passes_.add(key, kKeptPasses);
    } else {
        failures_.add(key, kKeptFailures);
        noteFailure(peer, Clock::now());
    }
    return allowed ? Verdict::Allowed : Verdict::Refused;
}

bool LoginGate::takeTurn(std::unique_lock<std::mutex> &lock, const std::string &peer) {
    if (!checking_) {
        checking_ = true;
        return true;
    }
    if (waiting_.size() >= kWaitingAtMost || waiting_.count(peer) ||
        failedLately(peer, Clock::now()))
        return false;
    waiting_.insert(peer);
    const bool handed =
        turnHandedOver_.wait_for(lock, kTurnWait, [this] { return handedOver_ > 0; });
    waiting_.erase(peer);
    if (handed)
        --handedOver_;
    return handed;
}

// The turn goes to a waiting peer without letting go of it, so that no flooder slips in between.
void LoginGate::endTurn() {
    if (waiting_.size() > handedOver_) {
        ++handedOver_;
        turnHandedOver_.notify_one();
    } else {
        checking_ = false;
    }
}

bool LoginGate::failedLately(const std::string &peer, Clock::time_point now) const {
    const auto found = lastFailure_.find(peer);
    return found != lastFailure_.end() && now - found->second < kFailureMemory;
}

void LoginGate::noteFailure(const std::string &peer, Clock::time_point now) {
    if (lastFailure_.size() >= kPeersKept && !lastFailure_.count(peer)) {
        std::erase_if(lastFailure_,
                      [now](const auto &entry) { return now - entry.second >= kFailureMemory; });
        if (lastFailure_.size() >= kPeersKept)
            lastFailure_.erase(
                std::min_element(lastFailure_.begin(), lastFailure_.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; }));
    }
    lastFailure_[peer] = now;
}
