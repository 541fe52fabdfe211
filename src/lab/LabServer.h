#pragma once
// The lab's page on the HTTP server: /, its script, the overview's tiles and style, and
// /api/lab. A thread of its own asks Prometheus every few seconds, whoever looks; a request is
// answered at once from the last look, which says how old it is, however slow Prometheus is.
#include "lab/LabModel.h"
#include "lab/PrometheusClient.h"
#include "web/HttpServer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class LabServer {
public:
    LabServer(const ListenAddress &address, const QString &addressText,
              PrometheusSettings prometheus, HttpLimits limits = {});
    ~LabServer(); // stops serving and joins the threads

    HttpServer &http() { return *http_; }
    void start(HttpServer::EventHandler onEvent);
    void stop();

private:
    void serveResource(const QString &resource, const char *type, HttpServer::Response &response);
    void serveLab(HttpServer::Response &response) const;
    void refreshEvery();
    void refresh();

    PrometheusClient prometheus_; // the refresh thread's only
    std::vector<LabBench> lastBenches_; // shown, marked old, while Prometheus cannot be reached

    mutable std::mutex latestMutex_;
    QByteArray latest_; // the last look's /api/lab answer, without its age; empty before it
    std::chrono::steady_clock::time_point latestAt_{};

    std::mutex stopMutex_;
    std::condition_variable stopped_;
    std::atomic<bool> stopping_{false};
    std::thread refresher_;
    std::unique_ptr<HttpServer> http_; // last: its threads end before what they read goes
};
