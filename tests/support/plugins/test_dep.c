/* A library that a stand-in plug-in needs and that lies beside it in the plugins folder. */
#include "vorlen_plugin.h"

VORLEN_EXPORT int TestDepVersion(void);
VORLEN_EXPORT int TestDepVersion(void) { return 4321; }
