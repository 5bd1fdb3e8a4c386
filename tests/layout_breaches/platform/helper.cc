// A host-independent helper, which has no place among the host services.
#include "platform/clock.h"
