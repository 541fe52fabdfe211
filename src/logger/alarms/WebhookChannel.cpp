#include "logger/alarms/WebhookChannel.h"

#include "logger/alarms/AlarmPayload.h"
#include "logger/alarms/CurlTransfer.h"

#include <QUrl>

namespace {

QString WebhookErrorText(CURLcode code, const char *errorBuffer) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("cannot resolve the host");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("cannot connect");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("no answer in time");
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
        return QStringLiteral("no answer, or the connection broke while reading");
    case CURLE_SEND_ERROR:
        return QStringLiteral("the connection broke while sending");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("TLS connection failed");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("the server's certificate is not trusted");
    default:
        return QStringLiteral("request failed (%1)").arg(CurlReason(code, errorBuffer));
    }
}

size_t IgnoreBody(char *, size_t size, size_t count, void *) { return size * count; }

ChannelAttempt WebhookOutcome(CURLcode code, long status, const char *errorBuffer,
                              const std::atomic<bool> *stop) {
    if (code == CURLE_ABORTED_BY_CALLBACK || (code != CURLE_OK && StopRequested(stop)))
        return {CancelledReason()};
    if (code != CURLE_OK)
        return {WebhookErrorText(code, errorBuffer)};
    if (status >= 200 && status <= 299)
        return {};
    // Only the server's own trouble may pass; a refusal of this payload stays a refusal.
    return {QStringLiteral("HTTP status %1").arg(status), status < 500 || status > 599};
}

} // namespace

ChannelAttempt PostAlarmWebhook(const AlarmNotification &n, const AlarmDeliverySettings &settings,
                                const std::atomic<bool> *stop) {
    const QUrl url(settings.webhookUrl);
    const QString scheme = url.scheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return {QStringLiteral("%1 is not an http:// or https:// address").arg(settings.webhookUrl),
                true};
    CurlReady();
    CURL *curl = curl_easy_init();
    if (!curl)
        return {QStringLiteral("cannot start a web transfer")};
    const QByteArray target = url.toEncoded();
    const QByteArray body = AlarmJson(n, settings.host);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // the lab's hook is reached directly
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:"); // no wait for a 100 Continue
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, IgnoreBody);
    SetCommonCurlOptions(curl, settings, stop, error);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return WebhookOutcome(code, status, error, stop);
}
