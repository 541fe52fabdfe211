#include "web/ListenAddress.h"

#include "command/OptionNumbers.h"

std::optional<ListenAddress> ParseListenAddress(const QString &text) {
    QString host;
    QString port;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            // A port alone stays on this machine: the pages have no login.
            const auto number = ParseDecimal(text, 1, 65535);
            if (!number)
                return std::nullopt;
            return ListenAddress{"127.0.0.1", *number};
        }
        host = text.left(colon);
        port = text.mid(colon + 1);
        if (host.contains(QLatin1Char(':'))) // an IPv6 address without brackets is ambiguous
            return std::nullopt;
    }
    const auto number = ParseDecimal(port, 1, 65535);
    if (host.isEmpty() || host.contains(QLatin1Char(' ')) || !number)
        return std::nullopt;
    return ListenAddress{host.toStdString(), *number};
}
