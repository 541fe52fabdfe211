#include "WindowAudit.h"

#include "PortUnit.h"
#include "core/audit/AuditCommands.h"
#include "core/logs/Errors.h"
#include "core/text/ControlCharacters.h"
#include "platform/AuditFile.h"
#include "platform/LogFolder.h"

#include <QApplication>
#include <QInputDialog>

// The box asks again for a reason it does not take: an empty one, or one with a control
// character (the trail keeps a reason as one line of plain text), saying why.
std::optional<QString> AskAuditReason(const QString &words) {
    QString refusal;
    for (;;) {
        bool ok = false;
        const QString reason = QInputDialog::getText(
            QApplication::activeWindow(), QStringLiteral("Kalvora"),
            words + refusal + QStringLiteral("\nПричина изменения (записывается в журнал аудита):"),
            QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        const QString given = reason.trimmed();
        if (const std::optional<QString> control = FirstControlCharacter(given))
            refusal = QStringLiteral("\nПричина не принята: в ней управляющий символ (%1). "
                                     "Напишите её одной строкой обычного текста.")
                          .arg(*control);
        else if (!given.isEmpty())
            return given;
    }
}

std::function<std::optional<QString>(const QString &words)> AuditReasonHook = AskAuditReason;

bool RecordWindowCommand(int chamber, const QJsonObject &what) {
    using namespace PortUnit;
    const AuditSettings settings = ReadAuditSettings();
    if (!settings.error.isEmpty())
        throw KalvoraError(settings.error + QStringLiteral("; nothing was sent"));
    if (!settings.enabled)
        return true;
    QString reason;
    if (settings.reasonRequired) {
        const std::optional<QString> given =
            AuditReasonHook(what.value(QLatin1String("words")).toString());
        if (!given)
            return false;
        reason = *given;
        if (const std::optional<QString> control = FirstControlCharacter(reason))
            throw KalvoraError(
                QStringLiteral("The reason holds a control character (%1); nothing was sent")
                    .arg(*control));
    }
    const QString folder = !settings.folder.isEmpty() ? settings.folder
                           : LogFolder.isEmpty()      ? DefaultLogFolder()
                                                      : LogFolder;
    const QDateTime now = QDateTime::currentDateTime();
    const bool known = LastReadingAt.isValid() && LastReadingChamber == chamber;
    const KeptTexts kept{CurrentTemperatureText, SetTemperatureText, ProgramText, StepText,
                         CycleText};
    AppendAuditRecord(folder,
                      AuditRecord{now, CurrentProcessWho(QStringLiteral("kalvora")), what,
                                  BeforeReading(kept, known ? LastReadingAt : QDateTime(), now),
                                  QStringLiteral("sent"), reason, std::nullopt});
    return true;
}
