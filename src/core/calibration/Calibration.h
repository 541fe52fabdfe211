#pragma once
// The chambers' calibrations as their certificates give them, from the lab's calibration file
// (YAML, one per PC, read by the report, the logger and the pages):
//
//     chambers:
//       1:                            # the chamber's bus address
//         certificate: K-117/2026
//         calibrated: 2026-06-02
//         due: 2027-06-01             # the last day it holds
//         corrections:                # the indication's correction at the calibrated points, K
//           - { at: -40, correction: 0.4 }
//           - { at: 80, correction: -0.3 }
//
// The correction at a temperature is interpolated linearly between the points and held constant
// beyond them; the corrected temperature is the indicated one plus its correction. The logs stay
// raw: corrections are applied where figures are worked out, never where readings are written.
// Pure: the file's text in, the figures out.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <map>
#include <optional>

struct CalibrationPoint {
    double at = 0;         // °C, a calibrated set-point
    double correction = 0; // K, added to the indication there
};

struct ChamberCalibration {
    QString certificate;
    QDate calibrated;
    QDate due; // the last day the calibration holds: overdue from the midnight that ends it
    QList<CalibrationPoint> points; // ascending by `at`, at least one, no `at` twice

    double correctionAt(double indicated) const;
    double corrected(double indicated) const { return indicated + correctionAt(indicated); }
    // Whether a reading of this local date was recorded while the calibration was overdue.
    bool overdueOn(const QDate &date) const { return date > due; }
};

enum class CalibrationStatus {
    Valid,
    DueSoon, // overdue within kCalibrationDueSoonDays
    Overdue,
};
constexpr int kCalibrationDueSoonDays = 30;

// On the local date `today`.
CalibrationStatus CalibrationStatusOn(const ChamberCalibration &calibration, const QDate &today);
// "valid", "due_soon", "overdue": the status as JSON and the pages name it.
const char *CalibrationStatusKey(CalibrationStatus status);

struct CalibrationFile {
    std::map<int, ChamberCalibration> chambers; // by bus address
    QByteArray sha256Hex;                       // of the file's bytes, lower-case hex

    const ChamberCalibration *find(int chamber) const {
        const auto it = chambers.find(chamber);
        return it == chambers.end() ? nullptr : &it->second;
    }
};

struct CalibrationParse {
    std::optional<CalibrationFile> file;
    QString error; // set when file is empty: "line 7: due: not a date (YYYY-MM-DD)"
};

// Refused: not YAML, a key this program does not know, a chamber outside 0..250 or given twice,
// a missing certificate or date, a due date before the calibration, no points, a point twice,
// a number that is not finite. The error names the line (1-based) wherever YAML knows it.
CalibrationParse ParseCalibration(const QByteArray &text);
