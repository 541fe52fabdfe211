#pragma once
// Prometheus's HTTP query API, read with libcurl: /api/v1/query and /api/v1/query_range, nothing
// else. Each call is bounded by the time-out, and each answer by its size.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <vector>

struct PrometheusSettings {
    QString url;          // "http://prometheus:9090", without /api/... and without user info
    QString user;         // basic auth when not empty
    QByteArray password;  // read from a file, never from the command line
    QString caFile;       // trust this CA for https:// (the system's otherwise)
    std::chrono::milliseconds timeout{8000};
    qint64 maxAnswerBytes = 8 * 1024 * 1024; // a lab's answers are far smaller
};

struct PrometheusAnswer {
    QByteArray body; // Prometheus's JSON, also for its own errors (status 400, 422, 503)
    QString error;   // empty when an answer came; the reason otherwise
};

class PrometheusClient {
public:
    explicit PrometheusClient(PrometheusSettings settings);
    ~PrometheusClient();
    PrometheusClient(const PrometheusClient &) = delete;
    PrometheusClient &operator=(const PrometheusClient &) = delete;

    PrometheusAnswer query(const QString &promql, double at);
    // Instant queries at one moment, all asked at once: together they take the time-out at
    // most, and less once `stop` is set (those not answered by then fail).
    std::vector<PrometheusAnswer> queryAll(const std::vector<QString> &promql, double at,
                                           const std::atomic<bool> &stop);
    PrometheusAnswer queryRange(const QString &promql, double start, double end, int stepSeconds);
    const PrometheusSettings &settings() const { return settings_; }

private:
    PrometheusAnswer get(const QString &path, const QList<QPair<QString, QString>> &parameters);

    PrometheusSettings settings_;
    void *curl_;  // one handle: its connection is kept between the calls of get()
    void *multi_; // queryAll()'s: its connections are kept between the page's refreshes
};
