#include "core/text/TerminalText.h"

#include "core/text/ControlCharacters.h"

QString QuotedForTerminal(const QString &text) {
    QString inner = text;
    // The backslash first: the escapes that follow must not be escaped again.
    inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inner.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + EscapeControlCharacters(inner) + QLatin1Char('\'');
}
