#pragma once
#include "core/time/RegionalSettings.h"

// Reads the short date format, long time format and decimal separator of the current locale
// (call after setlocale(LC_ALL, "")).
RegionalSettings ReadSystemRegionalSettings();

// True when the dates follow the C/POSIX locale (C.UTF-8 included): no LANG or LC_* set, as
// under systemd, or one naming a locale this PC lacks. Such a locale has no regional choice.
bool SystemLocaleIsPlain();
