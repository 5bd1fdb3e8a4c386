// A settings header that reaches up into the PostScript writer.
#pragma once
#include "postscript/page.h"
#include "platform/clock.h"
