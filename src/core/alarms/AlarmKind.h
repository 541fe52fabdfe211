#pragma once
// The kinds of alarm and their names, one table: the option syntax, the events journal and the
// metrics use the name; the page and the report the Russian words.
#include <QJsonObject>
#include <QString>
#include <optional>

enum class AlarmKind { High, Low, Deviation, Silent, Sensor, Program, Test };

// "high", "low", "deviation", "silent", "sensor", "program", "test": the names of the option
// syntax, the events journal and the metrics.
QString AlarmKindName(AlarmKind kind);
std::optional<AlarmKind> AlarmKindFromName(const QString &name);
// The kind in the words of the page and the report: "нет ответа" for "silent". A name the
// program does not know (a newer logger's) comes back unchanged.
QString AlarmKindRussian(const QString &name);
// Name -> Russian words of every kind, for the overview page.
QJsonObject AlarmKindRussianByName();
