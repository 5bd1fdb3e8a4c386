// A page of the PostScript writer.
#pragma once
#include "settings/options.h"
