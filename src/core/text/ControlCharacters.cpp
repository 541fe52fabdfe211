#include "core/text/ControlCharacters.h"

namespace {

QString Escaped(char32_t c) {
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x80)
        return QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
}

} // namespace

bool IsControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::optional<QString> FirstControlCharacter(QStringView text) {
    for (const char32_t c : text.toUcs4())
        if (IsControlCharacter(c))
            return Escaped(c);
    return std::nullopt;
}

QString EscapeControlCharacters(QStringView text) {
    if (!FirstControlCharacter(text))
        return text.toString();
    QString shown;
    for (const char32_t c : text.toUcs4())
        shown += IsControlCharacter(c) ? Escaped(c) : QString::fromUcs4(&c, 1);
    return shown;
}
