#include "postscript/fallback_fonts.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <system_error>
#include <thread>
#include <string>
#include <vector>

#include "postscript/embedded_fonts.h"
#include "postscript/font_metrics.h"
#include "postscript/glyphs.h"
#include "postscript/shaped_lines.h"
#include "platform/bidi.h"
#include "platform/descriptors.h"
#include "platform/process.h"
#include "platform/system_fonts.h"
#include "platform/unicode.h"
#include "settings/print_settings.h"
#include "textio/byte_scan.h"
#include "textio/text_input.h"

namespace kav {

DocumentFaces runDocumentFaces;

namespace {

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

/// Starts the system's faces on a thread of their own, once, when the first character that
/// needs one is found: their lists load while the rest of the text is read.
class FacesStart {
 public:
  void startFor(char32_t c) {
    if (started_.exchange(true, std::memory_order_acq_rel)) return;
    try {
      thread_ = std::thread([this, c] {
        fonts_ = makeSystemFonts();
        fonts_->faceFor(c, styleOf(fontFace(printSettings.fontName)));
      });
    } catch (const std::system_error&) {
      // No thread: the faces start when they are asked for.
    }
  }
  /// The system's faces, started or not: the thread's, once it has ended.
  std::unique_ptr<SystemFonts> take() {
    if (thread_.joinable()) thread_.join();
    started_.store(false, std::memory_order_relaxed);
    return fonts_ ? std::move(fonts_) : makeSystemFonts();
  }

 private:
  static std::unique_ptr<SystemFonts> makeSystemFonts() {
    auto fonts = std::make_unique<SystemFonts>();
    fonts->setUsable([](const SystemFace& face) {
      return canEmbedFace(face.file, static_cast<unsigned>(face.index));
    });
    return fonts;
  }

  std::atomic<bool> started_{false};
  std::thread thread_;
  std::unique_ptr<SystemFonts> fonts_;
} facesStart;

// The choice of the run, and the system's faces it was made from (kept for the faces' names).
struct RunFaces {
  bool inUse = false;
  DocumentFaces& faces = runDocumentFaces;
  std::unique_ptr<SystemFonts> systemFonts;
  std::vector<uint64_t> firstReads;
} runFaces;

/// The characters found in a text, one bit each.
class CharacterSet {
 public:
  CharacterSet() : blocks_(0x110000 / kBlock) {}

  // The bits of the characters up to U+FFFF in one table; beyond, of 4,096 characters at a
  // time, made when one of them is found.
  void add(char32_t c) {
    if (c < 0x10000) {
      plane0_[c >> 6] |= uint64_t{1} << (c & 63);
      return;
    }
    std::unique_ptr<uint64_t[]>& block = blocks_[c / kBlock];
    if (!block) block = std::make_unique<uint64_t[]>(kBlock / 64);
    block[(c % kBlock) >> 6] |= uint64_t{1} << (c & 63);
  }

  /// A character found for the first time: taken as it stands, or, when NFC may change it, by
  /// way of the text's NFC (`compose`). The first that needs a face starts the faces.
  [[gnu::noinline]] void takeNew(char32_t c, bool& compose) {
    if (textFontCode(c) == 0 && characterColumns(c) >= 0) facesStart.startFor(c);
    if (c < 0x300 || !mayChangeUnderNfc(c)) {
      add(c);
      fresh_.push_back(c);
    } else {
      compose = true;
    }
  }

  void remove(char32_t c) {
    if (c < 0x10000) {
      plane0_[c >> 6] &= ~(uint64_t{1} << (c & 63));
    } else if (std::unique_ptr<uint64_t[]>& block = blocks_[c / kBlock]) {
      block[(c % kBlock) >> 6] &= ~(uint64_t{1} << (c & 63));
    }
  }
  bool has(char32_t c) const {
    if (c < 0x10000) return (plane0_[c >> 6] >> (c & 63)) & 1;
    const std::unique_ptr<uint64_t[]>& block = blocks_[c / kBlock];
    return block && ((block[(c % kBlock) >> 6] >> (c & 63)) & 1);
  }
  void merge(const CharacterSet& other) {
    for (size_t i = 0; i < 1024; ++i) plane0_[i] |= other.plane0_[i];
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (!other.blocks_[b]) continue;
      if (!blocks_[b]) blocks_[b] = std::make_unique<uint64_t[]>(kBlock / 64);
      for (size_t i = 0; i < kBlock / 64; ++i) blocks_[b][i] |= other.blocks_[b][i];
    }
  }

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
    // A character that NFC may change is found by way of the text's NFC, where it may compose
    // with the one before it; every other one is taken as it stands.
    bool compose = false;
    // Most characters have been found before: a look at their bit is all they take.
    auto take = [&](char32_t c) {
      if (!has(c)) takeNew(c, compose);
    };
    while (p < end) {
      unsigned lead = *p;
      if (lead < 0x80) {
        // Runs of ASCII, 32 bytes at a time, then eight (not after a lone blank between words).
        ++p;
        if (p == end || *p >= 0x80) continue;
        while (end - p >= 32) {
          uint64_t words[4];
          std::memcpy(words, p, 32);
          if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) != 0) break;
          p += 32;
        }
        while (end - p >= 8) {
          uint64_t word;
          std::memcpy(&word, p, 8);
          if ((word & 0x8080808080808080u) != 0) break;
          p += 8;
        }
        continue;
      }
      // Two and three bytes without the exceptions of their ranges, the forms of the letters of
      // most scripts, decoded here; the rest as a valid UTF-8 sequence must be.
      if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        char32_t c = (lead & 0x1F) << 6 | (p[1] & 0x3F);
        p += 2;
        if (c >= 0x100) take(c);
        // A text of two-byte letters (Greek, Cyrillic, Latin) goes on 16 bytes at a time while
        // each of them is ASCII or belongs to a two-byte character.
        while (end - p >= 16) {
          unsigned leads, trails, high;
          utf8BytesIn16(reinterpret_cast<const char*>(p), leads, trails, high);
          unsigned span = 16;
          if (leads & 0x8000) {  // the last byte begins a character: it begins the next 16
            span = 15;
            leads &= 0x7FFF;
            high &= 0x7FFF;
          }
          if ((high & ~(leads | trails)) != 0 || trails != leads << 1) break;
          for (unsigned at = leads; at != 0; at &= at - 1) {
            const unsigned char* q = p + __builtin_ctz(at);
            if (q[0] >= 0xC4) take(static_cast<char32_t>((q[0] & 0x1F) << 6 | (q[1] & 0x3F)));
          }
          p += span;
        }
        continue;
      }
      if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && end - p >= 3 &&
          (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        take((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        p += 3;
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
      if (c >= 0x100) take(c);
    }
    if (!compose) {
      fresh_.clear();
      return;
    }
    // The characters as the printing shows them: composed where they compose. Those first
    // found in this text may have composed away (a leading jamo into its syllable): they are
    // taken again only as its NFC shows them.
    for (char32_t c : fresh_) remove(c);
    fresh_.clear();
    shown_.characters.clear();
    shown_.columns = 0;
    decodeText(std::string_view(bytes.data(), bytes.size() - carry.size()), 'U', 0, shown_);
    for (char32_t c : shown_.decoded) {
      if (c >= 0x100) add(c);
    }
  }

  /// Takes the characters of `bytes`, the next bytes of a text, line by line: a line is taken
  /// whole, or one longer than `kLongest` bytes in pieces of that many from its start, so that
  /// the same text gives the same characters however it is delivered.
  void feed(std::string_view bytes) {
    size_t newline = bytes.rfind('\n');
    if (newline != std::string_view::npos) {
      if (pending_.empty()) {
        addUtf8(bytes.substr(0, newline + 1), carry_);
      } else {
        pending_.append(bytes.substr(0, newline + 1));
        addUtf8(pending_, carry_);
        pending_.clear();
      }
      bytes.remove_prefix(newline + 1);
    }
    pending_.append(bytes);
    if (pending_.size() >= kLongest) {
      size_t whole = pending_.size() / kLongest * kLongest;
      addUtf8(std::string_view(pending_).substr(0, whole), carry_);
      pending_.erase(0, whole);
    }
  }

  /// Room for a line of `bytes` begun and for the characters first found, made before the
  /// set is filled.
  void reserve(size_t bytes) {
    pending_.reserve(bytes);
    fresh_.reserve(256);
  }

  /// Takes what is left at the text's end.
  void finish() {
    if (!pending_.empty()) addUtf8(pending_, carry_);
    pending_.clear();
    carry_.clear();
  }

  /// Whether any character found at or above U+0590 is one that `test` accepts.
  template <typename Test>
  bool any(const Test& test) const {
    for (size_t word = 0x590 / 64; word < 1024; ++word) {
      for (uint64_t bits = plane0_[word]; bits != 0; bits &= bits - 1) {
        if (test(static_cast<char32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))))) {
          return true;
        }
      }
    }
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (!blocks_[b]) continue;
      for (size_t word = 0; word < kBlock / 64; ++word) {
        for (uint64_t bits = blocks_[b][word]; bits != 0; bits &= bits - 1) {
          if (test(static_cast<char32_t>(b * kBlock + word * 64 +
                                         static_cast<size_t>(__builtin_ctzll(bits))))) {
            return true;
          }
        }
      }
    }
    return false;
  }

  /// The characters found that the body font's codes do not show and that show a glyph.
  std::vector<char32_t> beyondTextFont() const {
    std::vector<char32_t> characters;
    auto take = [&](char32_t c) {
      if (textFontCode(c) == 0 && characterColumns(c) >= 0) characters.push_back(c);
    };
    for (size_t word = 0; word < 1024; ++word) {
      for (uint64_t bits = plane0_[word]; bits != 0; bits &= bits - 1) {
        take(static_cast<char32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
      }
    }
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (!blocks_[b]) continue;
      for (size_t word = 0; word < kBlock / 64; ++word) {
        for (uint64_t bits = blocks_[b][word]; bits != 0; bits &= bits - 1) {
          auto c = static_cast<char32_t>(b * kBlock + word * 64 +
                                         static_cast<size_t>(__builtin_ctzll(bits)));
          take(c);
        }
      }
    }
    return characters;
  }

 private:
  static constexpr size_t kLongest = 64 * 1024;
  static constexpr size_t kBlock = 4096;
  uint64_t plane0_[1024] = {};
  std::vector<char32_t> fresh_;  // the characters first found in the text being taken
  std::vector<std::unique_ptr<uint64_t[]>> blocks_;
  std::string pending_;  // a line begun, not yet taken
  std::string carry_;
  std::string joined_;
  ShownLine shown_;
};

/// Scans the bytes [`start`, `end`) of the regular file `hostPath` for its characters into
/// `characters`, from the first line that begins in it to the end of the last line that does (a
/// line that crosses `end` is its own). False when the file cannot be read so, or holds a
/// Ctrl-Z (which may end its text before its end).
bool scanPart(const std::string& hostPath, uint64_t start, uint64_t end,
              CharacterSet& characters, char* block, size_t blockSize) {
  int fd = openForReading(hostPath);
  if (fd < 0) return false;
  bool ok = true;
  uint64_t at = start == 0 ? 0 : start - 1;
  if (!seekFile(fd, at)) ok = false;
  bool begun = start == 0;  // the part's first line found
  while (ok) {
    ssize_t got = readSome(fd, block, blockSize);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    std::string_view bytes(block, static_cast<size_t>(got));
    if (bytes.find('\x1A') != std::string_view::npos) {
      ok = false;
      break;
    }
    uint64_t blockStart = at;
    at += static_cast<uint64_t>(got);
    if (!begun) {
      size_t newline = bytes.find('\n');
      if (newline == std::string_view::npos) continue;
      bytes.remove_prefix(newline + 1);
      blockStart += newline + 1;
      begun = true;
    }
    // The part ends with the line that holds its last byte.
    size_t stop = bytes.size();
    if (at > end) {
      size_t inPart = blockStart < end ? static_cast<size_t>(end - blockStart) : 0;
      size_t newline = bytes.find('\n', inPart > 0 ? inPart - 1 : 0);
      if (newline != std::string_view::npos) stop = newline + 1;
    }
    characters.feed(bytes.substr(0, stop));
    if (stop < bytes.size()) break;
  }
  characters.finish();
  ::close(fd);
  return ok;
}

/// Reads the text of `entry` into `characters`; the bytes read, or UINT64_MAX when the input
/// could not be opened or a read of it failed.
uint64_t readCharacters(const FileEntry& entry, const PrintEnvironment& environment,
                        int reads, CharacterSet& characters) {
  bool held = entry.standardInput
                  ? TextInput::holdStandardInput(environment.readInput, reads)
                  : TextInput::holdInput(entry.hostPath, environment.readInput, reads);
  if (!held) return UINT64_MAX;
  // A regular file read by the system is scanned in parts at once, by as many threads as the
  // run may use, each part with a set of its own.
  if (!entry.standardInput && environment.readInput == nullptr &&
      !TextInput::isHeld(entry.hostPath)) {
    int fd = openForReading(entry.hostPath);
    uint64_t size = 0;
    bool regular = fd >= 0 && isRegularFile(fd) && fileSize(fd, size);
    if (fd >= 0) ::close(fd);
    constexpr uint64_t kPart = 1 << 20;
    int parts = static_cast<int>(std::min<uint64_t>(size / kPart + 1, 16));
    if (environment.formattingThreads >= 0) {
      parts = std::min(parts, environment.formattingThreads + 1);
    }
    parts = std::min(parts, availableProcessors());
    if (regular && parts > 1) {
      std::vector<std::unique_ptr<CharacterSet>> sets;
      std::vector<char> done(static_cast<size_t>(parts), 0);
      // Each thread's set and block are made here, so that no thread of the scan asks for
      // memory while the others start.
      constexpr size_t kScanBlock = 16 * 1024;
      std::unique_ptr<char[]> blocks(new char[kScanBlock * static_cast<size_t>(parts)]);
      for (int i = 0; i < parts; ++i) {
        sets.push_back(std::make_unique<CharacterSet>());
        sets.back()->reserve(kScanBlock);
      }
      auto scan = [&](int i) {
        uint64_t start = size * static_cast<uint64_t>(i) / static_cast<uint64_t>(parts);
        uint64_t end = size * static_cast<uint64_t>(i + 1) / static_cast<uint64_t>(parts);
        auto part = static_cast<size_t>(i);
        done[part] = scanPart(entry.hostPath, start, end, *sets[part],
                              blocks.get() + kScanBlock * part, kScanBlock);
      };
      std::vector<std::thread> threads;
      try {
        for (int i = 1; i < parts; ++i) threads.emplace_back(scan, i);
      } catch (const std::system_error&) {
        // Fewer threads than asked: this one scans the parts left.
        for (int i = static_cast<int>(threads.size()) + 1; i < parts; ++i) scan(i);
      }
      scan(0);
      for (std::thread& thread : threads) thread.join();
      if (std::all_of(done.begin(), done.end(), [](char d) { return d != 0; })) {
        for (const auto& set : sets) characters.merge(*set);
        return size;
      }
    }
  }
  TextInput input(environment.readInput);
  if (!(entry.standardInput ? input.openStandardInput() : input.open(entry.hostPath))) {
    return UINT64_MAX;
  }
  // As printing reads decoded text: a Ctrl-Z ends it only as its last byte.
  input.keepInnerCtrlZ(true);
  // Runs of whole lines at once, lines of more than the longest cut as printing cuts them; a
  // line with a NUL or a form feed on its own.
  constexpr size_t kRun = 256 * 1024;
  std::vector<uint32_t> cuts((kRun + 600) / TextInput::kLongestLine + 2);
  while (true) {
    size_t lines = 0, cutCount = 0;
    std::string_view run = input.readWholeLines(TextInput::kLongestLine, kRun, SIZE_MAX, lines,
                                                cuts.data(), cutCount);
    if (run.empty()) run = input.readLine(TextInput::kLongestLine);
    if (run.empty()) break;
    characters.feed(run);
  }
  characters.finish();
  // After a read that failed, the printing read is not held back: it meets the failure too,
  // and reports it.
  uint64_t taken = input.error() != 0 ? UINT64_MAX : input.bytesTaken();
  input.close();
  return taken;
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
  setShapedLinesInUse(characters.any([](char32_t c) { return needsReordering(c) || needsShaping(c); }));
  if (beyond.empty()) {
    // A character found and then composed away may have started the faces.
    facesStart.take();
    return;
  }
  runFaces.inUse = true;
  runFaces.systemFonts = facesStart.take();
  FontFace face = fontFace(printSettings.fontName);
  runFaces.faces.choose(
      std::move(beyond), styleOf(face), face == FontFace::kCourier,
      [face](char32_t c) { return firstGlyphWidth(face, glyphNames(c)); }, *runFaces.systemFonts,
      canWriteFont);
}



bool fallbackFontsInUse() { return runFaces.inUse; }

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
      std::vector<std::pair<unsigned, unsigned>> codes;
      // In Courier each glyph advances by its columns: most by two, the others listed.
      std::map<unsigned, int> widths;
      for (char32_t c : font.characters) {
        const FallbackGlyph* shown = faces.find(c);
        unsigned cid = subset.cids[subset.glyphs.at(c)];
        codes.emplace_back(shown->code, cid);
        if (shown->width != 1200) widths[cid] = shown->width;
      }
      writeCidFont(out, name, subset, monospace ? &widths : nullptr, 1200, &codes);
    } else if (!font.glyphs.empty()) {
      // Glyphs that shaped runs show, each placed by the run.
      const FaceSubset& subset = faces.faces()[static_cast<size_t>(font.face)].subset;
      std::vector<unsigned> glyphs(256, 0);
      for (size_t i = 0; i < font.glyphs.size(); ++i) {
        glyphs[pageCode(static_cast<int>(i))] = font.glyphs[i];
      }
      writeGlyphPage(out, faceFontName(font.face), name, subset, glyphs);
    } else {
      std::vector<char32_t> page(256, 0);
      std::vector<int> widths(256, -1);
      for (size_t i = 0; i < font.characters.size(); ++i) {
        unsigned char code = pageCode(static_cast<int>(i));
        page[code] = font.characters[i];
        widths[code] = faces.find(font.characters[i])->width;
      }
      if (!monospace && !font.resident) std::fill(widths.begin(), widths.end(), -1);
      if (font.space) {
        // The blank between words, as wide as the body font's.
        page[kPageSpace] = U' ';
        widths[kPageSpace] = glyphWidth(fontFace(printSettings.fontName), "space");
      }
      if (font.face < 0) {
        writeResidentPage(out, name, page);
      } else {
        const FaceSubset& subset = faces.faces()[static_cast<size_t>(font.face)].subset;
        if (font.resident) {
          // The body font's own glyphs where it has every one of the page's.
          out.write("KC null ne { true [\n");
          for (size_t i = 0; i < font.characters.size(); ++i) {
            out.write(glyphNames(font.characters[i]));
            if (i % 8 == 7) out.write("\n");  // lines a structured document can hold
          }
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
  setShapedLinesInUse(false);
  runFaces.inUse = false;
  runFaces.faces = DocumentFaces();
  runFaces.firstReads.clear();
}

}  // namespace kav
