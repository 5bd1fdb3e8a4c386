// The start of the document: its three comment lines and the prolog of 32 definitions that
// every later command calls.
#pragma once

namespace kav {

/// Writes the comments, works out the layout, sets the writer's starting state, writes the
/// prolog and sets up the first sheet.
void startDocument();

/// Writes the 32 prolog definitions for the orientation and layout of the run.
void writeProlog();

}  // namespace kav
