// A variant of a host service.
#include "platform/clock.h"
