#pragma once
// The HTTP server's side that faces the network, on libmicrohttpd: it takes the address (and
// retries when it cannot), speaks TLS when told to, and bounds every connection in number, size
// and time. What a request is answered is not its business: it hands each head and each whole
// request to the answering side (web/HttpRoutes.h) and sends back what it gets.
//
// The library's threads (HttpLimits::workers of them) each wait on many connections at once
// and run the handlers; a client that sends slowly or never reads holds its connection only,
// never a thread. Each exchange has a deadline from its request line to its answer's last byte;
// the supervising thread cuts a connection that passes it, however it trickles.
#include "web/WebMessage.h"
#include "web/ListenAddress.h"
#include "web/RequestCheck.h"
#include "web/WebConfig.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct HttpLimits {
    int workers = 4;                  // the library's threads, which also run the handlers
    int connections = 256;            // open at once; more are answered 503 and closed
    int connectionsPerAddress = 128;  // from one client address (half of all); more are closed
    std::size_t requestBytes = 16384; // request line and headers together
    std::size_t headerCount = 64;
    std::size_t connectionMemory = 64 * 1024; // the library's buffers of one connection
    std::chrono::milliseconds ioTimeout{5000};        // no byte either way for this long
    std::chrono::milliseconds exchangeTimeout{10000}; // from a request line to its answer's end
    std::chrono::milliseconds keepAlive{5000};        // before a connection's next request
    int keepAliveRequests = 100;
    std::chrono::milliseconds retryInterval{30000}; // between attempts to listen
};

struct HttpServerEvent {
    enum class Kind {
        Listening, // bound and accepting; `reason` is empty
        Failed,    // the address cannot be taken (again); retried every retryInterval
        Warning,   // serving goes on, but clients will balk: the certificate is out of its dates
    };
    Kind kind;
    QString address; // as given to the constructor
    QString reason;  // the system's text, "Address already in use"
};

struct MHD_Daemon;

class HttpDaemon {
public:
    using CredentialsReader = std::function<WebCredentials()>;
    // What the listener asks of the answering side, on the library's threads, several at once.
    struct Answering {
        // Once a request's head has arrived: the answer that refuses it, or none to go on.
        std::function<std::optional<WebResponse>(const RequestHead &, const CredentialsReader &)>
            screen;
        // Once the whole of a request let through has arrived.
        std::function<WebResponse(WebRequest)> answer;
    };
    // Called on the supervising thread; see HttpServer::EventHandler.
    using EventHandler = std::function<void(const HttpServerEvent &)>;

    HttpDaemon(const ListenAddress &address, const QString &addressText, HttpLimits limits,
               Answering answering);
    ~HttpDaemon(); // stop()
    HttpDaemon(const HttpDaemon &) = delete;
    HttpDaemon &operator=(const HttpDaemon &) = delete;

    // Serves over TLS with the configuration's certificate and key. Before start() only. Throws
    // CliError(kExitUsage) naming the configuration file when the library cannot serve TLS
    // here or refuses the pair.
    void serveTls(const WebConfig &config);
    // Throws as serveTls() does when the library cannot read basic-auth credentials.
    static void requireLoginSupport(const WebConfig &config);

    void start(EventHandler onEvent);
    void stop();

private:
    struct Connection; // the listener's record of one open connection
    struct Callbacks;  // the library's callbacks, called on its threads

    void run();
    MHD_Daemon *startDaemon(int fd);
    std::vector<MHD_Daemon *> startDaemons(std::string &failure);
    void report(HttpServerEvent::Kind kind, const std::string &reason);
    void warnOfCertificateDates();
    std::chrono::steady_clock::time_point cutOverdue(std::chrono::steady_clock::time_point now);
    void setDeadline(Connection *connection, std::chrono::steady_clock::time_point deadline);
    void connectionOpened(Connection *connection);
    void connectionClosed(Connection *connection);
    void requestLineArrived(Connection *connection);
    void exchangeEnded(Connection *connection);

    const ListenAddress address_;
    const QString addressText_;
    const HttpLimits limits_;
    const Answering answering_;
    EventHandler onEvent_;
    QByteArray certPem_; // NUL-terminated for the library; empty without TLS
    QString certFile_;
    QByteArray keyPem_;

    std::mutex mutex_;
    std::condition_variable wake_;   // the supervising thread: stop, or an earlier deadline
    std::set<Connection *> open_;    // every open connection, with its deadline
    std::chrono::steady_clock::time_point nextWake_;
    bool stopping_ = false;
    std::thread supervisor_;
};
