#include "web/HttpDaemon.h"

#include "command/CliError.h"
#include "platform/TcpListeners.h"
#include "web/CertificateDates.h"

#include <microhttpd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using Clock = std::chrono::steady_clock;

struct HttpDaemon::Connection {
    int fd = -1;
    Clock::time_point deadline;
    int served = 0;
    bool overLimit = false; // opened beyond HttpLimits::connections: answered 503
    bool cut = false;
    std::string target; // the request line's target as it came
    enum class Stage { Head, Checked, Answered } stage = Stage::Head; // of the current request
};

namespace {

// Beyond the limit a few more connections are taken, to be told 503 rather than left waiting.
constexpr unsigned kRefusedAtMost = 64;

// GnuTLS's words: TLS 1.2 and 1.3 only, with forward secrecy and authenticated encryption.
constexpr char kTlsPriorities[] =
    "NORMAL:%SERVER_PRECEDENCE:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-256-GCM:"
    "+AES-128-GCM:+CHACHA20-POLY1305:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA";

[[noreturn]] void RefuseConfig(const WebConfig &config, const QString &problem) {
    throw CliError{kExitUsage, config.path + QStringLiteral(": ") + problem};
}

MHD_Result CollectHeader(void *into, MHD_ValueKind, const char *key, const char *value) {
    static_cast<std::vector<std::pair<std::string, std::string>> *>(into)->emplace_back(
        key, value ? value : "");
    return MHD_YES;
}

RequestHead HeadOf(MHD_Connection *connection, const std::string &target, const char *method,
                   const char *version) {
    RequestHead head;
    head.method = method;
    head.version = version;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader, &head.headers);
    head.bytes = head.method.size() + target.size() + std::strlen(version) + 4 + 2;
    for (const auto &[name, value] : head.headers)
        head.bytes += name.size() + value.size() + 4;
    return head;
}

WebCredentials CredentialsOf(MHD_Connection *connection) {
    WebCredentials credentials;
    credentials.given = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                    MHD_HTTP_HEADER_AUTHORIZATION) != nullptr;
    char *password = nullptr;
    if (char *user = MHD_basic_auth_get_username_password(connection, &password)) {
        credentials.basic = true;
        credentials.user = user;
        if (password)
            credentials.password = password;
        MHD_free(user);
    }
    if (password)
        MHD_free(password);
    if (const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
        credentials.peer = SocketAddressText(info->client_addr);
    return credentials;
}

void FreeBody(void *body) { delete static_cast<QByteArray *>(body); }

MHD_Result Send(MHD_Connection *connection, const WebResponse &response) {
    auto *body = new QByteArray(response.body);
    MHD_Response *answer = MHD_create_response_from_buffer_with_free_callback_cls(
        static_cast<std::size_t>(body->size()), body->data(), FreeBody, body);
    if (!answer) {
        delete body;
        return MHD_NO;
    }
    for (const auto &[name, value] : response.headers)
        MHD_add_response_header(answer, name.c_str(), value.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
    MHD_destroy_response(answer);
    return queued;
}

// The library's own words on why it cannot start, kept for the error that says so.
void KeepLibraryMessage(void *into, const char *format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    auto *kept = static_cast<std::string *>(into);
    if (kept->empty())
        *kept = text;
    while (!kept->empty() && (kept->back() == '\n' || kept->back() == ' ' || kept->back() == '.'))
        kept->pop_back();
}

MHD_Result RefuseEveryone(void *, MHD_Connection *, const char *, const char *, const char *,
                          const char *, std::size_t *, void **) {
    return MHD_NO;
}

// The library reads a key and certificate when a daemon starts: one that listens nowhere tells
// now whether they parse and belong together. None when they do; else the library's words,
// empty when it gave none.
std::optional<std::string> TlsPairProblem(const QByteArray &certPem, const QByteArray &keyPem) {
    std::string reason;
    MHD_Daemon *trial = MHD_start_daemon(
        MHD_USE_TLS | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
        RefuseEveryone, nullptr, MHD_OPTION_EXTERNAL_LOGGER, KeepLibraryMessage, &reason,
        MHD_OPTION_HTTPS_MEM_KEY, keyPem.constData(), MHD_OPTION_HTTPS_MEM_CERT,
        certPem.constData(), MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities, MHD_OPTION_END);
    if (!trial)
        return reason;
    MHD_stop_daemon(trial);
    return std::nullopt;
}

} // namespace

struct HttpDaemon::Callbacks {
    using Stage = Connection::Stage;

    static Connection *connectionOf(MHD_Connection *connection) {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection *>(info->socket_context) : nullptr;
    }

    static void onConnection(void *listener, MHD_Connection *connection, void **context,
                             MHD_ConnectionNotificationCode code) {
        auto *self = static_cast<HttpDaemon *>(listener);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            static thread_local const bool lowered = [] {
                LowerThreadPriority();
                return true;
            }();
            (void)lowered;
            auto *opened = new Connection;
            const MHD_ConnectionInfo *info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            opened->fd = info ? info->connect_fd : -1;
            *context = opened;
            self->connectionOpened(opened);
        } else if (*context) {
            auto *closed = static_cast<Connection *>(*context);
            self->connectionClosed(closed);
            delete closed;
            *context = nullptr;
        }
    }

    static void *onRequestLine(void *listener, const char *target, MHD_Connection *connection) {
        Connection *open = connectionOf(connection);
        if (open) {
            open->target = target;
            open->stage = Stage::Head;
            static_cast<HttpDaemon *>(listener)->requestLineArrived(open);
        }
        return open;
    }

    static void onCompleted(void *listener, MHD_Connection *connection, void **,
                            MHD_RequestTerminationCode) {
        if (Connection *open = connectionOf(connection))
            static_cast<HttpDaemon *>(listener)->exchangeEnded(open);
    }

    static MHD_Result onRequest(void *listener, MHD_Connection *connection, const char *url,
                                const char *method, const char *version, const char *,
                                std::size_t *uploadSize, void **context) {
        auto &self = *static_cast<HttpDaemon *>(listener);
        auto *open = static_cast<Connection *>(*context);
        if (!open)
            open = connectionOf(connection);
        if (!open)
            return MHD_NO;
        if (open->stage == Stage::Head)
            return screen(self, connection, *open, method, version);
        if (open->stage == Stage::Answered || *uploadSize) {
            *uploadSize = 0; // nothing of a body is kept
            return MHD_YES;
        }
        return answer(self, connection, *open, url, method);
    }

    // A refusal goes out at once, and the connection closes after it whatever follows; an answer
    // waits for the library's next call, when the whole request is in: one queued before would
    // close the connection too.
    static MHD_Result screen(HttpDaemon &self, MHD_Connection *connection, Connection &open,
                             const char *method, const char *version) {
        const RequestHead head = HeadOf(connection, open.target, method, version);
        std::optional<WebResponse> refused;
        if (open.overLimit) {
            refused = ClosingAnswer(503, "too many connections\n");
            refused->setHeader("Retry-After", "1");
        } else {
            const auto credentials = [connection] { return CredentialsOf(connection); };
            refused = self.answering_.screen(head, credentials);
        }
        if (refused) {
            open.stage = Stage::Answered;
            return Send(connection, *refused);
        }
        open.stage = Stage::Checked;
        return MHD_YES;
    }

    static MHD_Result answer(HttpDaemon &self, MHD_Connection *connection, Connection &open,
                             const char *url, const char *method) {
        open.stage = Stage::Answered;
        WebRequest request;
        request.method = method;
        request.path = url;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, CollectHeader,
                                  &request.params);
        WebResponse response = self.answering_.answer(std::move(request));
        if (++open.served >= self.limits_.keepAliveRequests)
            response.setHeader(MHD_HTTP_HEADER_CONNECTION, "close");
        return Send(connection, response);
    }
};

HttpDaemon::HttpDaemon(const ListenAddress &address, const QString &addressText,
                       HttpLimits limits, Answering answering)
    : address_(address), addressText_(addressText), limits_(limits),
      answering_(std::move(answering)) {}

HttpDaemon::~HttpDaemon() { stop(); }

void HttpDaemon::serveTls(const WebConfig &config) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES)
        RefuseConfig(config, QStringLiteral("this build of libmicrohttpd cannot serve TLS"));
    certPem_ = config.certPem;
    keyPem_ = config.keyPem;
    certFile_ = config.certFile;
    if (const auto reason = TlsPairProblem(certPem_, keyPem_))
        RefuseConfig(config, QStringLiteral("the certificate %1 and key %2 cannot serve TLS%3")
                                 .arg(config.certFile, config.keyFile,
                                      reason->empty() ? QString()
                                                      : QStringLiteral(" (") +
                                                            QString::fromStdString(*reason) +
                                                            QStringLiteral(")")));
}

void HttpDaemon::requireLoginSupport(const WebConfig &config) {
    if (MHD_is_feature_supported(MHD_FEATURE_BASIC_AUTH) != MHD_YES)
        RefuseConfig(config, QStringLiteral("this build of libmicrohttpd cannot ask for a login"));
}

void HttpDaemon::start(EventHandler onEvent) {
    onEvent_ = std::move(onEvent);
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || supervisor_.joinable())
            return;
    }
    supervisor_ = std::thread([this] { run(); });
}

void HttpDaemon::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (supervisor_.joinable())
        supervisor_.join();
}

void HttpDaemon::report(HttpServerEvent::Kind kind, const std::string &reason) {
    if (onEvent_)
        onEvent_(HttpServerEvent{kind, addressText_, QString::fromStdString(reason)});
}

void HttpDaemon::warnOfCertificateDates() {
    if (certPem_.isEmpty())
        return;
    if (const auto problem = CertificateDateProblem(certPem_, QDateTime::currentDateTimeUtc()))
        report(HttpServerEvent::Kind::Warning,
               QStringLiteral("the certificate %1 %2").arg(certFile_, *problem).toStdString());
}

void HttpDaemon::setDeadline(Connection *connection, Clock::time_point deadline) {
    connection->deadline = deadline;
    if (deadline < nextWake_) {
        nextWake_ = deadline;
        wake_.notify_all();
    }
}

void HttpDaemon::connectionOpened(Connection *connection) {
    std::lock_guard lock(mutex_);
    open_.insert(connection);
    connection->overLimit =
        open_.size() > static_cast<std::size_t>(std::max(limits_.connections, 1));
    setDeadline(connection, Clock::now() + limits_.keepAlive);
}

void HttpDaemon::connectionClosed(Connection *connection) {
    std::lock_guard lock(mutex_);
    open_.erase(connection);
}

void HttpDaemon::requestLineArrived(Connection *connection) {
    std::lock_guard lock(mutex_);
    setDeadline(connection, Clock::now() + limits_.exchangeTimeout);
}

void HttpDaemon::exchangeEnded(Connection *connection) {
    std::lock_guard lock(mutex_);
    setDeadline(connection, Clock::now() + limits_.keepAlive);
}

MHD_Daemon *HttpDaemon::startDaemon(int fd) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limits_.ioTimeout);
    const bool tls = !certPem_.isEmpty();
    std::vector<MHD_OptionItem> tlsOptions;
    if (tls) {
        tlsOptions.push_back(
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char *>(keyPem_.constData())});
        tlsOptions.push_back(
            {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char *>(certPem_.constData())});
        tlsOptions.push_back(
            {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(kTlsPriorities)});
    }
    tlsOptions.push_back({MHD_OPTION_END, 0, nullptr});
    return MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | (tls ? MHD_USE_TLS : 0),
        0, nullptr, nullptr, Callbacks::onRequest, this, MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_ARRAY, tlsOptions.data(), MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(std::max(limits_.workers, 1)), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(std::max(limits_.connections, 1)) + kRefusedAtMost,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        static_cast<unsigned>(std::max(limits_.connectionsPerAddress, 1)),
        MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(std::max<long long>(seconds.count(), 1)),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemory,
        MHD_OPTION_NOTIFY_CONNECTION, Callbacks::onConnection, this,
        MHD_OPTION_NOTIFY_COMPLETED, Callbacks::onCompleted, this, MHD_OPTION_URI_LOG_CALLBACK,
        Callbacks::onRequestLine, this, MHD_OPTION_END);
}

// A daemon for each address, or none at all with `failure` saying why.
std::vector<MHD_Daemon *> HttpDaemon::startDaemons(std::string &failure) {
    std::vector<MHD_Daemon *> daemons;
    for (int fd : ListenOnEveryAddress(address_.host, address_.port, failure)) {
        if (MHD_Daemon *daemon = startDaemon(fd)) {
            daemons.push_back(daemon);
        } else {
            CloseSocket(fd);
            failure = "the HTTP library cannot serve the socket";
        }
    }
    if (!failure.empty()) {
        for (MHD_Daemon *daemon : daemons)
            MHD_stop_daemon(daemon);
        daemons.clear();
    }
    return daemons;
}

// Connections past their deadline end now; the library closes them at its next look. Returns
// the earliest deadline still ahead.
Clock::time_point HttpDaemon::cutOverdue(Clock::time_point now) {
    auto earliest = Clock::time_point::max();
    for (Connection *open : open_) {
        if (open->cut)
            continue;
        if (open->deadline <= now) {
            CutConnection(open->fd);
            open->cut = true;
        } else {
            earliest = std::min(earliest, open->deadline);
        }
    }
    return earliest;
}

void HttpDaemon::run() {
    LowerThreadPriority();
    warnOfCertificateDates();
    std::vector<MHD_Daemon *> daemons;
    std::string reported; // the failure last reported; empty once listening
    auto nextAttempt = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        if (daemons.empty() && now >= nextAttempt) {
            lock.unlock();
            std::string failure;
            daemons = startDaemons(failure);
            if (failure.empty()) {
                report(HttpServerEvent::Kind::Listening, {});
                reported.clear();
            } else {
                if (failure != reported)
                    report(HttpServerEvent::Kind::Failed, failure);
                reported = failure;
                nextAttempt = Clock::now() + limits_.retryInterval;
            }
            lock.lock();
            continue;
        }
        const auto wakeAt =
            std::min(daemons.empty() ? nextAttempt : Clock::time_point::max(), cutOverdue(now));
        nextWake_ = wakeAt;
        wake_.wait_until(lock, std::min(wakeAt, now + std::chrono::hours(1)),
                         [&] { return stopping_ || nextWake_ < wakeAt; });
    }
    lock.unlock();
    for (MHD_Daemon *daemon : daemons)
        MHD_stop_daemon(daemon);
}
