#include "web/HttpServer.h"

namespace {

RequestRules RulesOf(const ListenAddress &address, const HttpLimits &limits) {
    RequestRules rules;
    rules.requestBytes = limits.requestBytes;
    rules.headerCount = limits.headerCount;
    rules.hosts.boundHost = address.host;
    return rules;
}

HttpDaemon::Answering AnsweringBy(HttpRoutes &routes) {
    return {[&routes](const RequestHead &head, const HttpDaemon::CredentialsReader &credentials) {
                return routes.refusal(head, credentials);
            },
            [&routes](WebRequest request) { return routes.serve(std::move(request)); }};
}

} // namespace

HttpServer::HttpServer(const ListenAddress &address, const QString &addressText, HttpLimits limits)
    : routes_(RulesOf(address, limits)),
      daemon_(address, addressText, limits, AnsweringBy(routes_)) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::get(const std::string &path, Handler handler) {
    routes_.get(path, std::move(handler));
}

void HttpServer::getUnder(const std::string &prefix, Handler handler) {
    routes_.getUnder(prefix, std::move(handler));
}

void HttpServer::acceptHostNames(std::vector<std::string> names) {
    routes_.acceptHostNames(std::move(names));
}

void HttpServer::secure(const WebConfig &config, LoginFailureHandler onFailure) {
    if (config.tls())
        daemon_.serveTls(config);
    if (config.login()) {
        HttpDaemon::requireLoginSupport(config);
        routes_.askLogin(config, std::move(onFailure));
    }
}

void HttpServer::start(EventHandler onEvent) { daemon_.start(std::move(onEvent)); }

void HttpServer::stop() { daemon_.stop(); }
