#include "postscript/header.h"

#include <ctime>
#include <string>

#include "postscript/glyphs.h"
#include "postscript/prolog.h"
#include "postscript/sheets.h"
#include "postscript/body_text.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"
#include "textio/document_writer.h"

namespace kav {
namespace {

GeneralText fillGray, textGray;

/// Writes `text` as the operand of a header procedure, decoded as the input is, followed by
/// `procedure`, or by `namedProcedure` when the text holds a character shown by glyph name.
void writeDecodedOperand(std::string_view text, const char* procedure, const char* namedProcedure,
                         DocumentWriter& out) {
  static ShownLine shown;
  shown.characters.clear();
  shown.columns = 0;
  decodeText(text, printSettings.textEncoding, 0, shown);
  bool named = writeShownOperand(shown, out);
  out.put(' ');
  out.write(named ? namedProcedure : procedure);
}

// Every header of a file is the same but for its page number: its text before the number and
// after it are prepared at the file's first page image and copied from then on.
struct HeaderText {
  int fileIndex = -1;  // the file it was prepared for, or -1
  bool numbered = false;
  std::string beforeNumber;
  std::string afterNumber;
} headerText;

void writeHeaderLine(DocumentWriter& out, std::string_view text) {
  size_t lineFeed = text.find('\n');
  if (lineFeed != std::string_view::npos) text = text.substr(0, lineFeed);
  if (printSettings.textEncoding != 'N') {
    writeDecodedOperand(text, "puthl", "puthgl", out);
    out.put('\n');
    return;
  }
  out.put('(');
  escapeText(text, out);
  out.write(") puthl\n");
}

// The header up to its page number ("(Page " the last of it), or all of it when it shows none.
void writeBeforeNumber(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  if (!s.headerEnabled) return;
  out.write("GS\n");
  if (s.headerGray <= 0.99) {
    out.write(fillGray(s.headerGray));
    out.write(" setgray HF\n");
  }
  out.write("PLM PTM moveto SetHF ");
  out.write(textGray(s.headerTextGray));
  out.write(" setgray HLnDn\n");
  if (s.headerTitle && s.textEncoding != 'N') {
    out.write("GS PRM tox\n");
    writeDecodedOperand(*s.headerTitle, "putright", "putrightg", out);
    out.write(" GR\n");
  } else if (s.headerTitle) {
    out.write("GS PRM tox\n(");
    escapeText(*s.headerTitle, out);
    out.write(") putright GR\n");
  }
  const FileEntry& entry = fileList.entries[static_cast<size_t>(printState.fileIndex)];
  if (!s.headerShowFileName) {
    writeHeaderLine(out, " ");
  } else {
    std::string line = "File : ";
    if (s.headerShowPath) line += entry.directoryPrefix;
    line += entry.fileName;
    writeHeaderLine(out, line);
  }
  if (s.headerShowPageNumber) {
    out.write("(Page ");
  } else {
    writeHeaderLine(out, " ");
  }
}

/// The header's third line: the file's date of last change with -HD, in local time, as the file
/// was when it was opened (the standard input: now, as it is read), else a blank.
std::string thirdLine() {
  if (!printSettings.headerShowDate) return " ";
  std::time_t when = static_cast<std::time_t>(printState.fileTime);
  char text[64];
  const std::tm* local = std::localtime(&when);
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local) == 0) {
    return " ";
  }
  return text;
}

// The rest of the header after its page number, and the move to the first body line.
void writeAfterNumber(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  if (s.headerEnabled) {
    if (s.headerShowPageNumber && s.headerShowPageCount && printState.pageCount > 0) {
      out.write(" of ");
      out.writeNumber(printState.pageCount);
    }
    if (s.headerShowPageNumber) out.write(") puthl\n");
    writeHeaderLine(out, thirdLine());
    out.write("GR\n");
    if (s.headerBorder) out.write("HB\n");
  }
  out.write("PLM PTM moveto 0 PHB neg rmoveto SetF LnDn\n");
}

}  // namespace

void emitHeaderLine(DocumentWriter& out, std::string_view text) {
  writeHeaderLine(out, text);
}

void forgetHeaderText() {
  headerText.fileIndex = -1;
}

void drawHeader(DocumentWriter& out) {
  const PrintSettings& s = printSettings;
  PrintState& state = printState;
  if (headerText.fileIndex != state.fileIndex) {
    headerText.fileIndex = state.fileIndex;
    headerText.numbered = s.headerEnabled && s.headerShowPageNumber;
    headerText.beforeNumber = renderedText(writeBeforeNumber);
    headerText.afterNumber = renderedText(writeAfterNumber);
  }
  out.writeRaw(headerText.beforeNumber);
  if (headerText.numbered) out.writeNumber(state.pageNumber);
  out.writeRaw(headerText.afterNumber);
  state.linesOnPage = s.headerEnabled ? 3 : 0;
}

}  // namespace kav
