// Sheets and the page images on them: the set-up of a sheet, the frame of each page image in
// its slot of the grid (filled column by column), and the ejection of the sheet.
#pragma once

#include "textio/document_writer.h"

namespace kav {

/// The running counters and flags of the PostScript writer.
struct PrintState {
  int fileIndex;      // the FileList entry being printed
  bool lastFile;      // it is the last entry
  bool fileFinished;  // the file last handed to printFile has been read to its end
  bool noImageOpen;   // no page image has been begun yet in this run
  int pageNumber;     // the current page image's number within its file
  int linesOnPage;    // lines used on the current page image, header lines included
  int imageSlot;      // 1-based slot of the open page image, or of the next one
  int sheetCount;     // sheets begun so far; numbers the pages of a structured document
  int pageCount;      // -HM: the page images of the file being printed; 0 when not counted
  long long fileTime;  // -HD: the file's last change when opened; the standard input: now
};

extern PrintState printState;

/// Prepares the text that every sheet and page image of the document shares, from the settings
/// and the layout; called as the document starts, before its first sheet.
void prepareSheets();

/// Each of these writes into `out`, the document.

/// Sets up a sheet: its coordinate system, line width, gray and, in border mode S, its border.
/// In a structured document the sheet is first marked as the next page and its state saved, so
/// that it depends on no other sheet.
void beginSheet(DocumentWriter& out);

/// Begins the next page image: ends the open one, frames and clips the new one and draws its
/// header with the next page number. A structured document begins its first sheet here, so that
/// a document without page images holds no page.
void beginImage(DocumentWriter& out);

/// Ends the open page image and moves to the next slot, or ejects the sheet. When the last file
/// is finished this is the final close: the sheet is ejected and no new one begun.
void endImage(DocumentWriter& out);

/// Records the image's corners as PLM, PTM, PRM, PBM and clips to it (outlined in mode P).
void drawImageFrame(DocumentWriter& out);

/// Ejects the sheet, taking the image origin it leaves on the operand stack first (and, in a
/// structured document, restoring the state saved when it began).
void endSheet(DocumentWriter& out);

}  // namespace kav
