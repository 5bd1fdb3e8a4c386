#include "postscript/prolog.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "postscript/glyphs.h"
#include "postscript/layout.h"
#include "postscript/shaped_lines.h"
#include "postscript/line_breaks.h"
#include "postscript/line_folding.h"
#include "postscript/sheets.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"
#include "textio/document_writer.h"
#include "textio/output_devices.h"

namespace kav {
namespace {

using Extended = long double;

void writeDefinition(DocumentWriter& out, const char* name, int value) {
  out.write("/");
  out.write(name);
  out.write(" ");
  out.writeNumber(value);
  out.write(" def\n");
}

void writeSizeDefinition(DocumentWriter& out, const char* name, const char* text) {
  out.write("/");
  out.write(name);
  out.write(" ");
  out.write(text);
  out.write(" def\n");
}

void writeFontDefinition(DocumentWriter& out, const char* name, const char* size) {
  out.write("/");
  out.write(name);
  out.write(" { /");
  // Text that is decoded shows through the re-encoded font.
  out.write(printSettings.textEncoding == 'N' ? printSettings.fontName : kTextFont);
  out.write(" findfont ");
  out.write(size);
  out.write(" scalefont setfont } def\n");
}

bool isControlCharacter(char c) {
  unsigned char code = static_cast<unsigned char>(c);
  return code < 32 || code == 127;
}

constexpr const char* kCreatorComment = "%%Creator: KAV Print to PostScript Utility\n";

/// Writes the paper's width and height in whole points, rounded, with a blank between them:
/// the size that the page size request and the comments give.
void writePaperPoints(DocumentWriter& out) {
  out.writeNumber(std::llround(static_cast<Extended>(printSettings.paperWidth) * 72.0L));
  out.put(' ');
  out.writeNumber(std::llround(static_cast<Extended>(printSettings.paperHeight) * 72.0L));
}

/// `text` as the text of a comment: as it stands when it is one line of printable characters,
/// otherwise as a PostScript string with the other characters in octal. Each piece of it that
/// must stay whole (an escape, the bytes of a UTF-8 character) begins where `starts` is set.
std::string commentText(std::string_view text, std::vector<bool>& starts) {
  bool plain = text.empty() || text[0] != '(';
  for (char c : text) plain = plain && !isControlCharacter(c);
  std::string written;
  starts.clear();
  auto add = [&](std::string_view piece, bool whole) {
    starts.push_back(whole);
    starts.resize(starts.size() + piece.size() - 1, false);
    written += piece;
  };
  if (!plain) add("(", true);
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (plain) {
      add(std::string_view(&c, 1), code < 0x80 || code >= 0xC0);
    } else if (isControlCharacter(c)) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", code);
      add(octal, true);
    } else if (c == '(' || c == ')' || c == '\\') {
      const char escaped[2] = {'\\', c};
      add(std::string_view(escaped, 2), true);
    } else {
      add(std::string_view(&c, 1), code < 0x80 || code >= 0xC0);
    }
  }
  if (!plain) add(")", true);
  return written;
}

/// Writes the comment `keyword` (with its blank) and `text` as `commentText` gives it, on
/// continuation lines ("%%+ ") where one line of the conventions cannot hold it.
void writeComment(DocumentWriter& out, std::string_view keyword, std::string_view text) {
  std::vector<bool> starts;
  std::string written = commentText(text, starts);
  out.write(keyword);
  size_t room = kLongestStructuredLine - keyword.size();
  size_t from = 0;
  while (written.size() - from > room) {
    size_t cut = from + room;
    while (cut > from + 1 && !starts[cut]) --cut;
    out.write(std::string_view(written).substr(from, cut - from));
    out.write("\n%%+ ");
    room = kLongestStructuredLine - 4;
    from = cut;
  }
  out.write(std::string_view(written).substr(from));
  out.put('\n');
}

/// True when the document itself asks for the copies of -JC: it goes to a file or to the
/// standard output. A spooler is asked for them instead, so that they are not made twice.
bool documentAsksForCopies() {
  const PrintSettings& s = printSettings;
  return s.copies > 0 && (s.toStandardOutput ||
                          deviceForName(s.outputName) != OutputDevice::kPrinter);
}

/// The requirements of a structured document: two-sided printing (on the short edge: tumble)
/// and the copies that it asks for itself.
void writeRequirements(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  bool twoSided = s.sides == 'D' || s.sides == 'T';
  bool copies = documentAsksForCopies();
  if (!twoSided && !copies) return;
  out.write("%%Requirements:");
  if (twoSided) out.write(s.sides == 'T' ? " duplex(tumble)" : " duplex");
  if (copies) {
    out.write(" numcopies(");
    out.writeNumber(s.copies);
    out.put(')');
  }
  out.put('\n');
}

/// The header comments of a structured document: the conventions' version, creator, title
/// (the first file), the paper and the orientation.
void writeStructuredComments(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  out.write("%!PS-Adobe-3.0\n");
  out.write(kCreatorComment);
  if (!fileList.entries.empty()) {
    const FileEntry& first = fileList.entries.front();
    writeComment(out, "%%Title: ", first.directoryPrefix + first.fileName);
  }
  out.write("%%Pages: (atend)\n%%BoundingBox: 0 0 ");
  writePaperPoints(out);
  out.write("\n%%DocumentMedia: ");
  out.write(s.paperName.empty() ? "Custom" : s.paperName);
  out.put(' ');
  writePaperPoints(out);
  out.write(" 0 () ()\n%%Orientation: ");
  out.write(s.orientation == 'L' ? "Landscape" : "Portrait");
  out.put('\n');
  writeRequirements(out);
  out.write("%%EndComments\n");
}

/// Asks the device for the paper: ignored where there is no setpagedevice, and where the
/// device refuses the size, so that the document prints on the paper at hand.
void writePaperRequest(DocumentWriter& out) {
  out.write("/setpagedevice where { pop [ { 1 dict dup /PageSize [");
  writePaperPoints(out);
  out.write("] put setpagedevice } stopped cleartomark } if\n");
}

/// Asks the device for the sides of -JD, -JT or -JS and for the copies that the document asks
/// for itself, each in a request of its own that a device without it ignores (as the paper's).
/// The sides are those of the sheet as the device feeds it, in portrait position: a turned
/// sheet's content is rotated on it, and its long edges are the sheet's long edges still, so
/// that the same /Tumble binds it on the long edge as the reader holds it.
void writeJobRequests(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  if (s.sides != '\0') {
    const char* feature = s.sides == 'D'   ? "DuplexNoTumble"
                          : s.sides == 'T' ? "DuplexTumble"
                                           : "None";
    if (s.structured) {
      out.write("%%BeginFeature: *Duplex ");
      out.write(feature);
      out.put('\n');
    }
    out.write("/setpagedevice where { pop [ { 2 dict dup /Duplex ");
    out.write(s.sides == 'S' ? "false" : "true");
    out.write(" put dup /Tumble ");
    out.write(s.sides == 'T' ? "true" : "false");
    out.write(" put setpagedevice } stopped cleartomark } if\n");
    if (s.structured) out.write("%%EndFeature\n");
  }
  if (documentAsksForCopies()) {
    out.write("/setpagedevice where { pop [ { 1 dict dup /NumCopies ");
    out.writeNumber(s.copies);
    out.write(" put setpagedevice } stopped cleartomark } if\n");
  }
}

}  // namespace

void prepareDocument() {
  printState.noImageOpen = true;
  printState.sheetCount = 0;
  computeLayout();
  prepareSheets();
  printState.imageSlot = 1;
}

void startDocument(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  prepareDocument();
  if (s.structured) {
    out.wrapSink(makeFoldingSink);
    writeStructuredComments(out);
    out.write("%%BeginProlog\n");
  } else {
    out.write("%!PS-Adobe-\n");
    out.write(kCreatorComment);
    out.write("%%EndComments\n");
  }
  writeProlog(out);
  if (s.structured) out.write("%%EndProlog\n%%BeginSetup\n");
  if (s.paperGiven) writePaperRequest(out);
  writeJobRequests(out);
  if (s.structured) {
    out.write("%%EndSetup\n");
  } else {
    beginSheet(out);
  }
}

void endDocument(DocumentWriter& out) {
  if (!printSettings.structured) return;
  out.write("%%Trailer\n%%Pages: ");
  out.writeNumber(printState.sheetCount);
  out.write("\n%%EOF\n");
}

PrologNumbers prologNumbers() {
  const PrintSettings& s = printSettings;
  const PageLayout& layout = pageLayout;
  PrologNumbers n;
  n.portrait = s.orientation == 'P';
  n.paperWidth = wholePoints(s.paperWidth);
  if (n.portrait) {
    n.lm = wholePoints(s.leftMargin);
    n.tm = wholePoints(static_cast<Extended>(s.paperHeight) - s.topMargin);
    n.rm = wholePoints(static_cast<Extended>(s.paperWidth) - s.rightMargin);
    n.bm = wholePoints(s.bottomMargin);
  } else {
    n.lm = wholePoints(s.bottomMargin);
    n.tm = wholePoints(static_cast<Extended>(s.paperWidth) - s.leftMargin);
    n.rm = wholePoints(static_cast<Extended>(s.paperHeight) - s.topMargin);
    n.bm = wholePoints(s.rightMargin);
  }
  n.im = wholePoints(s.imageMargin);
  n.pw = imageWidthPoints();
  n.ph = wholePoints(n.portrait ? layout.cellHeight : layout.cellWidth);
  n.phb = wholePoints(layout.headerHeight);
  n.phpa = wholePoints(layout.textHeight);
  formatGeneral(layout.headerFontSize, n.headerPtSize);
  formatGeneral(layout.fontSize, n.ptSize);
  return n;
}

void writeProlog(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  const PrologNumbers n = prologNumbers();

  out.write("/SPP { currentpoint /Cppt exch def } def\n");
  out.write("/H { 0 0 moveto } def\n");
  if (n.portrait) {
    out.write("/PI { H } def\n");
  } else {
    out.write("/PI { H 90 rotate H 0 ");
    out.writeNumber(n.paperWidth);
    out.write(" neg translate H } def\n");
  }
  writeDefinition(out, "LM", n.lm);
  writeDefinition(out, "TM", n.tm);
  writeDefinition(out, "RM", n.rm);
  writeDefinition(out, "BM", n.bm);
  writeDefinition(out, "IM", n.im);
  out.write("/PHm { LM TM moveto SPP } def\n");
  writeDefinition(out, "PW", n.pw);
  writeDefinition(out, "PH", n.ph);
  writeDefinition(out, "PHB", n.phb);
  writeDefinition(out, "PHPA", n.phpa);
  out.write(
      "/HB { newpath PLM PTM moveto PW 0 rlineto 0 PHB neg rlineto PW neg 0 rlineto closepath "
      "stroke } def\n");
  out.write(
      "/HF { newpath PLM PTM moveto PW 0 rlineto 0 PHB neg rlineto PW neg 0 rlineto closepath "
      "fill } def\n");
  out.write("/PageRight { Cppt moveto PW IM add 0 rmoveto SPP } def\n");
  out.write("/PageDown { Cppt moveto 0 PH IM add neg rmoveto SPP } def\n");
  out.write("/PageTop { Cppt moveto currentpoint pop TM moveto SPP } def\n");
  writeSizeDefinition(out, "HeaderPtSize", n.headerPtSize);
  writeSizeDefinition(out, "PtSize", n.ptSize);
  out.write("/HLnDn { 0 HeaderPtSize neg rmoveto } def\n");
  out.write("/HLineUp { 0 HeaderPtSize rmoveto } def\n");
  out.write("/LnDn { 0 PtSize neg rmoveto } def\n");
  writeFontDefinition(out, "SetF", "PtSize");
  writeFontDefinition(out, "SetHF", "HeaderPtSize");
  out.write("/GS { gsave } def\n");
  out.write("/GR { grestore } def\n");
  out.write("/puthl { currentpoint 3 -1 roll show moveto HLnDn } def\n");
  out.write("/putl { currentpoint 3 -1 roll show moveto LnDn } def\n");
  out.write("/tox { currentpoint exch pop moveto } def\n");
  out.write("/putcntr { dup stringwidth pop 2 div neg 0 rmoveto show } def\n");
  out.write("/putright { dup stringwidth pop neg 0 rmoveto show } def\n");
  if (s.textEncoding != 'N') writeGlyphProlog(out);
  if (s.textEncoding != 'N' && shapedLinesInUse()) writeShapedLineProlog(out);
  if (s.continueLines || s.lineNumbers) startLineLayout(out);
}

}  // namespace kav
