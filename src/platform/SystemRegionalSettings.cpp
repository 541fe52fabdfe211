#include "platform/SystemRegionalSettings.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

RegionalSettings ReadSystemRegionalSettings() {
    RegionalSettings settings;
    settings.shortDateFormat = QString::fromLocal8Bit(nl_langinfo(D_FMT));
    settings.longTimeFormat = QString::fromLocal8Bit(nl_langinfo(T_FMT));
    const QString radix = QString::fromLocal8Bit(nl_langinfo(RADIXCHAR));
    settings.decimalSeparator = radix.isEmpty() ? QLatin1Char('.') : radix.front();
    return settings;
}

bool SystemLocaleIsPlain() {
    const char *name = std::setlocale(LC_TIME, nullptr);
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}
