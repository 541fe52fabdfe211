#include "core/audit/AuditWords.h"

#include "core/audit/AuditTrail.h"
#include "core/protocol/ExchangeOutcome.h"

#include <QMap>
#include <QRegularExpression>
#include <optional>

namespace {

// An answer as the tool words it: the outcome's English words, then what it adds to them, an
// exception's name (" (illegal data address)") or the system's reason (": Input/output error").
std::optional<QString> AnswerWords(QStringView answer) {
    if (const auto whole = ParseOutcomeEnglish(answer))
        return OutcomeRussian(whole->outcome, whole->exceptionCode);
    for (const QLatin1String addition : {QLatin1String(" ("), QLatin1String(": ")}) {
        const qsizetype at = answer.indexOf(addition);
        if (at < 0)
            continue;
        if (const auto head = ParseOutcomeEnglish(answer.left(at)))
            return OutcomeRussian(head->outcome, head->exceptionCode) + answer.mid(at).toString();
    }
    return std::nullopt;
}

} // namespace

QString AuditOutcomeWords(const QString &outcome) {
    static const QMap<QString, QString> writerWords{
        {QStringLiteral("sent"), QStringLiteral("отправлено")},
        {QStringLiteral("sending"), QStringLiteral("отправлено, ответ не записан")},
        {QStringLiteral("ok"), QStringLiteral("принято")},
        {kAuditLineTooLate, QStringLiteral("не отправлено (строка журнала записана слишком поздно)")}};
    if (const auto found = writerWords.constFind(outcome); found != writerWords.constEnd())
        return *found;
    // A write of several frames names the frame that was not answered: "frame 3: no answer".
    static const QRegularExpression framePrefix(QStringLiteral("^frame ([0-9]+): "));
    const QRegularExpressionMatch frame = framePrefix.match(outcome);
    const auto answer = AnswerWords(QStringView(outcome).mid(frame.capturedLength()));
    if (!answer)
        return outcome;
    return frame.hasMatch() ? QStringLiteral("кадр %1: ").arg(frame.captured(1)) + *answer
                            : *answer;
}

QString AlarmTestOutcomeWords(const QString &outcome) {
    return outcome == QLatin1String("delivered") ? QStringLiteral("доставлено")
                                                 : QStringLiteral("не доставлено: ") + outcome;
}

QString AuditWhoWords(const QJsonObject &who) {
    QString text = who.value(QLatin1String("user")).toString();
    // A relayed write without a known user has no uid: null, not 0 (root's).
    if (who.value(QLatin1String("uid")).isDouble())
        text += QStringLiteral(" (%1)").arg(who.value(QLatin1String("uid")).toInteger());
    text += QLatin1Char('@') + who.value(QLatin1String("host")).toString();
    if (who.contains(QLatin1String("link")))
        text += QStringLiteral(", линия ") + who.value(QLatin1String("link")).toString();
    return text;
}
