#include "web/HttpRoutes.h"

#include "web/LoginGate.h"

HttpRoutes::HttpRoutes(RequestRules rules) : rules_(std::move(rules)) {}

HttpRoutes::~HttpRoutes() = default;

void HttpRoutes::get(const std::string &path, Handler handler) {
    routes_.push_back({path, false, std::move(handler)});
}

void HttpRoutes::getUnder(const std::string &prefix, Handler handler) {
    routes_.push_back({prefix, true, std::move(handler)});
}

void HttpRoutes::acceptHostNames(std::vector<std::string> names) {
    rules_.hosts.names = std::move(names);
}

void HttpRoutes::askLogin(const WebConfig &config, LoginFailureHandler onFailure) {
    gate_ = std::make_unique<LoginGate>(config);
    onLoginFailure_ = std::move(onFailure);
}

std::optional<WebResponse> HttpRoutes::refusal(const RequestHead &head,
                                               const CredentialsReader &credentials) {
    const RequestVerdict verdict = CheckRequest(head, rules_);
    if (verdict.status) {
        WebResponse refused = ClosingAnswer(verdict.status, verdict.text);
        if (verdict.status == 405)
            refused.setHeader("Allow", "GET, HEAD");
        return refused;
    }
    if (!gate_)
        return std::nullopt;
    return loginRefusal(credentials());
}

std::optional<WebResponse> HttpRoutes::loginRefusal(const WebCredentials &credentials) {
    if (credentials.basic) {
        switch (gate_->check(QString::fromUtf8(credentials.user),
                             QByteArray::fromStdString(credentials.password), credentials.peer)) {
        case LoginGate::Verdict::Allowed:
            return std::nullopt;
        case LoginGate::Verdict::Busy: {
            ++busyLogins_;
            WebResponse busy = ClosingAnswer(503, "busy checking another login, try again\n");
            busy.setHeader("Retry-After", "1");
            return busy;
        }
        case LoginGate::Verdict::Refused:
            break;
        }
    }
    if (credentials.given)
        countFailedLogin(credentials);
    WebResponse refused = ClosingAnswer(401, "login needed\n");
    refused.setHeader("WWW-Authenticate", "Basic realm=\"Kalvora\", charset=\"UTF-8\"");
    return refused;
}

// None given is no failure: a browser asks first without credentials.
void HttpRoutes::countFailedLogin(const WebCredentials &credentials) {
    ++failedLogins_;
    if (onLoginFailure_)
        onLoginFailure_({credentials.basic ? QString::fromUtf8(credentials.user) : QString(),
                         QString::fromStdString(credentials.peer)});
}

const HttpRoutes::Route *HttpRoutes::routeOf(const std::string &path) const {
    for (const Route &route : routes_) {
        const bool takes = route.prefix ? path.size() > route.path.size() &&
                                              path.compare(0, route.path.size(), route.path) == 0
                                        : path == route.path;
        if (takes)
            return &route;
    }
    return nullptr;
}

WebResponse HttpRoutes::serve(WebRequest request) const {
    const Route *route = routeOf(request.path);
    if (!route)
        return PlainAnswer(404, "not found\n");
    if (route->prefix)
        request.rest = request.path.substr(route->path.size());
    WebResponse response;
    try {
        route->handler(request, response);
    } catch (...) {
        response = PlainAnswer(500, "internal error\n");
    }
    return response;
}
