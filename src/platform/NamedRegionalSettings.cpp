#include "platform/NamedRegionalSettings.h"

#include <QStringList>
#include <langinfo.h>
#include <locale.h>

namespace {

RegionalSettings SettingsOf(locale_t locale) {
    RegionalSettings settings;
    settings.shortDateFormat = QString::fromLocal8Bit(nl_langinfo_l(D_FMT, locale));
    settings.longTimeFormat = QString::fromLocal8Bit(nl_langinfo_l(T_FMT, locale));
    const QString radix = QString::fromLocal8Bit(nl_langinfo_l(RADIXCHAR, locale));
    settings.decimalSeparator = radix.isEmpty() ? QLatin1Char('.') : radix.front();
    return settings;
}

} // namespace

std::optional<RegionalSettings> ReadNamedRegionalSettings(const QString &name) {
    // An empty name would mean the environment's locale: not a name.
    if (name.trimmed().isEmpty())
        return std::nullopt;
    QStringList candidates = {name};
    if (!name.contains(QLatin1Char('.')) && name != QLatin1String("C") &&
        name != QLatin1String("POSIX"))
        candidates.append(name + QStringLiteral(".UTF-8"));
    for (const QString &candidate : candidates) {
        const QByteArray bytes = candidate.toLocal8Bit();
        const locale_t locale = newlocale(LC_ALL_MASK, bytes.constData(), locale_t(nullptr));
        if (locale == locale_t(nullptr))
            continue;
        const RegionalSettings settings = SettingsOf(locale);
        freelocale(locale);
        return settings;
    }
    return std::nullopt;
}
