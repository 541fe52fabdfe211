#include "ConditionsModel.h"

namespace {

bool Within(qint64 instant, std::optional<qint64> from, std::optional<qint64> to) {
    return (!from || instant >= *from) && (!to || instant <= *to);
}

// The program's row for the reading's step, when a program file gives that program.
const StepValues *ProgrammedStep(const Reading &reading,
                                 const std::map<int, ProgramInput> &programs) {
    if (!reading.program || !reading.step)
        return nullptr;
    const auto found = programs.find(*reading.program);
    if (found == programs.end() || *reading.step < 1 || *reading.step > found->second.steps)
        return nullptr;
    return &found->second.rows[static_cast<std::size_t>(*reading.step - 1)];
}

ConditionSample SampleOf(const Reading &reading, qint64 instant,
                         const std::map<int, ProgramInput> &programs) {
    ConditionSample sample;
    sample.instant = instant;
    sample.temperature = reading.temperature;
    sample.setTemperature = reading.setTemperature;
    sample.program = reading.program;
    sample.step = reading.step;
    sample.cycle = reading.cycle;
    sample.timeToModeMinutes = reading.timeToModeSetPointMinutes;
    if (const StepValues *programmed = ProgrammedStep(reading, programs)) {
        if (!sample.setTemperature)
            sample.setTemperature = programmed->temperature;
        if (!sample.timeToModeMinutes)
            sample.timeToModeMinutes =
                programmed->timeToModeHours * 60 + programmed->timeToModeMinutes;
    }
    return sample;
}

QList<ConditionSample> Corrected(QList<ConditionSample> samples,
                                 const ChamberCalibration &calibration) {
    for (ConditionSample &sample : samples)
        if (sample.temperature)
            sample.temperature = calibration.corrected(*sample.temperature);
    return samples;
}

QList<OverduePeriod> OverduePeriods(const QList<Reading> &readings, const QList<qint64> &instants,
                                    const ChamberCalibration &calibration,
                                    std::optional<qint64> from, std::optional<qint64> to) {
    QList<OverduePeriod> periods;
    bool open = false;
    for (qsizetype i = 0; i < readings.size(); ++i) {
        if (!Within(instants[i], from, to))
            continue;
        const bool overdue = calibration.overdueOn(readings[i].date);
        if (overdue && open)
            periods.last().to = instants[i];
        else if (overdue)
            periods.append({instants[i], instants[i]});
        open = overdue;
    }
    return periods;
}

} // namespace

QList<ConditionSample> ConditionSamplesOf(const QList<Reading> &readings,
                                          const QList<qint64> &instants,
                                          const std::map<int, ProgramInput> &programs,
                                          std::optional<qint64> from, std::optional<qint64> to) {
    QList<ConditionSample> samples;
    for (qsizetype i = 0; i < readings.size(); ++i)
        if (Within(instants[i], from, to))
            samples.append(SampleOf(readings[i], instants[i], programs));
    return samples;
}

ChamberConditions AssessChamberConditions(const ChamberReadings &chamber,
                                          const QList<qint64> &instants,
                                          const ConditionSettings &settings,
                                          std::optional<qint64> from, std::optional<qint64> to) {
    ChamberConditions conditions;
    const QList<ConditionSample> samples =
        ConditionSamplesOf(chamber.readings, instants, settings.programs, from, to);
    conditions.indicated = AssessConditions(samples, settings.tolerances);
    const ChamberCalibration *calibration = settings.calibration && chamber.chamber
                                                ? settings.calibration->find(*chamber.chamber)
                                                : nullptr;
    if (!calibration)
        return conditions;
    conditions.calibration = *calibration;
    conditions.corrected = AssessConditions(Corrected(samples, *calibration), settings.tolerances);
    conditions.overdue = OverduePeriods(chamber.readings, instants, *calibration, from, to);
    return conditions;
}
