#include "lab/LabServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

static void InitLabResources() {
    Q_INIT_RESOURCE(lab);
    Q_INIT_RESOURCE(web_shared);
}

namespace {

// From the start of one look at Prometheus to the next; a look takes Prometheus's time-out at
// most, and the next then starts at once.
constexpr auto kRefreshEvery = std::chrono::seconds(5);

// The page runs its own files only: no inline script, no script from elsewhere, so that a label
// Prometheus passes on can never become script.
constexpr char kPagePolicy[] = "default-src 'self'; script-src 'self'; style-src 'self'; "
                               "img-src 'self' data:; object-src 'none'; base-uri 'none'; "
                               "form-action 'none'; frame-ancestors 'none'";

double NowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// The queries of one look: which series each answer fills.
struct LabQuery {
    QString promql;
    std::vector<PromSample> *into;
};

std::vector<LabQuery> LabQueries(LabInputs &inputs) {
    const QString lookback = QStringLiteral("[%1h]").arg(kLabLookbackHours);
    std::vector<LabQuery> queries{
        {QStringLiteral("last_over_time(kalvora_port_up%1)").arg(lookback), &inputs.portUp},
        {QStringLiteral("up"), &inputs.up},
    };
    for (const QString &metric : LabChamberMetrics())
        queries.push_back({QStringLiteral("last_over_time(%1%2)").arg(metric, lookback),
                           &inputs.chamberLast[metric]});
    queries.push_back({QStringLiteral("kalvora_alarm_active == 1"), &inputs.alarms});
    return queries;
}

} // namespace

LabServer::LabServer(const ListenAddress &address, const QString &addressText,
                     PrometheusSettings prometheus, HttpLimits limits)
    : prometheus_(std::move(prometheus)),
      http_(std::make_unique<HttpServer>(address, addressText, limits)) {
    InitLabResources();
    using Request = HttpServer::Request;
    using Response = HttpServer::Response;
    http_->get("/", [this](const Request &, Response &response) {
        serveResource(QStringLiteral(":/lab/lab.html"), "text/html; charset=utf-8", response);
        response.setHeader("Content-Security-Policy", kPagePolicy);
    });
    http_->get("/static/lab.js", [this](const Request &, Response &response) {
        serveResource(QStringLiteral(":/lab/lab.js"), "text/javascript; charset=utf-8", response);
    });
    http_->get("/static/overview.js", [this](const Request &, Response &response) {
        serveResource(QStringLiteral(":/web/overview.js"), "text/javascript; charset=utf-8",
                      response);
    });
    http_->get("/static/kalvora.css", [this](const Request &, Response &response) {
        serveResource(QStringLiteral(":/web/kalvora.css"), "text/css; charset=utf-8", response);
    });
    http_->get("/api/lab", [this](const Request &, Response &response) { serveLab(response); });
}

LabServer::~LabServer() { stop(); }

void LabServer::start(HttpServer::EventHandler onEvent) {
    refresher_ = std::thread([this] { refreshEvery(); });
    http_->start(std::move(onEvent));
}

void LabServer::stop() {
    http_->stop();
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (refresher_.joinable())
        refresher_.join();
}

void LabServer::serveResource(const QString &resource, const char *type,
                              HttpServer::Response &response) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        response.status = 500;
        response.setContent("missing " + resource.toUtf8(), "text/plain; charset=utf-8");
        return;
    }
    response.setHeader("Cache-Control", "no-cache");
    response.setContent(file.readAll(), type);
}

void LabServer::serveLab(HttpServer::Response &response) const {
    QByteArray latest;
    std::chrono::steady_clock::time_point at;
    {
        std::lock_guard lock(latestMutex_);
        latest = latest_;
        at = latestAt_;
    }
    response.setHeader("Cache-Control", "no-store");
    if (latest.isEmpty()) {
        response.status = 503;
        response.setHeader("Retry-After", "1");
        response.setContent(QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                                       QStringLiteral("Prometheus has not been "
                                                                      "asked yet")}})
                                .toJson(QJsonDocument::Compact),
                            "application/json; charset=utf-8");
        return;
    }
    const double age =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
    // The answer's keys are in order and "age_seconds" comes first.
    response.setContent("{\"age_seconds\":" + QByteArray::number(age, 'f', 1) + ',' +
                            latest.mid(1),
                        "application/json; charset=utf-8");
}

void LabServer::refreshEvery() {
    std::unique_lock lock(stopMutex_);
    while (!stopping_) {
        const auto next = std::chrono::steady_clock::now() + kRefreshEvery;
        lock.unlock();
        refresh();
        lock.lock();
        stopped_.wait_until(lock, next, [this] { return stopping_.load(); });
    }
}

// One look: every query at once, bounded by Prometheus's time-out; on an error, what was last
// known with every figure old.
void LabServer::refresh() {
    const auto startedAt = std::chrono::steady_clock::now();
    LabInputs inputs;
    inputs.now = NowSeconds();
    const std::vector<LabQuery> queries = LabQueries(inputs);
    std::vector<QString> promql;
    for (const LabQuery &query : queries)
        promql.push_back(query.promql);
    const std::vector<PrometheusAnswer> answers =
        prometheus_.queryAll(promql, inputs.now, stopping_);
    if (stopping_)
        return;
    QString error;
    for (std::size_t i = 0; i < queries.size() && error.isEmpty(); ++i) {
        PromVector vector = answers[i].error.isEmpty() ? ParsePromVector(answers[i].body)
                                                       : PromVector{{}, answers[i].error};
        error = vector.error;
        *queries[i].into = std::move(vector.samples);
    }
    std::vector<LabBench> benches;
    if (error.isEmpty()) {
        benches = BuildLab(inputs);
        lastBenches_ = benches;
    } else {
        // A banner says why; the page is never empty.
        benches = lastBenches_;
        for (LabBench &bench : benches)
            for (LabChamber &chamber : bench.chambers)
                chamber.answering = false;
    }
    const QByteArray json =
        QJsonDocument(LabJson(benches, inputs.now, prometheus_.settings().url, error))
            .toJson(QJsonDocument::Compact);
    std::lock_guard lock(latestMutex_);
    latest_ = json;
    latestAt_ = startedAt;
}
