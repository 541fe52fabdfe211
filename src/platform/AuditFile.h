#pragma once
// The audit trail on disk: appends serialised between processes by a lock file in the trail's
// folder, each line written whole and synced before the call returns; the settings file; who
// this process is.
#include "core/audit/AuditSettings.h"
#include "core/audit/AuditTrail.h"
#include "core/logs/Errors.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// $KALVORA_CONFIG when set, else /etc/kalvora/audit.conf. A missing file: the defaults.
QString AuditSettingsPath();
AuditSettings ReadAuditSettings();

// The user (name and uid), host, program and process id of this process.
QJsonObject CurrentProcessWho(const QString &program);
// The name of the user with `uid`; empty when the system knows none.
QString UserName(unsigned uid);
// The uid of the user named `name`; none when the system knows no such user.
std::optional<unsigned> UserIdOf(const QString &name);

// What AppendAuditRecord throws. Its message says that nothing was sent, as a writer of commands
// to a chamber must say; place() is the file and the reason alone, for a writer whose line
// follows what it did.
class AuditTrailError : public InOutError {
public:
    explicit AuditTrailError(const QString &place);
    const QString &place() const { return place_; }

private:
    QString place_;
};

// How long a writer waits for the folder's lock while another process holds it: as long as
// this says so, asked every few milliseconds; an empty one waits without end.
using AuditLockWait = std::function<bool()>;

// Appends `record` to the month's file in `folder` (created when missing; the newest month's
// file when the clock is behind it), continuing the chain from the file's last line or, for a
// new month, from the file before it. A torn last line is ended first and left out of the
// chain. Returns the new head. Throws InOutError naming the file and the reason (a symbolic link
// or anything but a regular file in a trail file's place is refused, never followed); a line
// that could not be written whole and synced counts as not written. In a folder its group may
// write, the files are made for the group to write too; elsewhere for the owner alone.
AuditHead AppendAuditRecord(const QString &folder, const AuditRecord &record,
                            const AuditLockWait &keepWaiting = {});
