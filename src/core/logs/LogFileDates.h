#pragma once
// The date in a log file's name: which format the logger writes it in, which formats a bad
// --file-date-format would bring, and the formats a reader tries when its own fails. Formats are
// strftime patterns, as RegionalSettings holds them.
#include <QString>
#include <QStringList>

// The logger's date format when the lab names none. A locale of its own (ru_RU, de_DE ...) gives
// its short date, as the window on the same PC does, so that the window's and the logger's files
// sort and read alike. The C/POSIX locale (no LANG, as under systemd) says nothing about the lab:
// its "%m/%d/%y" is no one's choice, so the window's usual "%d.%m.%Y" is taken instead.
QString DefaultFileDateFormat(bool plainLocale, const QString &localeShortDate);

// Why the pattern cannot date a file name: empty when it can. It must write the day, month and
// year in digits only (no month or weekday names, which depend on the locale) and read back as
// the same date.
QString FileDateFormatError(const QString &pattern);

// The formats other machines name their files in, in the order a reader tries them after its own:
// the window's and the logger's default, the C locale's (the logger's names before it had a
// default of its own), ISO 8601, and the US one. Where two of them read one name as two dates
// the first wins: "12_13_26" is the C locale's 13 December 2026, never the year 26.
QStringList KnownFileDateFormats();
