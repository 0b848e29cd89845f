// Host-side helpers for the firmware's wide strings.
#pragma once

#include "platform/firmware.h"

#include <string>

namespace host {

// The characters of ws as UTF-8.
std::string WsToUtf8(const WSHDR *ws);

} // namespace host
