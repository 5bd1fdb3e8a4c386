#include "postscript/fallback_fonts.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "postscript/embedded_fonts.h"
#include "postscript/font_metrics.h"
#include "postscript/glyphs.h"
#include "platform/system_fonts.h"
#include "platform/unicode.h"
#include "settings/print_settings.h"
#include "textio/text_input.h"

namespace kav {
namespace {

// The choice of the run, and the system's faces it was made from (kept for the faces' names).
struct RunFaces {
  bool inUse = false;
  DocumentFaces faces;
  std::unique_ptr<SystemFonts> systemFonts;
  std::vector<uint64_t> firstReads;
} runFaces;

/// The characters found in a text, one bit each.
class CharacterSet {
 public:
  CharacterSet() : bits_(0x110000 / 64, 0) {}

  void add(char32_t c) { bits_[c >> 6] |= uint64_t{1} << (c & 63); }

  /// The characters of `bytes` read as UTF-8 (a byte that begins no valid sequence stands for
  /// itself, as Windows-1252), after NFC: those at or above U+0100. `carry` holds the bytes of
  /// a sequence cut off at the end of the text before, and receives those of one cut off at
  /// the end of this one.
  void addUtf8(std::string_view bytes, std::string& carry) {
    if (!carry.empty()) {
      joined_ = carry;
      joined_.append(bytes);
      carry.clear();
      bytes = joined_;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    found_.clear();
    bool compose = false;
    while (p < end) {
      if (*p < 0x80) {
        ++p;
        continue;
      }
      char32_t c;
      int length = decodeUtf8(p, end, c);
      if (length < 0) {
        carry.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
        end = p;
        break;
      }
      if (length == 0) {
        ++p;
        continue;
      }
      p += length;
      if (c < 0x100) continue;
      compose |= c >= 0x300 && mayChangeUnderNfc(c);
      found_.push_back(c);
    }
    if (!compose) {
      for (char32_t c : found_) add(c);
      return;
    }
    // The characters as the printing shows them: composed where they compose.
    shown_.characters.clear();
    shown_.columns = 0;
    decodeText(std::string_view(bytes.data(), bytes.size() - carry.size()), 'U', 0, shown_);
    for (char32_t c : shown_.decoded) {
      if (c >= 0x100) add(c);
    }
  }

  /// The characters found that the body font's codes do not show and that show a glyph.
  std::vector<char32_t> beyondTextFont() const {
    std::vector<char32_t> characters;
    for (size_t word = 0; word < bits_.size(); ++word) {
      for (uint64_t bits = bits_[word]; bits != 0; bits &= bits - 1) {
        auto c = static_cast<char32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
        if (textFontCode(c) == 0 && characterColumns(c) >= 0) characters.push_back(c);
      }
    }
    return characters;
  }

 private:
  std::vector<uint64_t> bits_;
  std::vector<char32_t> found_;
  std::string joined_;
  ShownLine shown_;
};

/// Reads the text of `entry` into `characters`; the bytes read, or UINT64_MAX when the input
/// could not be opened or a read of it failed.
uint64_t readCharacters(const FileEntry& entry, const PrintEnvironment& environment,
                        int reads, CharacterSet& characters) {
  bool held = entry.standardInput
                  ? TextInput::holdStandardInput(environment.readInput, reads)
                  : TextInput::holdInput(entry.hostPath, environment.readInput, reads);
  if (!held) return UINT64_MAX;
  TextInput input(environment.readInput);
  if (!(entry.standardInput ? input.openStandardInput() : input.open(entry.hostPath))) {
    return UINT64_MAX;
  }
  std::string carry;
  while (true) {
    std::string_view line = input.readLine(TextInput::kLongestLine);
    if (line.empty()) break;
    characters.addUtf8(line, carry);
  }
  // A read that failed does not cut the printing read short: that read meets the failure too,
  // and reports it.
  uint64_t taken = input.error() != 0 ? UINT64_MAX : input.bytesTaken();
  input.close();
  return taken;
}

FaceStyle styleOf(FontFace face) {
  switch (face) {
    case FontFace::kCourier:
      return FaceStyle::monospace;
    case FontFace::kHelvetica:
      return FaceStyle::sansSerif;
    case FontFace::kTimesRoman:
      return FaceStyle::serif;
  }
  return FaceStyle::monospace;
}

/// The width that the body font `face` gives the glyph of `c`, by the first of its names that
/// it has, or -1 when it has none of them.
int residentWidth(FontFace face, char32_t c) {
  std::string_view names = glyphNames(c);
  names = names.substr(1, names.size() - 2);
  while (!names.empty()) {
    names.remove_prefix(1);  // the slash
    size_t next = names.find('/');
    int width = glyphWidth(face, names.substr(0, next));
    if (width >= 0) return width;
    if (next == std::string_view::npos) break;
    names.remove_prefix(next);
  }
  return -1;
}

std::string pageFontName(size_t font) { return "KAVPage" + std::to_string(font); }
std::string faceFontName(int face) { return "KAVFace" + std::to_string(face); }

/// Writes the font `name`: the body font with the page's codes showing the glyphs it names for
/// the characters of `page`, the first of each character's names that it has, else the mark.
void writeResidentPage(DocumentWriter& out, const std::string& name,
                       const std::vector<char32_t>& page) {
  out.write(
      "KF dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall\n"
      "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n");
  for (size_t code = 0; code < page.size(); ++code) {
    if (page[code] == 0) continue;
    out.write("dup " + std::to_string(code) + " ");
    out.write(glyphNames(page[code]));
    out.write(" KP put\n");
  }
  out.write("def currentdict end /" + name + " exch definefont pop\n");
}

}  // namespace

void findDocumentCharacters(const PrintEnvironment& environment, int reads) {
  forgetDocumentCharacters();
  if (printSettings.textEncoding != 'U') return;
  CharacterSet characters;
  std::string carry;
  auto addHeaderText = [&](const std::string& text) {
    characters.addUtf8(text, carry);
    carry.clear();
  };
  if (printSettings.headerTitle) addHeaderText(*printSettings.headerTitle);
  runFaces.firstReads.assign(fileList.entries.size(), UINT64_MAX);
  for (size_t i = 0; i < fileList.entries.size(); ++i) {
    const FileEntry& entry = fileList.entries[i];
    addHeaderText(entry.directoryPrefix);
    addHeaderText(entry.fileName);
    runFaces.firstReads[i] = readCharacters(entry, environment, reads, characters);
  }
  std::vector<char32_t> beyond = characters.beyondTextFont();
  if (beyond.empty()) return;
  runFaces.inUse = true;
  runFaces.systemFonts = std::make_unique<SystemFonts>();
  runFaces.systemFonts->setUsable([](const SystemFace& face) {
    return canEmbedFace(face.file, static_cast<unsigned>(face.index));
  });
  FontFace face = fontFace(printSettings.fontName);
  runFaces.faces.choose(
      std::move(beyond), styleOf(face), face == FontFace::kCourier,
      [face](char32_t c) { return residentWidth(face, c); }, *runFaces.systemFonts,
      canWriteFont);
}

const FallbackGlyph* fallbackGlyph(char32_t c) { return runFaces.faces.find(c); }

bool fallbackFontsInUse() { return runFaces.inUse; }

bool fallbackFontComposite(uint16_t font) {
  const std::vector<FallbackFont>& fonts = runFaces.faces.fonts();
  return font >= 1 && font <= fonts.size() && fonts[font - 1].composite;
}

uint64_t firstReadBytes(int fileIndex) {
  auto index = static_cast<size_t>(fileIndex);
  return index < runFaces.firstReads.size() ? runFaces.firstReads[index] : UINT64_MAX;
}

void writeFallbackFonts(DocumentWriter& out) {
  const DocumentFaces& faces = runFaces.faces;
  const bool monospace = faces.monospace();
  for (size_t i = 0; i < faces.faces().size(); ++i) {
    const FaceSubset& subset = faces.faces()[i].subset;
    if (subset.outlines == Outlines::kTrueType) {
      writeType42Font(out, faceFontName(static_cast<int>(i)), subset);
    }
  }
  for (size_t n = 1; n <= faces.fonts().size(); ++n) {
    const FallbackFont& font = faces.fonts()[n - 1];
    const std::string name = pageFontName(n);
    if (font.composite) {
      const FaceSubset& subset = faces.faces()[static_cast<size_t>(font.face)].subset;
      if (monospace) {
        // Each glyph advances by its columns: most by two, the others listed.
        std::map<unsigned, int> widths;
        for (const auto& [c, glyph] : subset.glyphs) {
          const FallbackGlyph* shown = faces.find(c);
          if (shown && shown->font == n && shown->width != 1200) {
            widths[subset.cids[glyph]] = shown->width;
          }
        }
        writeCidFont(out, name, subset, &widths, 1200);
      } else {
        writeCidFont(out, name, subset);
      }
    } else {
      std::vector<char32_t> page(256, 0);
      std::vector<int> widths(256, -1);
      for (size_t i = 0; i < font.characters.size(); ++i) {
        unsigned char code = pageCode(static_cast<int>(i));
        page[code] = font.characters[i];
        widths[code] = faces.find(font.characters[i])->width;
      }
      if (font.face < 0) {
        writeResidentPage(out, name, page);
      } else {
        const FaceSubset& subset = faces.faces()[static_cast<size_t>(font.face)].subset;
        if (!monospace && !font.resident) widths.clear();
        if (font.resident) {
          // The body font's own glyphs where it has every one of the page's.
          out.write("KC null ne { true [\n");
          for (char32_t c : font.characters) out.write(glyphNames(c));
          out.write("\n] { false exch { KC exch known or } forall and } forall } { false } ifelse\n{ ");
          writeResidentPage(out, name, page);
          out.write("} {\n");
          writeFontPage(out, faceFontName(font.face), name, subset, page, widths);
          out.write("} ifelse\n");
        } else {
          writeFontPage(out, faceFontName(font.face), name, subset, page, widths);
        }
      }
    }
    // The font at the body's size and at the header's, as the line procedures take them.
    out.write("/X" + std::to_string(n) + " [ /" + name +
              " findfont dup PtSize scalefont exch HeaderPtSize scalefont ] def\n");
  }
}

std::string missingGlyphsMessage() {
  const std::vector<char32_t>& missing = runFaces.faces.missing();
  if (missing.empty()) return {};
  std::string message = "No font has a glyph for";
  for (size_t i = 0; i < missing.size() && i < 8; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, " U+%04X", static_cast<unsigned>(missing[i]));
    message += text;
  }
  if (missing.size() > 8) message += " and " + std::to_string(missing.size() - 8) + " more";
  return message + "\n";
}

void forgetDocumentCharacters() {
  runFaces.inUse = false;
  runFaces.faces = DocumentFaces();
  runFaces.firstReads.clear();
}

}  // namespace kav
