#include "command/CalibrationFile.h"

#include "command/CliError.h"
#include "platform/CappedFileRead.h"

#include <QFileInfo>

namespace {

// Far above any lab's chambers; a device or a wrong file costs no more than this.
constexpr qint64 kMaxCalibrationFileBytes = 256 * 1024;

[[noreturn]] void Refuse(const QString &path, const QString &problem) {
    throw CliError{kExitUsage, path + QStringLiteral(": ") + problem};
}

} // namespace

CalibrationFile LoadCalibrationFile(const QString &path) {
    const CappedFileRead read = ReadFileCapped(path, kMaxCalibrationFileBytes);
    if (!read.error.isEmpty())
        Refuse(path, QStringLiteral("cannot read it: ") + read.error);
    if (read.tooLarge)
        Refuse(path, QStringLiteral("larger than %1 KiB").arg(kMaxCalibrationFileBytes / 1024));
    CalibrationParse parse = ParseCalibration(read.bytes);
    if (!parse.file)
        Refuse(path, parse.error);
    return std::move(*parse.file);
}

std::optional<CalibrationFile> LoadCalibrationOption(const std::optional<QString> &given) {
    if (given)
        return LoadCalibrationFile(*given);
    const QString fallback = QString::fromLatin1(kDefaultCalibrationPath);
    if (!QFileInfo::exists(fallback))
        return std::nullopt;
    return LoadCalibrationFile(fallback);
}
