#pragma once
// Alarm rules over a chamber's readings, and the monitor that turns a stream of observations
// into notifications; the one header the rest of the program includes. Its rooms:
//   AlarmKind         the kinds and their names
//   AlarmRule         one rule's settings and their defaults
//   AlarmEvents       an observation in, a notification out
//   AlarmWords        the notifications' texts, Russian and English, one table
//   AlarmWatch        raise, clear and repeat, shared by every rule family
//   TemperatureAlarm  high, low, deviation and sensor
//   SilenceAlarm      silent
//   ProgramAlarm      program notices
//   AlarmMonitor      every rule at every chamber it covers
#include "core/alarms/AlarmEvents.h"
#include "core/alarms/AlarmKind.h"
#include "core/alarms/AlarmMonitor.h"
#include "core/alarms/AlarmRule.h"
