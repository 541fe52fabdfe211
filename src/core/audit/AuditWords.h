#pragma once
// The audit trail's lines in words, as `kalvora-cli audit show` and the test report print them.
#include <QJsonObject>
#include <QString>

// "принято" for "ok", "отправлено" for the window's "sent"; a chamber's answer as the tool wrote
// it in English, in the words of the outcome table: "frame 3: exception 2 (illegal data
// address)" is "кадр 3: ответ-исключение 2 (illegal data address)". The trail keeps the English,
// so trails already written read the same; an answer the program has no words for stands as it
// is.
QString AuditOutcomeWords(const QString &outcome);
// An alarm test's outcome: "доставлено", or "не доставлено: " and the channel's reason in English.
QString AlarmTestOutcomeWords(const QString &outcome);
// "anna (1000)@lab-pc"; a relayed write's adds its link: "unknown@lab-pc, линия /run/kalvora/COM2".
QString AuditWhoWords(const QJsonObject &who);
