#pragma once
// The logger's journal keeps some texts as the operating system gave them: the name of the
// signal that stopped it, and the C library's English error texts (the logger runs without a
// locale under systemd). The report words them in Russian.
#include <QString>

namespace JournalReasonWords {

// "SIGTERM" -> "остановлен сигналом завершения (SIGTERM)"; a reason that is no signal's name
// (the logger ended on an error) -> "остановлен из-за ошибки: …".
QString Stop(const QString &signalOrReason);

// "Input/output error" -> "ошибка ввода-вывода". A text already in Russian (a logger run under
// a Russian locale) stays as it is; an unknown English one is kept in parentheses.
QString SystemError(const QString &text);

} // namespace JournalReasonWords
