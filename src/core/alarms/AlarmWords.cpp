#include "core/alarms/AlarmWords.h"

#include "core/protocol/ExchangeOutcome.h"
#include "core/text/NumberText.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

// What a notification tells, beyond its kind.
enum class AlarmSituation { Raised, Cleared, ProgramChanged, RunEnded, CyclesReached, Test };

// A text names the figures it shows in braces, by the names the payloads give them: {chamber},
// {value}, {limit}, {temperature}, {set_temperature}, {reason} (in the text's language),
// {program}, {previous_program}, {cycle}, {cycles}, and {host} for the test notice. Degrees and
// seconds are written to a tenth, with a comma in Russian and a point in English.
struct AlarmWords {
    AlarmKind kind;
    AlarmSituation situation;
    const char *russian; // UTF-8
    const char *english;
};

using K = AlarmKind;
using S = AlarmSituation;

constexpr AlarmWords kTable[] = {
    {K::High, S::Raised, "Камера {chamber}: температура {value} °C выше предела {limit} °C",
     "Chamber {chamber}: temperature {value} °C above the limit {limit} °C"},
    {K::High, S::Cleared, "Камера {chamber}: температура {value} °C снова ниже предела {limit} °C",
     "Chamber {chamber}: temperature {value} °C back below the limit {limit} °C"},
    {K::Low, S::Raised, "Камера {chamber}: температура {value} °C ниже предела {limit} °C",
     "Chamber {chamber}: temperature {value} °C below the limit {limit} °C"},
    {K::Low, S::Cleared, "Камера {chamber}: температура {value} °C снова выше предела {limit} °C",
     "Chamber {chamber}: temperature {value} °C back above the limit {limit} °C"},
    {K::Deviation, S::Raised,
     "Камера {chamber}: температура {temperature} °C отклонилась от заданной {set_temperature} °C "
     "на {value} °C (допуск {limit} °C)",
     "Chamber {chamber}: temperature {temperature} °C is {value} °C off the set "
     "{set_temperature} °C (band {limit} °C)"},
    {K::Deviation, S::Cleared,
     "Камера {chamber}: температура {temperature} °C снова в пределах {limit} °C от заданной "
     "{set_temperature} °C",
     "Chamber {chamber}: temperature {temperature} °C back within {limit} °C of the set "
     "{set_temperature} °C"},
    {K::Silent, S::Raised, "Камера {chamber}: нет исправных показаний {value} с ({reason})",
     "Chamber {chamber}: no good reading for {value} s ({reason})"},
    {K::Silent, S::Cleared, "Камера {chamber}: снова отвечает после {value} с без показаний",
     "Chamber {chamber}: answers again after {value} s without a reading"},
    {K::Sensor, S::Raised, "Камера {chamber}: недостоверная температура (неисправен датчик?)",
     "Chamber {chamber}: implausible temperature (sensor fault?)"},
    {K::Sensor, S::Cleared, "Камера {chamber}: температура снова достоверна: {value} °C",
     "Chamber {chamber}: temperature plausible again: {value} °C"},
    {K::Program, S::ProgramChanged,
     "Камера {chamber}: программа {previous_program} сменилась на {program}",
     "Chamber {chamber}: program {previous_program} changed to {program}"},
    {K::Program, S::RunEnded,
     "Камера {chamber}: программа {previous_program} сменилась на {program} (выполнение "
     "закончено)",
     "Chamber {chamber}: program {previous_program} changed to {program} (run ended)"},
    {K::Program, S::CyclesReached,
     "Камера {chamber}: программа {program} дошла до цикла {cycle} из {cycles}",
     "Chamber {chamber}: program {program} reached cycle {cycle} of {cycles}"},
    {K::Test, S::Test, "проверка оповещения с {host}, это не тревога",
     "test notification from {host}, not an alarm"},
};

constexpr const char *kRepeatedRussian = " (повтор)";
constexpr const char *kRepeatedEnglish = " (repeated)";

enum class Language { Russian, English };

// What a text's figures are taken from.
struct Source {
    const AlarmNotification &n;
    Language language;
    const QString &host;
};

// Temperatures come in tenths; a difference of two of them must not print as 14.9999999999.
QString Tenths(const std::optional<double> &value, Language language) {
    const QChar separator = language == Language::Russian ? QLatin1Char(',') : QLatin1Char('.');
    return FloatToText(std::round(value.value_or(0) * 10) / 10, separator);
}

QString Whole(const std::optional<unsigned> &value) { return QString::number(value.value_or(0)); }

QString Reason(const Source &s) {
    return s.language == Language::Russian ? OutcomeRussian(s.n.reason)
                                           : OutcomeEnglish(s.n.reason);
}

struct Figure {
    std::string_view name;
    QString (*text)(const Source &s);
};

constexpr Figure kFigures[] = {
    {"chamber", [](const Source &s) { return QString::number(s.n.chamber); }},
    {"value", [](const Source &s) { return Tenths(s.n.value, s.language); }},
    {"limit", [](const Source &s) { return Tenths(s.n.limit, s.language); }},
    {"temperature", [](const Source &s) { return Tenths(s.n.temperature, s.language); }},
    {"set_temperature", [](const Source &s) { return Tenths(s.n.setTemperature, s.language); }},
    {"reason", Reason},
    {"program", [](const Source &s) { return Whole(s.n.program); }},
    {"previous_program", [](const Source &s) { return Whole(s.n.previousProgram); }},
    {"cycle", [](const Source &s) { return Whole(s.n.cycle); }},
    {"cycles", [](const Source &s) { return Whole(s.n.cycles); }},
    {"host", [](const Source &s) { return s.host; }},
};

constexpr bool IsFigure(std::string_view name) {
    return std::any_of(std::begin(kFigures), std::end(kFigures),
                       [&](const Figure &f) { return f.name == name; });
}

// Every brace in a text opens the name of a figure and is closed: a misspelt name fails the
// build rather than print nothing.
constexpr bool NamesFiguresOnly(std::string_view text) {
    for (std::size_t open = text.find('{'); open != std::string_view::npos;
         open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos || !IsFigure(text.substr(open + 1, close - open - 1)))
            return false;
    }
    return true;
}

constexpr bool EveryTextNamesFiguresOnly() {
    return std::all_of(std::begin(kTable), std::end(kTable), [](const AlarmWords &row) {
        return NamesFiguresOnly(row.russian) && NamesFiguresOnly(row.english);
    });
}
static_assert(EveryTextNamesFiguresOnly());

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString FigureText(std::string_view name, const Source &source) {
    for (const Figure &f : kFigures)
        if (f.name == name)
            return f.text(source);
    return {};
}

// In one pass: a figure's own text (a reason a newer logger stored, a host's name) is never
// searched for names.
QString Fill(std::string_view pattern, const Source &source) {
    QString text;
    std::size_t from = 0;
    for (std::size_t open = pattern.find('{'); open != std::string_view::npos;
         open = pattern.find('{', from)) {
        const std::size_t close = pattern.find('}', open);
        text += Utf8(pattern.substr(from, open - from));
        text += FigureText(pattern.substr(open + 1, close - open - 1), source);
        from = close + 1;
    }
    return text + Utf8(pattern.substr(from));
}

AlarmSituation SituationOf(const AlarmNotification &n) {
    if (n.kind == K::Program) {
        if (n.previousProgram && n.program && *n.previousProgram != *n.program)
            return *n.program == 0 ? S::RunEnded : S::ProgramChanged;
        return S::CyclesReached;
    }
    return n.state == AlarmState::Raised ? S::Raised : S::Cleared;
}

const AlarmWords *RowOf(AlarmKind kind, AlarmSituation situation) {
    for (const AlarmWords &row : kTable)
        if (row.kind == kind && row.situation == situation)
            return &row;
    return nullptr;
}

void Compose(AlarmNotification &n, AlarmSituation situation, const QString &host) {
    if (const AlarmWords *row = RowOf(n.kind, situation)) {
        n.messageRu = Fill(row->russian, {n, Language::Russian, host});
        n.messageEn = Fill(row->english, {n, Language::English, host});
    }
}

} // namespace

void ComposeAlarmTexts(AlarmNotification &n) {
    if (n.kind != K::Test)
        Compose(n, SituationOf(n), QString());
    if (n.repeated) {
        n.messageRu += QString::fromUtf8(kRepeatedRussian);
        n.messageEn += QLatin1String(kRepeatedEnglish);
    }
}

void ComposeAlarmTestTexts(AlarmNotification &n, const QString &host) { Compose(n, S::Test, host); }
