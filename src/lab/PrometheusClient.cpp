#include "lab/PrometheusClient.h"

#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>

#include <memory>

namespace {

using Parameters = QList<QPair<QString, QString>>;

// One request: what came back, and whether it ended or outgrew the settings' bound.
struct Transfer {
    PrometheusAnswer answer;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    bool done = false;
};

size_t Collect(char *data, size_t size, size_t count, void *sink) {
    auto *transfer = static_cast<Transfer *>(sink);
    const qsizetype bytes = static_cast<qsizetype>(size * count);
    if (transfer->answer.body.size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0; // libcurl ends the transfer (CURLE_WRITE_ERROR)
    }
    transfer->answer.body.append(data, bytes);
    return size * count;
}

QByteArray UrlOf(const PrometheusSettings &settings, const QString &path,
                 const Parameters &parameters) {
    QUrlQuery query;
    for (const auto &[name, value] : parameters)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    QString base = settings.url;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return (base + path + QLatin1Char('?') + query.query(QUrl::FullyEncoded)).toUtf8();
}

Parameters InstantQuery(const QString &promql, double at) {
    return {{QStringLiteral("query"), promql}, {QStringLiteral("time"), QString::number(at, 'f', 3)}};
}

// A reset handle set for one request; libcurl copies the strings it is given.
void Prepare(CURL *curl, const QByteArray &url, const PrometheusSettings &settings,
             Transfer &transfer) {
    transfer.maxBytes = settings.maxAnswerBytes;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (!settings.user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.constData());
    }
    if (!settings.caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.toUtf8().constData());
}

// The answer from libcurl's result and the HTTP status.
void Conclude(CURL *curl, CURLcode code, Transfer &transfer) {
    transfer.done = true;
    PrometheusAnswer &answer = transfer.answer;
    if (transfer.tooLarge || code != CURLE_OK) {
        answer.error = transfer.tooLarge
                           ? QStringLiteral("Prometheus's answer is larger than %1 MiB")
                                 .arg(transfer.maxBytes / (1024 * 1024))
                           : QString::fromUtf8(curl_easy_strerror(code));
        answer.body.clear();
        return;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Prometheus puts its own errors in JSON with 400, 422 or 503; anything else is no answer.
    if (status != 200 && status != 400 && status != 422 && status != 503) {
        answer.error = QStringLiteral("HTTP status %1").arg(status);
        answer.body.clear();
    }
}

} // namespace

PrometheusClient::PrometheusClient(PrometheusSettings settings)
    : settings_(std::move(settings)), curl_(nullptr), multi_(nullptr) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (initialised) {
        curl_ = curl_easy_init();
        multi_ = curl_multi_init();
    }
}

PrometheusClient::~PrometheusClient() {
    if (curl_)
        curl_easy_cleanup(static_cast<CURL *>(curl_));
    if (multi_)
        curl_multi_cleanup(static_cast<CURLM *>(multi_));
}

PrometheusAnswer PrometheusClient::query(const QString &promql, double at) {
    return get(QStringLiteral("/api/v1/query"), InstantQuery(promql, at));
}

PrometheusAnswer PrometheusClient::queryRange(const QString &promql, double start, double end,
                                              int stepSeconds) {
    return get(QStringLiteral("/api/v1/query_range"),
               {{QStringLiteral("query"), promql},
                {QStringLiteral("start"), QString::number(start, 'f', 3)},
                {QStringLiteral("end"), QString::number(end, 'f', 3)},
                {QStringLiteral("step"), QString::number(stepSeconds)}});
}

PrometheusAnswer PrometheusClient::get(const QString &path, const Parameters &parameters) {
    CURL *curl = static_cast<CURL *>(curl_);
    if (!curl)
        return {{}, QStringLiteral("libcurl could not be started")};
    Transfer transfer;
    curl_easy_reset(curl);
    Prepare(curl, UrlOf(settings_, path, parameters), settings_, transfer);
    Conclude(curl, curl_easy_perform(curl), transfer);
    return transfer.answer;
}

std::vector<PrometheusAnswer> PrometheusClient::queryAll(const std::vector<QString> &promql,
                                                         double at,
                                                         const std::atomic<bool> &stop) {
    CURLM *multi = static_cast<CURLM *>(multi_);
    if (!multi)
        return std::vector<PrometheusAnswer>(
            promql.size(), PrometheusAnswer{{}, QStringLiteral("libcurl could not be started")});
    using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
    std::vector<Transfer> transfers(promql.size());
    std::vector<Handle> handles;
    for (std::size_t i = 0; i < promql.size(); ++i) {
        handles.emplace_back(curl_easy_init(), &curl_easy_cleanup);
        Prepare(handles[i].get(),
                UrlOf(settings_, QStringLiteral("/api/v1/query"), InstantQuery(promql[i], at)),
                settings_, transfers[i]);
        curl_easy_setopt(handles[i].get(), CURLOPT_PRIVATE, &transfers[i]);
        curl_multi_add_handle(multi, handles[i].get());
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    while (running > 0 && !stop) {
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
        curl_multi_perform(multi, &running);
    }
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
        Transfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        if (message->msg == CURLMSG_DONE && transfer)
            Conclude(message->easy_handle, message->data.result, *transfer);
    }
    std::vector<PrometheusAnswer> answers;
    for (std::size_t i = 0; i < promql.size(); ++i) {
        curl_multi_remove_handle(multi, handles[i].get());
        if (!transfers[i].done)
            transfers[i].answer = {{}, QStringLiteral("stopped")};
        answers.push_back(std::move(transfers[i].answer));
    }
    return answers;
}
