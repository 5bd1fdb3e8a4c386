// Wraps a library, but the Windows build has no variant of its own.
#include "platform/fonts.h"
