#pragma once
// A request as the routes' handlers see it and the answer they compose, apart from the library
// that carries them, with the two plain answers the server gives of its own.
#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

struct WebRequest {
    std::string method; // GET or HEAD
    std::string path;   // percent-decoded
    std::string rest;   // what follows the prefix of a getUnder() route
    std::vector<std::pair<std::string, std::string>> params; // the query, decoded
    bool hasParam(const std::string &name) const;
    std::string param(const std::string &name) const; // the first; empty when absent
};

struct WebResponse {
    int status = 200;
    QByteArray body; // shared, not copied, when the handler hands a kept one
    std::vector<std::pair<std::string, std::string>> headers;
    void setContent(const QByteArray &content, const char *type);
    void setHeader(const std::string &name, const std::string &value);
};

// What a request's head says of its login, read by the library's basic-auth helper.
struct WebCredentials {
    bool given = false; // an Authorization header came
    bool basic = false; // and it held basic credentials
    std::string user;
    std::string password;
    std::string peer; // the client's address
};

// `text` as UTF-8 plain text with `status`.
WebResponse PlainAnswer(int status, const char *text);
// The same, closing the connection: what the client sent after a refusal is not taken for a
// request.
WebResponse ClosingAnswer(int status, const char *text);
