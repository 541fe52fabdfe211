#include "command/PortText.h"

QString PortText(const QString &portName, const QString &device) {
    if (device.isEmpty() || device == portName)
        return QStringLiteral("port %1").arg(portName);
    return QStringLiteral("port %1 (%2)").arg(portName, device);
}
