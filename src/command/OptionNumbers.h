#pragma once
// The numbers of the command lines: decimal digits, bus addresses.
#include "core/protocol/BusAddress.h"
#include "core/text/IntegerText.h"
