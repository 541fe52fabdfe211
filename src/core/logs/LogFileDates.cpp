#include "core/logs/LogFileDates.h"

#include "core/logs/LogFormat.h"
#include "core/time/MomentPattern.h"
#include "core/time/RegionalSettings.h"

namespace {

// A date text, or a date pattern, as it stands in a file name ("/" and ":" made "_").
QString AsInFileName(const QString &date) { return FileTimeStamp(date, QString()).chopped(1); }

bool ReadsBack(const QString &pattern, const QDate &date) {
    RegionalSettings settings;
    settings.shortDateFormat = pattern;
    const QString text = FormatDate(settings, AsTm(date, QTime(0, 0)));
    return ReadDate(AsInFileName(text), AsInFileName(ExpandMomentPattern(pattern))) == date;
}

} // namespace

QString DefaultFileDateFormat(bool plainLocale, const QString &localeShortDate) {
    if (plainLocale || localeShortDate.isEmpty())
        return RegionalSettings{}.shortDateFormat;
    return localeShortDate;
}

QString FileDateFormatError(const QString &pattern) {
    // A day past the 12th and one before it: a pattern that mixes up day and month, or leaves
    // out any of day, month and year, fails one of them.
    for (const QDate &date : {QDate(2031, 11, 24), QDate(2009, 2, 3)})
        if (!ReadsBack(pattern, date))
            return QStringLiteral("'%1' does not write the day, month and year in digits that "
                                  "read back (e.g. %d.%m.%Y, %Y-%m-%d)")
                .arg(pattern);
    return QString();
}

QStringList KnownFileDateFormats() {
    return {QStringLiteral("%d.%m.%Y"), QStringLiteral("%m/%d/%y"), QStringLiteral("%Y-%m-%d"),
            QStringLiteral("%m/%d/%Y")};
}
