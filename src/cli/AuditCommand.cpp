// kalvora-cli audit verify|show: checks the chain of audit trail files, or prints them as a table.
#include "cli/Commands.h"

#include "command/CliError.h"
#include "command/CommandLine.h"
#include "core/audit/AuditTrail.h"
#include "core/audit/AuditWords.h"
#include "core/text/ControlCharacters.h"
#include "core/text/IntegerText.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <climits>
#include <cstdio>

namespace {

const char kAuditHelp[] = R"(Usage: kalvora-cli audit verify|show [options] FILE...
verify checks an audit trail's chain over the files in the order given (one
month each, oldest first): every line's sequence number and the hash of the
line before it. The first file starts the trail (its first line is seq 1),
unless --after names the head the files before it ended with. It prints the
head at each file's end and the trail's head (the last sequence number and
hash) and exits 0, or names the first bad line and what is wrong with it and
exits 8. A torn last line (a write cut short by a power cut) is reported and is
no fault of the trail. show prints the writes (and alarm tests) recorded in the
files as a table, control characters as escapes (\n, \x1b); a line that is no
line of the trail is named on standard error, and show exits 8.

Options:
  --after SEQ:SHA256
                 verify: the files continue the trail from this head (noted from
                 verify before the older files were archived).
  --chamber N    show: the writes to chamber N only.
  --from T       show: from T on (a local date, 2026-12-01, or a date and time,
                 2026-12-01T14:00).
  --to T         show: up to T (a date: its whole day included).
  --json         show: the lines themselves, one JSON object a line.
  -h, --help     Show this help and exit.

Exit status:
  0 ok, 2 usage, 6 a file cannot be read, 8 verify found the trail broken, or
  show a line that is no line of the trail.
)";

void Print(const QString &text) { std::fputs(text.toUtf8().constData(), stdout); }

QList<AuditFileBytes> ReadFiles(const QStringList &paths) {
    if (paths.isEmpty())
        throw CliError{kExitUsage, QStringLiteral("audit: name at least one FILE")};
    QList<AuditFileBytes> files;
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw CliError{kExitFile,
                           QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
        files.append({path, file.readAll()});
    }
    return files;
}

QString HeadText(const AuditHead &head) {
    return QStringLiteral("seq %1 sha256 %2")
        .arg(head.sequence)
        .arg(QString::fromLatin1(head.hash.isEmpty() ? QByteArray("none") : head.hash));
}

// --after SEQ:SHA256: the head the older files ended with; without it the trail starts at seq 1.
AuditHead StartOption(const QCommandLineParser &parser) {
    if (!parser.isSet(QStringLiteral("after")))
        return {};
    const QString text = parser.value(QStringLiteral("after"));
    static const QRegularExpression form(QStringLiteral("^([0-9]+):([0-9a-fA-F]{64})$"));
    const QRegularExpressionMatch match = form.match(text);
    const std::optional<int> sequence =
        match.hasMatch() ? ParseDecimal(match.capturedView(1), 1, INT_MAX) : std::nullopt;
    if (!sequence)
        throw CliError{kExitUsage, QStringLiteral("--after: '%1' is not SEQ:SHA256 (a sequence "
                                                  "number and a hash, as verify prints them)")
                                       .arg(text)};
    return {*sequence, match.captured(2).toLower().toLatin1()};
}

int Verify(const QCommandLineParser &parser, const QStringList &paths) {
    const AuditHead start = StartOption(parser);
    const QList<AuditFileBytes> files = ReadFiles(paths);
    const AuditVerification result = VerifyAuditFiles(files, start);
    for (const QString &note : result.notes)
        Print(note + QLatin1Char('\n'));
    if (!result.intact) {
        PrintError(QStringLiteral("audit trail broken: ") + result.failure);
        return kExitBrokenTrail;
    }
    if (!start.hash.isEmpty())
        Print(QStringLiteral("starts after: ") + HeadText(start) + QLatin1Char('\n'));
    for (qsizetype i = 0; i < files.size(); ++i)
        Print(QStringLiteral("%1: ends at ").arg(files[i].name) + HeadText(result.fileHeads[i]) +
              QLatin1Char('\n'));
    Print(QStringLiteral("intact: %1 lines\nhead: ").arg(result.lines) + HeadText(result.head) +
          QLatin1Char('\n'));
    return kExitOk;
}

QDateTime Bound(const QCommandLineParser &parser, const QString &name, bool end) {
    if (!parser.isSet(name))
        return {};
    const QString text = parser.value(name);
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return end ? date.addDays(1).startOfDay() : date.startOfDay();
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    if (!moment.isValid())
        throw CliError{kExitUsage,
                       QStringLiteral("--%1: '%2' is no date or date and time").arg(name, text)};
    return moment;
}

// --chamber N: a bus address, as every command takes one.
std::optional<int> ChamberOption(const QCommandLineParser &parser) {
    if (!parser.isSet(QStringLiteral("chamber")))
        return std::nullopt;
    try {
        return BusAddressArgument(parser.value(QStringLiteral("chamber")));
    } catch (CliError &error) {
        error.message.prepend(QStringLiteral("--chamber: "));
        throw;
    }
}

// The window keeps the texts it showed, the tool the numbers it read.
QString Cell(const QJsonObject &reading, const char *name) {
    const QJsonValue value = reading.value(QLatin1String(name));
    if (value.isDouble())
        return QString::number(value.toDouble());
    return value.isString() ? value.toString() : QStringLiteral("—");
}

QString BeforeWords(const QJsonValue &before) {
    if (!before.isObject())
        return QStringLiteral("—");
    const QJsonObject reading = before.toObject();
    if (reading.contains(QLatin1String("unread")))
        return QStringLiteral("не прочитано: ") + reading.value(QLatin1String("unread")).toString();
    return QStringLiteral("уставка %1, программа %2, шаг %3, цикл %4 (%5 с назад)")
        .arg(Cell(reading, "set_temperature"), Cell(reading, "program"), Cell(reading, "step"),
             Cell(reading, "cycle"))
        .arg(qRound(reading.value(QLatin1String("age_s")).toDouble()));
}

void PrintTable(const QList<QStringList> &rows) {
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const QStringList &row : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c)
            cells << (c + 1 == row.size() ? row[c] : row[c].leftJustified(widths[c]));
        Print(cells.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n'));
    }
}

// A line that concerns no chamber (an alarm test) has none to show.
QString ChamberCell(const QJsonObject &what) {
    const QJsonValue chamber = what.value(QLatin1String("chamber"));
    return chamber.isDouble() ? QString::number(chamber.toInt()) : QStringLiteral("—");
}

QString OutcomeCell(const QJsonObject &what, const QString &outcome) {
    if (what.value(QLatin1String("command")).toString() == QLatin1String("alarm_test"))
        return AlarmTestOutcomeWords(outcome);
    return AuditOutcomeWords(outcome);
}

// A write's cells as the file holds them; `outcome`: the answer its tool wrote later, else its
// own.
QStringList TableCells(const QJsonObject &line, const QString &outcome) {
    const QJsonObject what = line.value(QLatin1String("what")).toObject();
    const QJsonObject who = line.value(QLatin1String("who")).toObject();
    QString program = who.value(QLatin1String("program")).toString();
    if (who.contains(QLatin1String("link")))
        program += QStringLiteral(" через ") + who.value(QLatin1String("link")).toString();
    return {QString::number(line.value(QLatin1String("seq")).toInteger()),
            line.value(QLatin1String("local"))
                .toString()
                .left(19)
                .replace(QLatin1Char('T'), QLatin1Char(' ')),
            AuditWhoWords(who),
            program,
            ChamberCell(what),
            what.value(QLatin1String("words")).toString(),
            BeforeWords(line.value(QLatin1String("before"))),
            OutcomeCell(what, outcome),
            line.value(QLatin1String("reason")).toString()};
}

// Whatever a file holds, each write stays on its row: control characters are shown escaped.
QStringList TableRow(const QJsonObject &line, const QString &outcome) {
    QStringList row = TableCells(line, outcome);
    for (QString &cell : row)
        cell = EscapeControlCharacters(cell);
    return row;
}

// A line as JSON: Qt escapes the controls below U+0020; the others are escaped here, so that
// the text stays the same JSON and reaches the terminal as plain characters.
QString JsonLine(const QJsonObject &line) {
    const QString json = QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
    if (!FirstControlCharacter(json))
        return json;
    QString shown;
    for (const char32_t c : json.toUcs4())
        shown += IsControlCharacter(c)
                     ? QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'))
                     : QString::fromUcs4(&c, 1);
    return shown;
}

struct Selection {
    std::optional<int> chamber;
    QDateTime from;
    QDateTime to;
    bool contains(const QJsonObject &line) const {
        const QJsonObject what = line.value(QLatin1String("what")).toObject();
        const QDateTime at =
            QDateTime::fromString(line.value(QLatin1String("utc")).toString(), Qt::ISODateWithMs);
        return !(chamber && what.value(QLatin1String("chamber")).toInt(-1) != *chamber) &&
               !(from.isValid() && at < from) && !(to.isValid() && at >= to);
    }
};

void PrintWrites(const QList<QJsonObject> &lines, const Selection &selection) {
    // A tool that awaits the chamber's answer writes it on a line of its own after the frames.
    QMap<qint64, QString> answers;
    for (const QJsonObject &line : lines)
        if (line.contains(QLatin1String("completes")))
            answers.insert(line.value(QLatin1String("completes")).toInteger(),
                           line.value(QLatin1String("outcome")).toString());
    QList<QStringList> rows{
        {QStringLiteral("№"), QStringLiteral("Время"), QStringLiteral("Пользователь"),
         QStringLiteral("Программа"), QStringLiteral("Камера"), QStringLiteral("Команда"),
         QStringLiteral("Было"), QStringLiteral("Итог"), QStringLiteral("Причина")}};
    for (const QJsonObject &line : lines) {
        if (!selection.contains(line) || line.contains(QLatin1String("completes")))
            continue;
        const qint64 seq = line.value(QLatin1String("seq")).toInteger();
        rows.append(
            TableRow(line, answers.value(seq, line.value(QLatin1String("outcome")).toString())));
    }
    PrintTable(rows);
}

int Show(const QCommandLineParser &parser, const QStringList &paths) {
    if (parser.isSet(QStringLiteral("after")))
        throw CliError{kExitUsage, QStringLiteral("--after: verify's option, not show's")};
    const Selection selection{ChamberOption(parser), Bound(parser, QStringLiteral("from"), false),
                              Bound(parser, QStringLiteral("to"), true)};
    const AuditReading reading = ReadAuditFiles(ReadFiles(paths));
    if (parser.isSet(QStringLiteral("json"))) {
        for (const QJsonObject &line : reading.lines)
            if (selection.contains(line))
                Print(JsonLine(line) + QLatin1Char('\n'));
    } else {
        PrintWrites(reading.lines, selection);
    }
    for (const QString &note : reading.notes)
        PrintWarning(note);
    for (const QString &damaged : reading.damaged)
        PrintWarning(damaged + QStringLiteral(": not shown"));
    return reading.damaged.isEmpty() ? kExitOk : kExitBrokenTrail;
}

} // namespace

int RunAudit(const QStringList &arguments) {
    const QString action = arguments.value(0);
    if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
        Print(QString::fromUtf8(kAuditHelp));
        return kExitOk;
    }
    if (action != QLatin1String("verify") && action != QLatin1String("show"))
        throw CliError{kExitUsage,
                       QStringLiteral("audit: verify or show (try: kalvora-cli audit --help)")};
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("after"), QString(), QStringLiteral("SEQ:SHA256")});
    parser.addOption({QStringLiteral("chamber"), QString(), QStringLiteral("N")});
    parser.addOption({QStringLiteral("from"), QString(), QStringLiteral("T")});
    parser.addOption({QStringLiteral("to"), QString(), QStringLiteral("T")});
    parser.addOption({QStringLiteral("json"), QString()});
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    if (!parser.parse(QStringList{QStringLiteral("audit")} + arguments.mid(1)))
        throw CliError{kExitUsage,
                       parser.errorText() + QStringLiteral(" (try: kalvora-cli audit --help)")};
    if (parser.isSet(QStringLiteral("help"))) {
        Print(QString::fromUtf8(kAuditHelp));
        return kExitOk;
    }
    if (action == QLatin1String("verify"))
        return Verify(parser, parser.positionalArguments());
    return Show(parser, parser.positionalArguments());
}
