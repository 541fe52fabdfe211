#pragma once
// What the HTTP server answers, apart from how it listens: the request checks on a head, the
// login in front of every route, and the routes themselves. Pure logic; the listener
// (web/HttpDaemon.h) hands it what the library parsed, on the library's threads, several at
// once. Routes, host names and the login are set before the listener starts, then only read.
#include "web/WebMessage.h"
#include "web/RequestCheck.h"
#include "web/WebConfig.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A request whose credentials were wrong: the user name it gave (empty when its Authorization
// was not basic credentials) and the peer's address. Never the password.
struct LoginFailure {
    QString user;
    QString peer;
};

class LoginGate;

class HttpRoutes {
public:
    using Handler = std::function<void(const WebRequest &, WebResponse &)>;
    using LoginFailureHandler = std::function<void(const LoginFailure &)>;
    // Read only when a login is asked: the library reads them from the head on request.
    using CredentialsReader = std::function<WebCredentials()>;

    explicit HttpRoutes(RequestRules rules);
    ~HttpRoutes();
    HttpRoutes(const HttpRoutes &) = delete;
    HttpRoutes &operator=(const HttpRoutes &) = delete;

    void get(const std::string &path, Handler handler);
    void getUnder(const std::string &prefix, Handler handler);
    void acceptHostNames(std::vector<std::string> names);
    // From now on every request needs the credentials of one of the configuration's users.
    void askLogin(const WebConfig &config, LoginFailureHandler onFailure);
    unsigned long long failedLogins() const { return failedLogins_.load(); }
    unsigned long long busyLogins() const { return busyLogins_.load(); }

    // The answer to a request whose head is refused (RequestCheck.h), or whose credentials do
    // not let it in; none when it may go on.
    std::optional<WebResponse> refusal(const RequestHead &head,
                                       const CredentialsReader &credentials);
    // The answer of the first route that takes the request's path; 404 when none does, 500
    // when its handler throws.
    WebResponse serve(WebRequest request) const;

private:
    struct Route {
        std::string path;
        bool prefix;
        Handler handler;
    };

    std::optional<WebResponse> loginRefusal(const WebCredentials &credentials);
    void countFailedLogin(const WebCredentials &credentials);
    const Route *routeOf(const std::string &path) const;

    RequestRules rules_;
    std::vector<Route> routes_;
    std::unique_ptr<LoginGate> gate_; // none without a login
    LoginFailureHandler onLoginFailure_;
    std::atomic<unsigned long long> failedLogins_{0};
    std::atomic<unsigned long long> busyLogins_{0};
};
