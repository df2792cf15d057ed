// The session's log and busy window, under the name the datafile side includes.
#pragma once

#include "session/session.h"
