// A host service behind its header.
#pragma once
