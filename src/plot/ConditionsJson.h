#pragma once
// The conditions step by step as one JSON document (docs/conditions.md): keys in snake_case,
// temperatures in °C, rates in °C/min, times in seconds, moments as local times with their
// offset; a figure that is not had is null, with a "why" beside it.
#include "ReportModel.h"

#include <QByteArray>

QByteArray ConditionsJson(const ReportContent &report);

// Met when every chamber's judged verdict is; NotMet when any is not; else Unknown.
ConditionVerdict OverallVerdict(const ReportContent &report);
