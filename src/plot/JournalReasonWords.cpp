#include "JournalReasonWords.h"

#include <QRegularExpression>
#include <array>

namespace JournalReasonWords {

namespace {

struct Wording {
    const char *original;
    const char *russian;
};

// The signals the logger stops on, and a few it may be killed by.
constexpr std::array<Wording, 5> kSignals{{
    {"SIGTERM", "остановлен сигналом завершения"},
    {"SIGINT", "остановлен прерыванием (Ctrl+C)"},
    {"SIGHUP", "остановлен: закрыт управляющий терминал"},
    {"SIGQUIT", "остановлен сигналом выхода"},
    {"SIGKILL", "принудительно завершён"},
}};

// glibc's strerror texts of the errors a serial port or a file gives.
constexpr std::array<Wording, 18> kErrors{{
    {"Input/output error", "ошибка ввода-вывода"},
    {"No such device", "устройство отключено"},
    {"No such device or address", "устройство отключено или недоступно"},
    {"No such file or directory", "устройство или файл не найдены"},
    {"Permission denied", "нет прав доступа"},
    {"Operation not permitted", "операция не разрешена"},
    {"Device or resource busy", "устройство занято другой программой"},
    {"Connection timed out", "истекло время ожидания"},
    {"Resource temporarily unavailable", "ресурс временно недоступен"},
    {"Interrupted system call", "системный вызов прерван"},
    {"Inappropriate ioctl for device", "устройство не является последовательным портом"},
    {"Bad file descriptor", "порт закрыт"},
    {"Broken pipe", "канал разорван"},
    {"Protocol error", "ошибка протокола устройства"},
    {"No space left on device", "нет места на диске"},
    {"Read-only file system", "файловая система только для чтения"},
    {"Too many open files", "открыто слишком много файлов"},
    {"Invalid argument", "недопустимый параметр"},
}};

template <std::size_t N>
QString Find(const std::array<Wording, N> &table, const QString &original) {
    for (const Wording &wording : table)
        if (original.compare(QLatin1String(wording.original), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(wording.russian);
    return {};
}

bool InRussian(const QString &text) {
    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text.contains(cyrillic);
}

} // namespace

QString Stop(const QString &signalOrReason) {
    static const QRegularExpression signalName(QStringLiteral("^SIG[A-Z0-9+]+$"));
    if (!signalName.match(signalOrReason).hasMatch()) {
        const QString known = Find(kErrors, signalOrReason.trimmed());
        if (!known.isEmpty() || InRussian(signalOrReason))
            return QStringLiteral("остановлен из-за ошибки: ") +
                   (known.isEmpty() ? signalOrReason : known);
        return QStringLiteral("остановлен из-за ошибки (") + signalOrReason + QLatin1Char(')');
    }
    const QString known = Find(kSignals, signalOrReason);
    return (known.isEmpty() ? QStringLiteral("остановлен сигналом") : known) +
           QStringLiteral(" (") + signalOrReason + QLatin1Char(')');
}

QString SystemError(const QString &text) {
    const QString known = Find(kErrors, text.trimmed());
    if (!known.isEmpty())
        return known;
    if (text.isEmpty() || InRussian(text))
        return text;
    return QStringLiteral("системная ошибка (") + text + QLatin1Char(')');
}

} // namespace JournalReasonWords
