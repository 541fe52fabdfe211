#pragma once
// The run's state as /metrics serves it, in the Prometheus text format: the bus, each chamber,
// the server's failed logins and, with a calibration, alarms and links, their families.
#include "logger/state/RunState.h"

#include <QString>

// Every metric with its # HELP and # TYPE; a chamber that is down, or a value that failed its
// bound, has no sample for that value (no stale figures). The calibrations', the alarms' and
// the shared links' families come only with a calibrated chamber, alarms and links.
QString PrometheusText(const RunState &run, unsigned long long failedLogins = 0,
                       unsigned long long busyLogins = 0);
