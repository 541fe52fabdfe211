#pragma once
// A small HTTP server for the logger's read-only pages (GET and HEAD only), on libmicrohttpd.
// Whether it can listen never decides whether the logger runs: start() returns at once, and a
// failure to listen is reported through the event handler and retried. stop() ends every
// connection and wait at once.
//
// Two parts: the listener (web/HttpDaemon.h) takes the address, speaks TLS and bounds every
// connection in number, size and time; the routes (web/HttpRoutes.h) judge each request's head,
// check its login and pick the handler that answers it.
//
// secure() adds TLS and a login (web/WebConfig.h): the library's own TLS, and basic auth checked
// in front of every route, before anything of a page, the API, /metrics or /static is composed.
// A request without valid credentials gets 401 with WWW-Authenticate and a line of text; the
// cost of the password checks is bounded as LoginGate says.
#include "web/HttpDaemon.h"
#include "web/WebMessage.h"
#include "web/HttpRoutes.h"
#include "web/ListenAddress.h"
#include "web/WebConfig.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

class HttpServer {
public:
    using Request = WebRequest;
    using Response = WebResponse;
    using Handler = HttpRoutes::Handler;
    // Called on the server's thread, at any time until stop() returns. A failure is reported once
    // until its reason changes or the server listens again, so a port taken for days makes one
    // event, not one a retry.
    using EventHandler = HttpDaemon::EventHandler;
    // Called on the library's threads, several at once, for each failed login.
    using LoginFailureHandler = HttpRoutes::LoginFailureHandler;

    HttpServer(const ListenAddress &address, const QString &addressText, HttpLimits limits = {});
    ~HttpServer(); // stop()
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Serves GET and HEAD of `path` (an exact path; any query is in Request::params) with
    // `handler`, called on one of the library's threads. Before start() only.
    void get(const std::string &path, Handler handler);
    // Serves every path that begins with `prefix`; the rest of the path (never empty) is
    // Request::rest. Routes are tried in the order they were added.
    void getUnder(const std::string &prefix, Handler handler);
    // Names besides the bound address that requests may carry in Host when the server listens
    // on an address other than a loopback. Before start() only.
    void acceptHostNames(std::vector<std::string> names);
    // Serves over TLS when the configuration has a certificate, and only to its users when it
    // has users. Before start() only. Throws CliError(kExitUsage) naming the configuration file
    // when the library cannot serve TLS here or refuses the certificate and key (a key of
    // another certificate), so that the server never starts open by mistake.
    void secure(const WebConfig &config, LoginFailureHandler onFailure = {});
    // Requests with wrong credentials so far (none given is no failure).
    unsigned long long failedLogins() const { return routes_.failedLogins(); }
    // Requests told 503 because another login was being checked: a flood of guesses elsewhere.
    unsigned long long busyLogins() const { return routes_.busyLogins(); }
    // Starts the supervising thread and returns at once; listening happens there.
    void start(EventHandler onEvent);
    // Ends every connection and thread and returns when all have ended. Safe at any moment,
    // also before start() and twice.
    void stop();

private:
    HttpRoutes routes_;
    HttpDaemon daemon_;  // last: its threads end before the routes they read go
};
