#pragma once
#include "core/time/RegionalSettings.h"

#include <optional>

// The short date format, long time format and decimal separator of a named locale ("C",
// "en_US.UTF-8", "ru_RU"), read without touching the process's own locale. A name without a
// codeset is also tried with ".UTF-8". Empty when this machine has no such locale.
std::optional<RegionalSettings> ReadNamedRegionalSettings(const QString &name);
