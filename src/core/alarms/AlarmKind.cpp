#include "core/alarms/AlarmKind.h"

namespace {

struct KindName {
    AlarmKind kind;
    const char *name;
    const char *russian; // UTF-8
};

constexpr KindName kKindNames[] = {
    {AlarmKind::High, "high", "выше предела"},
    {AlarmKind::Low, "low", "ниже предела"},
    {AlarmKind::Deviation, "deviation", "отклонение от заданной"},
    {AlarmKind::Silent, "silent", "нет ответа"},
    {AlarmKind::Sensor, "sensor", "недостоверная температура"},
    {AlarmKind::Program, "program", "программа"},
    {AlarmKind::Test, "test", "проверка"},
};

} // namespace

QString AlarmKindName(AlarmKind kind) {
    for (const KindName &k : kKindNames)
        if (k.kind == kind)
            return QLatin1String(k.name);
    return {};
}

std::optional<AlarmKind> AlarmKindFromName(const QString &name) {
    for (const KindName &k : kKindNames)
        if (name == QLatin1String(k.name))
            return k.kind;
    return std::nullopt;
}

QString AlarmKindRussian(const QString &name) {
    for (const KindName &k : kKindNames)
        if (name == QLatin1String(k.name))
            return QString::fromUtf8(k.russian);
    return name;
}

QJsonObject AlarmKindRussianByName() {
    QJsonObject words;
    for (const KindName &k : kKindNames)
        words.insert(QLatin1String(k.name), QString::fromUtf8(k.russian));
    return words;
}
