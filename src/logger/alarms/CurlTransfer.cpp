#include "logger/alarms/CurlTransfer.h"

#include <QByteArray>
#include <mutex>

namespace {

int Progress(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return StopRequested(static_cast<const std::atomic<bool> *>(data)) ? 1 : 0;
}

} // namespace

bool StopRequested(const std::atomic<bool> *stop) { return stop && stop->load(); }

QString CancelledReason() { return QStringLiteral("cancelled: the logger stops"); }

void CurlReady() {
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void SetCommonCurlOptions(CURL *curl, const AlarmDeliverySettings &settings,
                          const std::atomic<bool> *stop, char *errorBuffer) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.requestTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.requestTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, stop);
    // A lab's own authority, named as OpenSSL's programs take it; else the system's store.
    // (libcurl keeps its own copies of the texts.)
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    const QByteArray caFolder = qgetenv("SSL_CERT_DIR");
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!caFolder.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, caFolder.constData());
}

QString CurlReason(CURLcode code, const char *errorBuffer) {
    return QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
}
