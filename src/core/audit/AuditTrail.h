#pragma once
// The audit trail of writes to chambers (docs/audit.md): one JSON object a line, chained by
// SHA-256. Each line carries its sequence number and the hash of the line before it (of the file
// before it, for a file's first line), so an edited, removed, reordered or inserted line breaks
// the chain. Pure: building a line, finding a file's head, verifying files.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The last line of a trail: the next line continues from it. An empty hash: no line yet.
// The outcome that completes a relayed write whose "sending" line reached the file only after the
// logger had refused the write for want of it.
inline const QString kAuditLineTooLate = QStringLiteral("not sent (its line came too late)");

struct AuditHead {
    qint64 sequence = 0;
    QByteArray hash; // lowercase hex SHA-256 of the line's bytes, without its line end
    bool operator==(const AuditHead &) const = default;
};

// What a writer knows about one write; the chain members are added by AuditLine().
struct AuditRecord {
    QDateTime moment;  // in any zone; written as UTC and as local time with its offset
    QJsonObject who;   // user, uid, host, program, pid (and link for a relayed write)
    QJsonObject what;  // chamber, command, words, values, frames
    QJsonValue before; // the chamber's last reading and its age, or null when none is known
    QString outcome;   // "sent", "sending", "ok", "no answer", ...
    QString reason;    // empty: none given
    std::optional<qint64> completes; // the sequence number of the line whose answer this is
};

// One line without its line end: {"seq":N,"prev":"<hash>"|null,"before":...,...}, the chain
// first and the other members in alphabetical order.
QByteArray AuditLine(const AuditHead &previous, const AuditRecord &record);
QByteArray AuditLineHash(const QByteArray &line);

// The head of a file's bytes: its last whole line that is a trail line. A torn last line (no
// line end, a write cut short) and other lines that are no trail line are passed over.
std::optional<AuditHead> LastAuditHead(const QByteArray &fileBytes);

// "audit-2026-12.jsonl": one file per month, so that no file grows without end and the names
// sort in the order of the chain.
QString AuditFileName(const QDate &date);
// The file a line of `utcDate` goes into, given the names in the trail's folder: its month's,
// or the newest month's file there when the clock is behind it (stepped back across a month's
// end), so that the files in the order of their names stay one chain. Other names are passed
// over.
QString AuditFileForLine(const QDate &utcDate, const QStringList &namesInFolder);

struct AuditFileBytes {
    QString name;
    QByteArray bytes;
};

struct AuditVerification {
    bool intact = true;
    QString failure;       // the first bad line and what is wrong with it
    AuditHead head;        // of the last line verified
    AuditHead startsAfter; // what the first file's first line names, when no start was given
    qint64 lines = 0;
    QStringList notes;          // torn lines: writes cut short, not part of the chain
    QList<AuditHead> fileHeads; // the head at each file's end, a file after another
};

// Checks every line of the files, in the order given, as one chain. `after`: the head the files
// must start after, an empty one for the trail's very start (seq 1), the head noted of the older
// files when they were archived; without it the files may start anywhere, and startsAfter says
// where.
AuditVerification VerifyAuditFiles(const QList<AuditFileBytes> &files,
                                   const std::optional<AuditHead> &after = std::nullopt);

// The files' trail lines, to be read, and the lines that are none, named as verify names them: a
// torn line (a write cut short) is no fault, a damaged one is.
struct AuditReading {
    QList<QJsonObject> lines;
    QStringList damaged; // "FILE:N: not a line of the trail (damaged or replaced)"
    QStringList notes;   // torn lines
};
AuditReading ReadAuditFiles(const QList<AuditFileBytes> &files);

// The lines of a file that are trail lines (torn and foreign lines left out), parsed.
QList<QJsonObject> AuditLines(const QByteArray &fileBytes);
