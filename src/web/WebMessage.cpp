#include "web/WebMessage.h"

#include <algorithm>

bool WebRequest::hasParam(const std::string &name) const {
    return std::any_of(params.begin(), params.end(), [&](const auto &p) { return p.first == name; });
}

std::string WebRequest::param(const std::string &name) const {
    for (const auto &[key, value] : params)
        if (key == name)
            return value;
    return {};
}

void WebResponse::setContent(const QByteArray &content, const char *type) {
    body = content;
    setHeader("Content-Type", type);
}

void WebResponse::setHeader(const std::string &name, const std::string &value) {
    for (auto &header : headers)
        if (header.first == name) {
            header.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

WebResponse PlainAnswer(int status, const char *text) {
    WebResponse response;
    response.status = status;
    response.setContent(QByteArray(text), "text/plain; charset=utf-8");
    return response;
}

WebResponse ClosingAnswer(int status, const char *text) {
    WebResponse response = PlainAnswer(status, text);
    response.setHeader("Connection", "close");
    return response;
}
