// A host service wrapping a library, with no Windows variant beside it.
#pragma once
