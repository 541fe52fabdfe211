#pragma once
// How messages name a port: as configured, and the device it stands for when that differs.
#include <QString>

// "port COM1 (/dev/ttyUSB0)"; "port /dev/ttyUSB0" for a port given as its device path.
QString PortText(const QString &portName, const QString &device);
