// The session's datafile and what the texture and mesh converters read it through, under the
// name they include. No datafile operation includes it.
#pragma once

#include "session/converter_bridge.h"
