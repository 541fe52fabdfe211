#include "core/alarms/ProgramAlarm.h"

void ProgramAlarm::observe(const AlarmObservation &o, std::vector<AlarmNotification> &out) {
    if (!o.values || !o.values->program)
        return;
    const ReadingValues &v = *o.values;
    const bool reached = v.cycles && v.cycle && *v.cycles > 0 && *v.cycle >= *v.cycles;
    if (seenReading_ && (program_ != v.program || (reached && !cyclesReached_))) {
        AlarmNotification n = watch_.notification(o.wallTime);
        n.program = v.program;
        n.previousProgram = program_;
        n.cycle = v.cycle;
        n.cycles = v.cycles;
        n.value = *v.program;
        n.temperature = v.currentTemperature;
        n.setTemperature = v.setTemperature;
        watch_.notice(n, o.at, out);
    }
    seenReading_ = true;
    program_ = v.program;
    cyclesReached_ = reached;
}
