#pragma once
// A text from outside (a user name a client sent) as one field of a line for a terminal or a
// log that keeps lines: whatever it holds, the line stays one line and the field ends where the
// reader sees its closing quote.
#include <QString>

// `text` between single quotes, its control characters escaped as EscapeControlCharacters
// writes them (core/text/ControlCharacters.h), a quote and a backslash within as \' and \\.
QString QuotedForTerminal(const QString &text);
