#include "core/alarms/AlarmRule.h"

#include <algorithm>

QString CheckAlarmRuleChambers(const std::vector<AlarmRule> &rules,
                               const std::vector<int> &chambersRead) {
    for (const AlarmRule &rule : rules)
        for (int chamber : rule.chambers)
            if (std::find(chambersRead.begin(), chambersRead.end(), chamber) == chambersRead.end())
                return QStringLiteral("the %1 alarm names chamber %2, which is not read")
                    .arg(AlarmKindName(rule.kind))
                    .arg(chamber);
    return {};
}
