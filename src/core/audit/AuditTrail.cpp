#include "core/audit/AuditTrail.h"

#include "core/text/OrderedJsonObject.h"
#include "core/time/IsoTime.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

// A moment given in a zone of its own (a relayed write's, a test's) keeps it; one in local time
// gets the system's.
QString LocalTimeText(const QDateTime &moment) {
    return IsoLocalTimeWithMs(moment.date(), moment.time(), moment.offsetFromUtc());
}

std::optional<QJsonObject> TrailObject(const QByteArray &line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue seq = object.value(QLatin1String("seq"));
    const QJsonValue prev = object.value(QLatin1String("prev"));
    if (!seq.isDouble() || seq.toDouble() < 1 ||
        seq.toDouble() != static_cast<double>(seq.toInteger()) ||
        !(prev.isString() || prev.isNull()))
        return std::nullopt;
    return object;
}

struct Piece {
    QByteArray bytes;
    int number = 0;
    bool torn = false; // the last piece, without a line end
};

QList<Piece> Pieces(const QByteArray &bytes) {
    QList<Piece> pieces;
    const QList<QByteArray> parts = bytes.split('\n');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (last && parts[i].isEmpty())
            break;
        pieces.append({parts[i], static_cast<int>(i + 1), last});
    }
    return pieces;
}

QString Where(const QString &file, int line) { return QStringLiteral("%1:%2").arg(file).arg(line); }

QString TornLastNote(const QString &where) {
    return where + QStringLiteral(": torn last line (a write cut short, not part of the chain)");
}
QString TornNote(const QString &where) {
    return where + QStringLiteral(": torn line (a write cut short, not part of the chain)");
}
QString DamagedNote(const QString &where) {
    return where + QStringLiteral(": not a line of the trail (damaged or replaced)");
}

struct ChainLink {
    qint64 seq = 0;
    QByteArray prev; // empty for null: the trail's first line
};

ChainLink LinkOf(const QJsonObject &object) {
    return {object.value(QLatin1String("seq")).toInteger(),
            object.value(QLatin1String("prev")).toString().toLatin1()};
}

bool Continues(const AuditHead &last, const ChainLink &link) {
    return link.seq == last.sequence + 1 && link.prev == last.hash;
}

// Why the first line of the files cannot come after `start`, the head they were to start after
// (an empty one: the trail's very start).
QString StartFault(const AuditHead &start, const ChainLink &link) {
    if (start.hash.isEmpty())
        return QStringLiteral(": the trail starts at sequence number %1, not 1 (lines removed at "
                              "its start, or the files before it not given)")
            .arg(link.seq);
    return QStringLiteral(": sequence number %1 does not continue from the head given (seq %2 "
                          "sha256 %3): lines removed or changed at the start, or another head")
        .arg(link.seq)
        .arg(start.sequence)
        .arg(QString::fromLatin1(start.hash));
}

// Why the line at `where` cannot come after `last`, the line at `lastWhere` (empty: the head the
// files start after); empty when it can.
QString LinkFault(const AuditHead &last, const QString &lastWhere, const QString &where,
                  const ChainLink &link) {
    if (lastWhere.isEmpty())
        return Continues(last, link) ? QString() : where + StartFault(last, link);
    if (link.seq != last.sequence + 1)
        return where + QStringLiteral(": sequence number %1 where %2 was due (a line removed, "
                                      "moved or added)")
                           .arg(link.seq)
                           .arg(last.sequence + 1);
    if (link.prev != last.hash)
        return where + QStringLiteral(": the hash of the line before does not match (%1 was "
                                      "changed, or the line inserted)")
                           .arg(lastWhere);
    return {};
}

} // namespace

QByteArray AuditLineHash(const QByteArray &line) {
    return QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex();
}

QByteArray AuditLine(const AuditHead &previous, const AuditRecord &record) {
    const QJsonValue prev = previous.hash.isEmpty()
                                ? QJsonValue(QJsonValue::Null)
                                : QJsonValue(QString::fromLatin1(previous.hash));
    // The chain first, so that a reader sees it first; the other members in alphabetical
    // order (docs/audit.md). The hash covers these bytes: the order never changes.
    OrderedJsonObject line;
    line.add(QStringLiteral("seq"), previous.sequence + 1).add(QStringLiteral("prev"), prev);
    if (!record.before.isUndefined()) // as a JSON object leaves an undefined member out
        line.add(QStringLiteral("before"), record.before);
    if (record.completes)
        line.add(QStringLiteral("completes"), *record.completes);
    line.add(QStringLiteral("local"), LocalTimeText(record.moment))
        .add(QStringLiteral("outcome"), record.outcome);
    if (!record.reason.isEmpty())
        line.add(QStringLiteral("reason"), record.reason);
    line.add(QStringLiteral("utc"), record.moment.toUTC().toString(Qt::ISODateWithMs))
        .add(QStringLiteral("what"), record.what)
        .add(QStringLiteral("who"), record.who);
    return line.toJson();
}

std::optional<AuditHead> LastAuditHead(const QByteArray &fileBytes) {
    const QList<Piece> pieces = Pieces(fileBytes);
    for (qsizetype i = pieces.size() - 1; i >= 0; --i) {
        if (pieces[i].torn)
            continue;
        if (const auto object = TrailObject(pieces[i].bytes))
            return AuditHead{object->value(QLatin1String("seq")).toInteger(),
                             AuditLineHash(pieces[i].bytes)};
    }
    return std::nullopt;
}

QString AuditFileName(const QDate &date) {
    return QStringLiteral("audit-%1.jsonl").arg(date.toString(QStringLiteral("yyyy-MM")));
}

QString AuditFileForLine(const QDate &utcDate, const QStringList &namesInFolder) {
    static const QRegularExpression monthFile(QStringLiteral("^audit-[0-9]{4}-[0-9]{2}\\.jsonl$"));
    QString file = AuditFileName(utcDate);
    for (const QString &name : namesInFolder)
        if (name > file && monthFile.match(name).hasMatch())
            file = name;
    return file;
}

QList<QJsonObject> AuditLines(const QByteArray &fileBytes) {
    QList<QJsonObject> lines;
    for (const Piece &piece : Pieces(fileBytes))
        if (const auto object = TrailObject(piece.bytes))
            lines.append(*object);
    return lines;
}

AuditVerification VerifyAuditFiles(const QList<AuditFileBytes> &files,
                                   const std::optional<AuditHead> &after) {
    AuditVerification result;
    std::optional<AuditHead> last = after; // the line the next one must name
    QString lastWhere;                     // where it stands; empty for `after`
    QStringList foreign;                   // lines passed over since the last trail line
    const auto fail = [&result](const QString &text) {
        result.intact = false;
        result.failure = text;
        return result;
    };
    for (const AuditFileBytes &file : files) {
        for (const Piece &piece : Pieces(file.bytes)) {
            const QString where = Where(file.name, piece.number);
            const auto object = TrailObject(piece.bytes);
            if (!object) {
                // A write cut short (a power cut) leaves a line without its end; the writer
                // that comes next ends it and goes on from the line before. Whether it was one
                // shows at the next line: it must name the line before it.
                if (piece.torn)
                    result.notes << TornLastNote(where);
                else
                    foreign << where;
                continue;
            }
            const ChainLink link = LinkOf(*object);
            if (!last) {
                if (link.prev.isEmpty() && link.seq != 1)
                    return fail(where + QStringLiteral(": sequence number %1 opens the trail, "
                                                       "1 was due (lines removed at its start)")
                                            .arg(link.seq));
                result.startsAfter = AuditHead{link.seq - 1, link.prev};
            } else if (!foreign.isEmpty() && !Continues(*last, link)) {
                return fail(DamagedNote(foreign.first()));
            } else if (const QString fault = LinkFault(*last, lastWhere, where, link);
                       !fault.isEmpty()) {
                return fail(fault);
            }
            for (const QString &torn : std::as_const(foreign))
                result.notes << TornNote(torn);
            foreign.clear();
            last = AuditHead{link.seq, AuditLineHash(piece.bytes)};
            lastWhere = where;
            ++result.lines;
        }
        result.fileHeads.append(last.value_or(AuditHead{}));
    }
    if (!foreign.isEmpty())
        return fail(DamagedNote(foreign.first()));
    if (last)
        result.head = *last;
    return result;
}

AuditReading ReadAuditFiles(const QList<AuditFileBytes> &files) {
    AuditReading reading;
    AuditHead last; // the trail's start, until a line is read
    QStringList foreign;
    // Lines passed over were writes cut short when the next line names the one before them.
    const auto settle = [&reading, &foreign](bool torn) {
        for (const QString &where : std::as_const(foreign))
            (torn ? reading.notes : reading.damaged)
                << (torn ? TornNote(where) : DamagedNote(where));
        foreign.clear();
    };
    for (const AuditFileBytes &file : files) {
        for (const Piece &piece : Pieces(file.bytes)) {
            const QString where = Where(file.name, piece.number);
            const auto object = TrailObject(piece.bytes);
            if (!object) {
                if (piece.torn)
                    reading.notes << TornLastNote(where);
                else
                    foreign << where;
                continue;
            }
            settle(Continues(last, LinkOf(*object)));
            last = AuditHead{LinkOf(*object).seq, AuditLineHash(piece.bytes)};
            reading.lines.append(*object);
        }
    }
    settle(false);
    return reading;
}
