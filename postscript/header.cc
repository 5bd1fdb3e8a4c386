#include "postscript/header.h"

#include <string>

#include "platform/document_writer.h"
#include "platform/number_text.h"
#include "postscript/glyphs.h"
#include "postscript/prolog.h"
#include "postscript/sheets.h"
#include "postscript/text_lines.h"
#include "settings/print_settings.h"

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

}  // namespace

void emitHeaderLine(std::string_view text) {
  DocumentWriter& out = *printSettings.outputStream;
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

void drawHeader() {
  const PrintSettings& s = printSettings;
  PrintState& state = printState;
  DocumentWriter& out = *s.outputStream;
  state.linesOnPage = 0;
  if (s.headerEnabled) {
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

    // Kept from page to page, so that a header costs no allocation.
    static std::string line;
    const FileEntry& entry = fileList.entries[static_cast<size_t>(state.fileIndex)];
    if (!s.headerShowFileName) {
      line = " ";
    } else {
      line = "File : ";
      if (s.headerShowPath) line += entry.directoryPrefix;
      line += entry.fileName;
    }
    emitHeaderLine(line);
    if (s.headerShowPageNumber) {
      line = "Page ";
      line += std::to_string(state.pageNumber);
    } else {
      line = " ";
    }
    emitHeaderLine(line);
    emitHeaderLine(" ");
    state.linesOnPage = 3;
    out.write("GR\n");
    if (s.headerBorder) out.write("HB\n");
  }
  out.write("PLM PTM moveto 0 PHB neg rmoveto SetF LnDn\n");
}

}  // namespace kav
