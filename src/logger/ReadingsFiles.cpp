#include "logger/ReadingsFiles.h"

#include "command/CliError.h"
#include "logger/EventJournal.h"
#include "logger/state/LoggerState.h"

#include "core/logs/LogFormat.h"
#include "core/readings/ReadingReport.h"

#include <QDir>
#include <QTemporaryFile>

namespace {

QString WhyText(ChamberFiles::Why why) {
    switch (why) {
    case ChamberFiles::Why::Start:
        return QStringLiteral("start");
    case ChamberFiles::Why::Date:
        return QStringLiteral("date");
    case ChamberFiles::Why::Offset:
        return QStringLiteral("offset");
    }
    return QString();
}

} // namespace

ReadingsFiles::ReadingsFiles(const QString &folder, const std::vector<int> &chambers,
                             const RegionalSettings &regional, bool csv, LoggerState &state)
    : folder_(folder), regional_(regional) {
    const auto onNewFile = [&state](int address, const QString &path, ChamberFiles::Why why) {
        state.newFile(address, path, WhyText(why));
    };
    for (int address : chambers)
        chambers_.push_back({ChamberFiles(address, folder, regional, csv, onNewFile), {}, {},
                             false, {}});
}

// The chambers' files come with their first readings, perhaps long after the start; a folder
// that takes no file must still stop the start, before the service says it is ready.
void ReadingsFiles::checkFolder() const {
    QTemporaryFile probe(QDir(folder_).filePath(QStringLiteral(".kalvora-XXXXXX")));
    if (!probe.open())
        throw CliError{kExitFile, QDir(folder_).absolutePath() + QStringLiteral("/: ") +
                                      probe.errorString()};
}

void ReadingsFiles::handle(const StateEvent &event) {
    if (const auto *reading = std::get_if<state_event::Reading>(&event))
        take(*reading);
}

// Any reply makes the chamber's files when it has none yet, its CSV row needing them. An
// implausible temperature composes no record: the kept text is an older reading's, and the log
// must never show it under a newer time.
void ReadingsFiles::take(const state_event::Reading &reading) {
    const auto found = std::find_if(chambers_.begin(), chambers_.end(), [&](const Chamber &c) {
        return c.files.address() == reading.chamber;
    });
    if (found == chambers_.end())
        return;
    Chamber &c = *found;
    c.files.open(reading.at);
    KeepTexts(reading.values, c.kept, regional_.decimalSeparator);
    if (reading.sensorOk) {
        c.record = ComposeLogRecord(FormatTime(regional_, AsTm(reading.at)),
                                    c.kept.currentTemperature, c.kept.program, c.kept.step,
                                    c.kept.cycle);
        c.recordPending = true;
        c.recordMoment = reading.at;
    }
    c.files.appendCsvRow(reading.at, CsvRow(IsoLocalTime(reading.at), reading.values).toUtf8());
}

void ReadingsFiles::writeRecords() {
    for (Chamber &c : chambers_)
        AppendPendingRecord(c.record, c.recordPending, [&c](const QByteArray &bytes) {
            c.files.appendRecord(c.recordMoment, bytes);
        });
}
