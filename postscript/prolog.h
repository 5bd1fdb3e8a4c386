// The start of the document: its comment lines and the prolog of 32 definitions that every
// later command calls; and the end of a structured document.
#pragma once

#include "textio/document_writer.h"

namespace kav {

/// Each of these writes into `out`, the document.

/// Works out the layout and sets the writer's starting state: the first step of
/// `startDocument`, and of any other writer of the same sheets.
void prepareDocument();

/// Works out the layout, sets the writer's starting state, writes the comments and the prolog
/// and, with a paper given, the request for it, and sets up the first sheet. A structured
/// document (-S) has the header comments of the Document Structuring Conventions, its prolog
/// and set-up marked as such, and leaves its first sheet to its first page image.
void startDocument(DocumentWriter& out);

/// Ends the document: a structured one with its trailer, the count of its pages and its end
/// comment; nothing otherwise.
void endDocument(DocumentWriter& out);

/// The numbers that the prolog defines for the run's layout: the sheet's margins (LM TM RM BM)
/// in the reading direction, the image margin, a page image's width, height, header height and
/// text height (IM PW PH PHB PHPA) in whole points, and the header and body font sizes as the
/// prolog writes them. Whoever draws the sheets as the prolog does takes them from here.
struct PrologNumbers {
  bool portrait = true;
  int paperWidth = 0;  // the turn of a landscape sheet moves by it
  int lm = 0, tm = 0, rm = 0, bm = 0, im = 0, pw = 0, ph = 0, phb = 0, phpa = 0;
  char headerPtSize[32] = {};
  char ptSize[32] = {};
};
PrologNumbers prologNumbers();

/// Writes the 32 prolog definitions for the orientation and layout of the run.
void writeProlog(DocumentWriter& out);

}  // namespace kav
