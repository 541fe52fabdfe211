#include "logger/alarms/AlarmRuleText.h"

#include "core/protocol/AddressList.h"
#include "command/OptionNumbers.h"

#include "core/text/NumberText.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

constexpr double kLowestTemperature = -200;
constexpr double kHighestTemperature = 400;
constexpr int kLongestSeconds = 7 * 86400;

// "-12.5", "60", "+3": digits with at most one decimal point, never a comma or an exponent.
std::optional<double> ParseCelsius(const QString &text) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]{1,4}(\\.[0-9]{1,3})?$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    const double value = text.toDouble(); // QString::toDouble ignores the locale
    if (value < kLowestTemperature || value > kHighestTemperature)
        return std::nullopt;
    return value;
}

// "300", "90s", "5m", "2h".
std::optional<int> ParseSeconds(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    int unit = 1;
    QString digits = text;
    switch (text.back().unicode()) {
    case u's':
        digits.chop(1);
        break;
    case u'm':
        unit = 60;
        digits.chop(1);
        break;
    case u'h':
        unit = 3600;
        digits.chop(1);
        break;
    default:
        break;
    }
    const auto count = ParseDecimal(digits, 0, kLongestSeconds);
    if (!count || static_cast<long long>(*count) * unit > kLongestSeconds)
        return std::nullopt;
    return *count * unit;
}

QString Kinds() { return QStringLiteral("high, low, deviation, silent, sensor, program"); }

QString TimeText(std::chrono::seconds s) {
    const long long n = s.count();
    if (n != 0 && n % 3600 == 0)
        return QString::number(n / 3600) + QLatin1Char('h');
    if (n != 0 && n % 60 == 0)
        return QString::number(n / 60) + QLatin1Char('m');
    return QString::number(n) + QLatin1Char('s');
}

// Why a part of a rule is refused; none when it is taken.
using Why = std::optional<QString>;

Why ParseChambers(const QString &word, AlarmRule &rule) {
    if (word == QLatin1String("*"))
        return std::nullopt;
    const AddressListResult chambers = ParseAddressList(word, AddressOrder::Ascending);
    if (!chambers.error.isEmpty())
        return QStringLiteral("chambers: %1; or '*' for every chamber").arg(chambers.error);
    rule.chambers = chambers.addresses;
    return std::nullopt;
}

// The kinds with a band of temperatures, which take a hysteresis.
bool Limited(AlarmKind kind) {
    return kind == AlarmKind::High || kind == AlarmKind::Low || kind == AlarmKind::Deviation;
}

// The number after the kind: a temperature, or the time of silent.
Why ParseLimit(const QString &kindWord, const QString &number, AlarmRule &rule) {
    if (number.isEmpty() || number.contains(QLatin1Char('=')))
        return rule.kind == AlarmKind::Silent
                   ? QStringLiteral("silent needs a time, e.g. 'silent 5m'")
                   : QStringLiteral("%1 needs a temperature in °C, e.g. '%1 %2'")
                         .arg(kindWord, rule.kind == AlarmKind::Deviation ? "3" : "60");
    if (rule.kind == AlarmKind::Silent) {
        const auto seconds = ParseSeconds(number);
        if (!seconds || *seconds == 0)
            return QStringLiteral("'%1' is not a time (seconds, or 90s, 5m, 2h; above 0)")
                .arg(number);
        rule.limit = *seconds;
        return std::nullopt;
    }
    const auto celsius = ParseCelsius(number);
    if (!celsius)
        return QStringLiteral("'%1' is not a temperature (°C with a decimal point, %2 to %3)")
            .arg(number)
            .arg(kLowestTemperature)
            .arg(kHighestTemperature);
    if (rule.kind == AlarmKind::Deviation && *celsius <= 0)
        return QStringLiteral("the deviation band must be above 0 °C");
    rule.limit = *celsius;
    return std::nullopt;
}

void SetDefaults(AlarmRule &rule) {
    rule.delay = rule.kind == AlarmKind::Deviation ? kDefaultDeviationDelay
                 : rule.kind == AlarmKind::Silent || rule.kind == AlarmKind::Program
                     ? std::chrono::seconds(0)
                     : kDefaultDelay;
    rule.hysteresis = Limited(rule.kind) ? kDefaultHysteresis : 0;
}

// delay= and repeat=.
Why ParseTimeSetting(const QString &name, const QString &value, AlarmRule &rule) {
    if (rule.kind == AlarmKind::Program)
        return QStringLiteral("a program notice is sent at once and never repeated: no %1=")
            .arg(name);
    if (rule.kind == AlarmKind::Silent && name == QLatin1String("delay"))
        return QStringLiteral("the time of silent is its delay: no delay=");
    const auto seconds = ParseSeconds(value);
    if (!seconds)
        return QStringLiteral("%1='%2' is not a time (seconds, or 90s, 5m, 2h)").arg(name, value);
    (name == QLatin1String("delay") ? rule.delay : rule.repeat) = std::chrono::seconds(*seconds);
    return std::nullopt;
}

Why ParseHysteresis(const QString &value, AlarmRule &rule) {
    if (!Limited(rule.kind))
        return QStringLiteral("only high, low and deviation take a hysteresis");
    const auto celsius = ParseCelsius(value);
    if (!celsius || *celsius < 0)
        return QStringLiteral("hysteresis='%1' is not a temperature of 0 °C or more").arg(value);
    rule.hysteresis = *celsius;
    return std::nullopt;
}

// "name=value"; `seen`: the names before it.
Why ParseSetting(const QString &word, QStringList &seen, AlarmRule &rule) {
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return QStringLiteral("'%1' is not a setting (delay=, hysteresis=, repeat=)").arg(word);
    const QString name = word.left(equals);
    const QString value = word.mid(equals + 1);
    if (seen.contains(name))
        return QStringLiteral("%1 is given twice").arg(name);
    seen << name;
    if (name == QLatin1String("delay") || name == QLatin1String("repeat"))
        return ParseTimeSetting(name, value, rule);
    if (name == QLatin1String("hysteresis"))
        return ParseHysteresis(value, rule);
    return QStringLiteral("unknown setting '%1' (delay=, hysteresis=, repeat=)").arg(name);
}

// The words after "CHAMBERS KIND": the kind's number, if it takes one, then the settings.
Why ParseAfterKind(const QStringList &words, AlarmRule &rule) {
    qsizetype next = 2;
    if (Limited(rule.kind) || rule.kind == AlarmKind::Silent) {
        if (const Why why = ParseLimit(words[1], words.value(next), rule))
            return why;
        ++next;
    }
    SetDefaults(rule);
    QStringList seen;
    for (; next < words.size(); ++next)
        if (const Why why = ParseSetting(words[next], seen, rule))
            return why;
    if (rule.kind == AlarmKind::Deviation && rule.hysteresis >= rule.limit)
        return QStringLiteral("the hysteresis must be less than the band");
    return std::nullopt;
}

} // namespace

AlarmRuleResult ParseAlarmRule(const QString &text) {
    AlarmRuleResult result;
    const auto fail = [&](const QString &why) {
        result.rule = {};
        result.error = QStringLiteral("alarm '%1': %2").arg(text.simplified(), why);
        return result;
    };
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    const QStringList words = text.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.size() < 2)
        return fail(
            QStringLiteral("give the chambers and a kind, e.g. '1,3 high 60' or '* silent 5m'"));
    AlarmRule &rule = result.rule;
    if (const Why why = ParseChambers(words[0], rule))
        return fail(*why);
    const auto kind = AlarmKindFromName(words[1]);
    if (!kind || *kind == AlarmKind::Test)
        return fail(QStringLiteral("unknown kind '%1' (%2)").arg(words[1], Kinds()));
    rule.kind = *kind;
    if (const Why why = ParseAfterKind(words, rule))
        return fail(*why);
    return result;
}

QString AlarmRuleText(const AlarmRule &rule) {
    QStringList chambers;
    for (int chamber : rule.chambers)
        chambers << QString::number(chamber);
    QStringList words{rule.chambers.empty() ? QStringLiteral("*") : chambers.join(QLatin1Char(',')),
                      AlarmKindName(rule.kind)};
    switch (rule.kind) {
    case AlarmKind::High:
    case AlarmKind::Low:
    case AlarmKind::Deviation:
        words << FloatToText(rule.limit, QLatin1Char('.'))
              << QStringLiteral("delay=") + TimeText(rule.delay)
              << QStringLiteral("hysteresis=") + FloatToText(rule.hysteresis, QLatin1Char('.'));
        break;
    case AlarmKind::Silent:
        words << TimeText(std::chrono::seconds(static_cast<long long>(rule.limit)));
        break;
    case AlarmKind::Sensor:
        words << QStringLiteral("delay=") + TimeText(rule.delay);
        break;
    default:
        break;
    }
    if (rule.kind != AlarmKind::Program)
        words << QStringLiteral("repeat=") + TimeText(rule.repeat);
    return words.join(QLatin1Char(' '));
}
