/*
 * Writes the PostScript that opens and closes sheets and page images, with `printState` holding
 * the place reached. `prepareSheets` renders the fixed parts once, so it must run before any sheet
 * or image begins. `beginImage` first closes the image still open, and `endImage` then moves to
 * the next slot or turns the sheet.
 */
#include "postscript/sheets.h"

#include <string>

#include "postscript/header.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"
#include "textio/document_writer.h"

namespace kav {

PrintState printState;

namespace {

// The parts of sheets and page images that are the same throughout a document.
struct SheetText {
  std::string setUp;  // a sheet's set-up after its page comment
  std::string frame;  // a page image's frame and clip
} sheetText;

void writeSetUp(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  if (s.structured) {
    if (s.orientation == 'L') out.write("%%PageOrientation: Landscape\n");
    out.write("/SheetSave save def\n");
  }
  out.write("PI PHm\n");
  // The line thins as images share the sheet: 2 by 2 gives 0.075, while 4 by 2 gives 0.0375,
  // raised to 0.05.
  double width = 0.3 / (static_cast<double>(s.imagesAcross) * s.imagesDown);
  if (width < 0.05) width = 0.05;
  GeneralText widthText;
  out.write(widthText(width));
  out.write(" setlinewidth\n");
  out.write("0 setgray\n");
  if (s.borderMode == 'S') {
    out.write("newpath LM TM moveto\n");
    out.write("RM TM lineto RM BM lineto\n");
    out.write("LM BM lineto closepath stroke\n");
    out.write("LM TM moveto\n");
  }
}

void writeFrame(DocumentWriter& out) {
  // The image hangs from the current point, its top left corner; the clip lasts until the `GR` of
  // `endImage`.
  out.write(
      "GS currentpoint /PTM exch def /PLM exch def\n"
      "/PRM PLM PW add def\n"
      "/PBM PTM PH sub def\n"
      "newpath PLM PTM moveto\n"
      "PRM PTM lineto PRM PBM lineto\n"
      "PLM PBM lineto closepath ");
  // `stroke` consumes the path, so `GS` and `GR` keep it for `clip`.
  if (printSettings.borderMode == 'P') out.write("GS stroke GR ");
  out.write("clip\n");
}

}  // namespace

void prepareSheets() {
  sheetText.setUp = renderedText(writeSetUp);
  sheetText.frame = renderedText(writeFrame);
  forgetHeaderText();
}

void beginSheet(DocumentWriter& out) {
  if (printSettings.structured) {
    ++printState.sheetCount;
    out.write("%%Page: ");
    out.writeNumber(printState.sheetCount);
    out.put(' ');
    out.writeNumber(printState.sheetCount);
    out.put('\n');
  }
  out.writeRaw(sheetText.setUp);
}

void beginImage(DocumentWriter& out) {
  ++printState.pageNumber;
  if (printState.noImageOpen) {
    printState.noImageOpen = false;
    if (printSettings.structured) beginSheet(out);
  } else {
    endImage(out);
  }
  drawImageFrame(out);
  drawHeader(out);
}

void drawImageFrame(DocumentWriter& out) {
  out.writeRaw(sheetText.frame);
}

void endImage(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  PrintState& state = printState;
  // The point is read before `GR` and set again after it, so the position outlives the restored
  // state.
  out.write("currentpoint GR moveto\n");
  ++state.imageSlot;
  bool finalClose = state.fileFinished && state.lastFile;
  int slots = s.imagesAcross * s.imagesDown;
  // Slots count from 1, down each column: with 2 by 2, slot 3 starts a column and 5 a new sheet.
  if (state.imageSlot > slots || finalClose) {
    endSheet(out);
    if (!finalClose) beginSheet(out);
  } else if ((state.imageSlot - 1) % s.imagesDown == 0) {
    out.write("PageTop PageRight\n");
  } else {
    out.write("PageDown\n");
  }
  state.linesOnPage = 0;
}

void endSheet(DocumentWriter& out) {
  out.write(printSettings.structured ? "pop\nSheetSave restore\nshowpage\n" : "pop\nshowpage\n");
  printState.imageSlot = 1;
}

}  // namespace kav
