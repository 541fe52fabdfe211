#include "core/calibration/Calibration.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace {

constexpr int kLastBusAddress = 250;

// What is wrong with the file, and the node it is wrong at (whose line the error names).
struct Refusal {
    YAML::Mark mark;
    QString problem;
};

[[noreturn]] void Refuse(const YAML::Node &at, const QString &problem) {
    throw Refusal{at.Mark(), problem};
}

QString Text(const std::string &text) { return QString::fromStdString(text); }

QString KeyOf(const YAML::Node &key) {
    if (!key.IsScalar())
        Refuse(key, QStringLiteral("a key must be a name"));
    return Text(key.Scalar());
}

// Each key once, and only the known ones: a misspelt key would otherwise be a silent default.
void OnlyKnownKeys(const YAML::Node &map, const std::set<QString> &known, const QString &where) {
    std::set<QString> seen;
    for (const auto &entry : map) {
        const QString key = KeyOf(entry.first);
        if (!known.count(key)) {
            QStringList names(known.begin(), known.end());
            Refuse(entry.first, QStringLiteral("%1: '%2' is not a known key (known: %3)")
                                    .arg(where, key, names.join(QStringLiteral(", "))));
        }
        if (!seen.insert(key).second)
            Refuse(entry.first, QStringLiteral("%1: %2 is given twice").arg(where, key));
    }
}

YAML::Node Needed(const YAML::Node &map, const char *key, const YAML::Node &owner,
                  const QString &where) {
    const YAML::Node node = map[key];
    if (!node || node.IsNull())
        Refuse(owner, QStringLiteral("%1: %2 is missing").arg(where, QLatin1String(key)));
    return node;
}

YAML::Node NeededScalar(const YAML::Node &map, const char *key, const YAML::Node &owner,
                        const QString &where) {
    const YAML::Node node = Needed(map, key, owner, where);
    if (!node.IsScalar())
        Refuse(node, QStringLiteral("%1: must be a single value").arg(QLatin1String(key)));
    return node;
}

QDate DateOf(const YAML::Node &node, const char *key) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const QString text = Text(node.Scalar());
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!form.match(text).hasMatch() || !date.isValid())
        Refuse(node, QStringLiteral("%1: not a date (YYYY-MM-DD)").arg(QLatin1String(key)));
    return date;
}

double NumberOf(const YAML::Node &point, const char *key) {
    const YAML::Node node = point[key];
    if (!node || node.IsNull())
        Refuse(point, QStringLiteral("corrections: %1 is missing").arg(QLatin1String(key)));
    bool ok = false;
    const double number = node.IsScalar() ? Text(node.Scalar()).trimmed().toDouble(&ok) : 0;
    if (!ok || !std::isfinite(number))
        Refuse(node, QStringLiteral("%1: not a finite number").arg(QLatin1String(key)));
    return number;
}

QList<CalibrationPoint> PointsOf(const YAML::Node &corrections) {
    if (!corrections.IsSequence())
        Refuse(corrections, QStringLiteral("corrections: must be a list of { at, correction }"));
    if (corrections.size() == 0)
        Refuse(corrections, QStringLiteral("corrections: no points"));
    QList<CalibrationPoint> points;
    for (const YAML::Node &point : corrections) {
        if (!point.IsMap())
            Refuse(point, QStringLiteral("corrections: a point must be { at, correction }"));
        OnlyKnownKeys(point, {QStringLiteral("at"), QStringLiteral("correction")},
                      QStringLiteral("corrections"));
        const CalibrationPoint read{NumberOf(point, "at"), NumberOf(point, "correction")};
        for (const CalibrationPoint &earlier : points)
            if (earlier.at == read.at)
                Refuse(point,
                       QStringLiteral("corrections: the point at %1 is given twice").arg(read.at));
        points.append(read);
    }
    std::sort(points.begin(), points.end(),
              [](const CalibrationPoint &a, const CalibrationPoint &b) { return a.at < b.at; });
    return points;
}

ChamberCalibration ChamberOf(const YAML::Node &key, const YAML::Node &value, int chamber) {
    const QString where = QStringLiteral("chamber %1").arg(chamber);
    if (!value.IsMap())
        Refuse(key, where + QStringLiteral(": must hold certificate, calibrated, due and "
                                           "corrections"));
    OnlyKnownKeys(value,
                  {QStringLiteral("certificate"), QStringLiteral("calibrated"),
                   QStringLiteral("due"), QStringLiteral("corrections")},
                  where);
    ChamberCalibration calibration;
    calibration.certificate =
        Text(NeededScalar(value, "certificate", key, where).Scalar()).trimmed();
    if (calibration.certificate.isEmpty())
        Refuse(value["certificate"], where + QStringLiteral(": certificate is empty"));
    calibration.calibrated = DateOf(NeededScalar(value, "calibrated", key, where), "calibrated");
    const YAML::Node due = NeededScalar(value, "due", key, where);
    calibration.due = DateOf(due, "due");
    if (calibration.due < calibration.calibrated)
        Refuse(due, QStringLiteral("due: before the calibration (%1)")
                        .arg(calibration.calibrated.toString(Qt::ISODate)));
    calibration.points = PointsOf(Needed(value, "corrections", key, where));
    return calibration;
}

int ChamberNumberOf(const YAML::Node &key) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    const QString text = KeyOf(key);
    const int chamber = text.toInt();
    if (!digits.match(text).hasMatch() || chamber > kLastBusAddress)
        Refuse(key, QStringLiteral("'%1' is not a chamber's bus address (0..%2)")
                        .arg(text)
                        .arg(kLastBusAddress));
    return chamber;
}

std::map<int, ChamberCalibration> ChambersOf(const YAML::Node &root) {
    const QString noChambers = QStringLiteral("not a calibration file: it has no chambers");
    if (!root.IsMap())
        Refuse(root, noChambers);
    OnlyKnownKeys(root, {QStringLiteral("chambers")}, QStringLiteral("the file"));
    if (!root["chambers"])
        Refuse(root, noChambers);
    const YAML::Node chambers = root["chambers"];
    if (!chambers.IsMap())
        Refuse(chambers.IsNull() ? root : chambers,
               QStringLiteral("chambers: must map bus addresses to calibrations"));
    std::map<int, ChamberCalibration> read;
    for (const auto &entry : chambers) {
        const int chamber = ChamberNumberOf(entry.first);
        if (read.count(chamber))
            Refuse(entry.first, QStringLiteral("chamber %1 is given twice").arg(chamber));
        read.emplace(chamber, ChamberOf(entry.first, entry.second, chamber));
    }
    return read;
}

QString Located(const YAML::Mark &mark, const QString &problem) {
    if (mark.is_null() || mark.line < 0)
        return problem;
    return QStringLiteral("line %1: %2").arg(mark.line + 1).arg(problem);
}

} // namespace

double ChamberCalibration::correctionAt(double indicated) const {
    if (points.isEmpty())
        return 0;
    if (!(indicated > points.front().at))
        return points.front().correction;
    if (indicated >= points.back().at)
        return points.back().correction;
    const auto above = std::upper_bound(
        points.begin(), points.end(), indicated,
        [](double value, const CalibrationPoint &point) { return value < point.at; });
    const CalibrationPoint &low = *(above - 1);
    const CalibrationPoint &high = *above;
    const double share = (indicated - low.at) / (high.at - low.at);
    return low.correction + share * (high.correction - low.correction);
}

CalibrationStatus CalibrationStatusOn(const ChamberCalibration &calibration, const QDate &today) {
    if (calibration.overdueOn(today))
        return CalibrationStatus::Overdue;
    if (today.daysTo(calibration.due) < kCalibrationDueSoonDays)
        return CalibrationStatus::DueSoon;
    return CalibrationStatus::Valid;
}

const char *CalibrationStatusKey(CalibrationStatus status) {
    switch (status) {
    case CalibrationStatus::Valid:
        return "valid";
    case CalibrationStatus::DueSoon:
        return "due_soon";
    case CalibrationStatus::Overdue:
        return "overdue";
    }
    return "valid";
}

CalibrationParse ParseCalibration(const QByteArray &text) {
    CalibrationParse parse;
    try {
        CalibrationFile file;
        file.chambers = ChambersOf(YAML::Load(text.toStdString()));
        file.sha256Hex = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
        parse.file = std::move(file);
    } catch (const Refusal &refusal) {
        parse.error = Located(refusal.mark, refusal.problem);
    } catch (const YAML::Exception &error) {
        parse.error = Located(error.mark, Text(error.msg));
    }
    return parse;
}
