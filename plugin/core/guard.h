// The session's export guard, under the name the datafile side includes.
#pragma once

#include "session/guard.h"
