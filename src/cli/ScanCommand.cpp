#include "command/Bus.h"
#include "cli/Commands.h"

#include "core/protocol/BusAddress.h"
#include "core/protocol/ModbusRtu.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// "asked 37 of 251 (0–250), found 2"
QString ProgressText(int asked, int from, int to, int found) {
    return QStringLiteral("asked %1 of %2 (%3–%4), found %5")
        .arg(asked)
        .arg(to - from + 1)
        .arg(from)
        .arg(to)
        .arg(found);
}

// One line on stderr, rewritten in place, for a technician watching a scan that can take
// minutes; only on a terminal, so that a script or a log gets the addresses alone.
class ScanProgress {
public:
    ScanProgress(int from, int to) : from_(from), to_(to), shown_(::isatty(STDERR_FILENO) == 1) {}

    void show(int asked, int found) {
        if (!shown_)
            return;
        const QString text = ProgressText(asked, from_, to_, found);
        // Spaces over whatever a longer line before left.
        const int pad = std::max(0, static_cast<int>(width_) - static_cast<int>(text.size()));
        std::fprintf(stderr, "\r%s%*s", text.toUtf8().constData(), pad, "");
        std::fflush(stderr);
        width_ = std::max(width_, text.size());
    }
    // Before an address goes to stdout on the same terminal, and at the end.
    void clear() {
        if (!shown_ || width_ == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stderr);
        width_ = 0;
    }

private:
    int from_;
    int to_;
    bool shown_;
    qsizetype width_ = 0;
};

} // namespace

int RunScan(const QStringList &arguments) {
    CommandLine line(
        QStringLiteral("scan"), QString(),
        QStringLiteral(
            "Probes the bus addresses --from to --to with the window's probe (a read of 3 input\n"
            "registers) and prints each address that answers, one per line. An address counts\n"
            "as found only when a complete reply of that address with function 4 and a right\n"
            "CRC arrives (an echo of the probe is skipped): stricter than the window, which\n"
            "takes any address-then-4 pair."),
        {5, 160});
    line.addValueOption(QStringLiteral("from"), QStringLiteral("A"),
                        QStringLiteral("First address to probe (default: 0)."));
    line.addValueOption(
        QStringLiteral("to"), QStringLiteral("B"),
        QStringLiteral("Last address to probe (default: %1).").arg(kHighestBusAddress));
    if (const auto done = line.parse(arguments))
        return *done;
    line.expectPositional(0, QStringLiteral("no arguments"));
    const int from = line.intValue(QStringLiteral("from"), 0, 0, kHighestBusAddress);
    const int to = line.intValue(QStringLiteral("to"), kHighestBusAddress, 0, kHighestBusAddress);
    if (to < from)
        throw CliError{kExitUsage, QStringLiteral("--to %1 is below --from %2").arg(to).arg(from)};

    Bus bus(line.common());
    ScanProgress progress(from, to);
    int found = 0;
    for (int address = from; address <= to; ++address) {
        progress.show(address - from + 1, found);
        const auto probe = BuildReadRequest(static_cast<std::uint8_t>(address), 4, 3);
        const ExchangeResult result = bus.exchange(probe);
        if (result.outcome == ExchangeResult::Outcome::WriteFailed ||
            result.outcome == ExchangeResult::Outcome::PortLost) {
            progress.clear();
            throw CliError{kExitPort, bus.outcomeText(result)};
        }
        if (result.outcome == ExchangeResult::Outcome::Ok) {
            progress.clear();
            std::printf("%d\n", address);
            std::fflush(stdout);
            ++found;
        }
    }
    progress.clear();
    return kExitOk;
}
