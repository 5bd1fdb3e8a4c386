/*
 * Finds faces for the characters a document shows, cuts each face down to them and deals the
 * characters out to fonts of limited code ranges. The choosing step does all of this at once and
 * replaces earlier results; the lookups afterwards only read the tables it filled. Fonts are known
 * by one-based numbers, so a stored number less one is the index into the font list, while faces
 * and their glyph codes are two lists kept in step by a zero-based index. Separately, a font
 * file's table directory is read to tell which kind of outlines a face has, without cutting it.
 */
#include "faces/document_faces.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/bidi.h"
#include "platform/unicode.h"

namespace kav {
namespace {

/// Reads `count` bytes at `at` of `file` into `bytes`; false when the file holds fewer.
bool readAt(std::FILE* file, size_t at, size_t count, std::string& bytes) {
  // The buffer has its full length even when the read fails, so a caller must go by the result and
  // not by the size.
  bytes.assign(count, '\0');
  return std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
         std::fread(bytes.data(), 1, count, file) == count;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

/// The glyphs of one face that the document shows, in the order of their characters.
struct FaceCharacters {
  const SystemFace* face;
  std::vector<char32_t> characters;
};

/// The advance of the glyph of `c` in `subset`, in thousandths of an em.
uint16_t advanceOf(const FaceSubset& subset, char32_t c) {
  // The character must be in the subset, as `at` throws otherwise, and unitsPerEm must not be 0.
  // Half an em unit is added to round: 1366 of 2048 units gives 667, where plain division would
  // give 666.
  unsigned advance = subset.advances[subset.glyphs.at(c)];
  return static_cast<uint16_t>(
      std::min(65535u, (advance * 1000 + subset.unitsPerEm / 2) / subset.unitsPerEm));
}

}  // namespace

unsigned char pageCode(int index) {
  // 33 to 39, then 42 to 91, then 93 to 255.
  int code = 33 + index;
  // Steps over 40 and 41, the parentheses, which delimit PostScript strings. The next test looks
  // at the code already moved: index 7 becomes 42, index 57 goes from 90 to 92 and then to 93, and
  // index 219 is the last that fits, at 255.
  if (code >= 40) code += 2;
  if (code >= 92) code += 1;
  return static_cast<unsigned char>(code);
}

uint16_t compositeCode(int index) {
  auto byte = [](int i) {
    // 33 to 39, 42 to 91, 93 to 126, then 161 to 254.
    int code = 33 + i;
    if (code >= 40) code += 2;
    if (code >= 92) code += 1;
    // The jump from 126 to 161 keeps clear of 127 to 160: index 90 ends at 126, index 91 reaches
    // 127 after the two earlier steps and becomes 161, and index 184 gives 254.
    if (code >= 127) code += 34;
    return code;
  };
  // The high byte counts rows and the low byte the place in the row, so index 0 is 0x2121 and
  // index kCompositeBytes starts the next row at 0x2221.
  return static_cast<uint16_t>(byte(index / kCompositeBytes) << 8 | byte(index % kCompositeBytes));
}

DocumentFaces::DocumentFaces() = default;
DocumentFaces::~DocumentFaces() = default;
DocumentFaces::DocumentFaces(DocumentFaces&&) noexcept = default;
DocumentFaces& DocumentFaces::operator=(DocumentFaces&&) noexcept = default;

bool needsShaping(char32_t c) {
  if (c < 0x590) return false;
  static constexpr char32_t kRanges[][2] = {
      {0x0590, 0x08FF},   {0x0900, 0x0DFF},   {0x0E00, 0x0FFF},   {0x1000, 0x109F},
      {0x1700, 0x18AF},   {0x1900, 0x1AAF},   {0x1B00, 0x1C4F},   {0xA800, 0xA82F},
      {0xA840, 0xA8FF},   {0xA900, 0xA9FF},   {0xAA00, 0xAAFF},   {0xABC0, 0xABFF},
      {0xFB1D, 0xFDFF},   {0xFE70, 0xFEFF},   {0x10A00, 0x10A5F}, {0x11000, 0x11FFF},
      {0x1E900, 0x1E95F},
  };
  // The ranges must stay in ascending order, since the first one that starts beyond the character
  // ends the search: U+3042 lies past 0x1C4F and is turned down at 0xA800.
  for (const auto& range : kRanges) {
    if (c < range[0]) return false;
    if (c <= range[1]) return true;
  }
  return false;
}

// Gives an empty code for a face out of range, for a glyph the subset did not keep, and for a face
// that got no glyph pages because it is not shaped.
GlyphCode DocumentFaces::glyphCode(int face, unsigned wholeGlyph) const {
  if (face < 0 || static_cast<size_t>(face) >= glyphCodes_.size()) return {};
  const std::vector<GlyphCode>& codes = glyphCodes_[static_cast<size_t>(face)];
  unsigned glyph = subsetGlyph(face, wholeGlyph);
  return glyph != 0 && glyph < codes.size() ? codes[glyph] : GlyphCode{};
}

unsigned DocumentFaces::subsetGlyph(int face, unsigned wholeGlyph) const {
  if (face < 0 || static_cast<size_t>(face) >= faces_.size()) return 0;
  // The kept glyphs are in the order of their ids in the whole face.
  const std::vector<unsigned>& original = faces_[static_cast<size_t>(face)].subset.originalGlyphs;
  // The position in the sorted list is the glyph's id in the subset: with kept ids 0, 5 and 9,
  // whole glyph 9 becomes 2. Glyph 7 is not there and gives 0, the same answer as for glyph 0
  // itself.
  auto found = std::lower_bound(original.begin(), original.end(), wholeGlyph);
  if (found == original.end() || *found != wholeGlyph) return 0;
  return static_cast<unsigned>(found - original.begin());
}

void DocumentFaces::assign(char32_t c, const FallbackGlyph& shown) {
  // The font must already be in fonts_, because its properties are copied into the glyph here; a
  // property set on the font later would not reach it.
  FallbackGlyph glyph = shown;
  glyph.complex = needsShaping(c) || needsReordering(c);
  glyph.shaped = needsShaping(c) && shapes(fonts_[glyph.font - 1].face);
  glyph.composite = fonts_[glyph.font - 1].composite;
  glyph.fontSpace = fonts_[glyph.font - 1].space;
  glyph.mayCompose = c >= 0x300 && mayChangeUnderNfc(c);
  // Glyphs lie in blocks of 256, allocated when first needed: U+4E2D goes to block 0x4E, slot
  // 0x2D. Blocks without a character stay null.
  size_t block = c >> 8;
  if (blocks_.size() <= block) blocks_.resize(block + 1);
  if (!blocks_[block]) blocks_[block] = std::make_unique<FallbackGlyph[]>(256);
  blocks_[block][c & 0xFF] = glyph;
}

void DocumentFaces::choose(std::vector<char32_t> characters, FaceStyle style, bool monospace,
                           const ResidentWidth& residentWidth, SystemFonts& fonts,
                           const std::function<bool(const FaceSubset&)>& writable) {
  *this = DocumentFaces();
  // The counter is shared by all objects and atomic, so two choices never get the same number,
  // even on different threads.
  static std::atomic<uint64_t> choices{0};
  choice_ = ++choices;
  monospace_ = monospace;
  // Sorted order is relied on below, where the dotted circle is looked up by binary search;
  // without duplicates no character takes two codes.
  std::sort(characters.begin(), characters.end());
  characters.erase(std::unique(characters.begin(), characters.end()), characters.end());

  // A negative column count becomes 0 before it is narrowed to eight bits, where it would turn
  // into a large number.
  auto columnsOf = [](char32_t c) { return static_cast<uint8_t>(std::max(0, characterColumns(c))); };
  auto addPages = [&](int face, bool resident, const std::vector<char32_t>& page,
                      const FaceSubset* subset) {
    for (size_t start = 0; start < page.size(); start += kPageCodes) {
      FallbackFont font;
      font.face = face;
      font.resident = resident;
      // The body font has a blank; a face has one when its subset does.
      font.space = subset == nullptr || subset->glyphs.count(U' ') != 0;
      size_t end = std::min(page.size(), start + kPageCodes);
      font.characters.assign(page.begin() + static_cast<std::ptrdiff_t>(start),
                             page.begin() + static_cast<std::ptrdiff_t>(end));
      fonts_.push_back(std::move(font));
      const auto number = static_cast<uint16_t>(fonts_.size());
      for (size_t i = start; i < end; ++i) {
        char32_t c = page[i];
        FallbackGlyph glyph;
        glyph.font = number;
        glyph.code = pageCode(static_cast<int>(i - start));
        glyph.columns = columnsOf(c);
        int width = residentWidth(c);
        // Monospace text goes by columns and ignores the face: one column is 600 and two are 1200.
        // Otherwise a resident page takes the body font's width, and other pages the advance in
        // the subset.
        if (monospace) {
          glyph.width = static_cast<uint16_t>(600 * glyph.columns);
        } else if (width >= 0 && resident) {
          glyph.width = static_cast<uint16_t>(width);
        } else if (subset) {
          glyph.width = advanceOf(*subset, c);
        }
        assign(c, glyph);
      }
    }
  };

  // The faces are cut at once, each on a thread of its own. The characters of a face that
  // cannot be cut, or whose subset lacks them, are chosen again with that face left out, a few
  // times over. CFF faces are cut in parts of at most `kMostCffGlyphs` characters: Ghostscript
  // with the operand stack of 500 that printers have loads no CIDFont of Noto CJK of more than
  // about 3,900 glyphs.
  constexpr size_t kMostCffGlyphs = 3600;
  std::vector<FaceCharacters> chosen;   // every part cut, of every round
  // Runs in step with `chosen`: the subset at an index holds the characters at the same index
  // there.
  std::vector<EmbeddedFace> cut;
  std::vector<char32_t> unfaced;
  std::set<std::pair<std::string, int>> leftOut;
  std::vector<char32_t> pending = characters;
  // The caller's own filter is kept, to be combined with the left-out faces in later rounds and
  // put back at the end.
  const std::function<bool(const SystemFace&)> usableFaces = fonts.usable();
  for (int round = 0; round < 4 && !pending.empty(); ++round) {
    if (round > 0) {
      fonts.setUsable([&leftOut, &usableFaces](const SystemFace& face) {
        return leftOut.count({face.file, face.index}) == 0 &&
               (!usableFaces || usableFaces(face));
      });
    }
    // The faces in the order of the first character each is chosen for.
    std::vector<FaceCharacters> parts;
    std::map<const SystemFace*, size_t> partOf;
    for (char32_t c : pending) {
      const SystemFace* face = fonts.faceFor(c, style);
      if (!face) {
        unfaced.push_back(c);
        continue;
      }
      auto found = partOf.find(face);
      // The map points at the face's latest part, so a full CFF part is followed by a new one for
      // the same face: 8,000 characters make parts of 3600, 3600 and 800. TrueType faces are not
      // split.
      if (found == partOf.end() || (face->outline == OutlineKind::cff &&
                                    parts[found->second].characters.size() >= kMostCffGlyphs)) {
        found = partOf.insert_or_assign(face, parts.size()).first;
        parts.push_back({face, {}});
      }
      parts[found->second].characters.push_back(c);
    }
    pending.clear();
    // Sized before any thread starts, so that each part writes only its own elements and no lock
    // is needed.
    std::vector<EmbeddedFace> made(parts.size());
    std::vector<SubsetStatus> statuses(parts.size(), SubsetStatus::kFailed);
    auto cutPart = [&](size_t i) {
      made[i].system = *parts[i].face;
      // With the blank, which a page shows between words.
      std::vector<char32_t> wanted = parts[i].characters;
      wanted.push_back(U' ');
      // A face of a script that is shaped keeps the glyphs its substitutions make, and the
      // dotted circle on which a shaper sets a mark without a base.
      bool shaped = parts[i].face->outline != OutlineKind::cff &&
                    std::any_of(wanted.begin(), wanted.end(), needsShaping);
      // Its shaper may also take a character apart into its canonical decomposition.
      if (shaped) {
        wanted.push_back(U'\u25CC');
        for (char32_t c : parts[i].characters) {
          // A result of one character adds nothing and is skipped; U+0929, for one, brings in
          // U+0928 and U+093C.
          std::u32string parts_ = canonicalDecomposition(c);
          if (parts_.size() > 1) wanted.insert(wanted.end(), parts_.begin(), parts_.end());
        }
      }
      statuses[i] = makeSubset(parts[i].face->file, static_cast<unsigned>(parts[i].face->index),
                               wanted, made[i].subset, shaped);
      FaceSubset& subset = made[i].subset;
      auto circle = subset.glyphs.find(U'\u25CC');
      if (shaped && circle != subset.glyphs.end() && circle->second < subset.glyphTexts.size() &&
          !std::binary_search(characters.begin(), characters.end(), U'\u25CC')) {
        // The dotted circle that the shaper puts under a mark without a base is no text of the
        // document's.
        subset.glyphTexts[circle->second].clear();
        subset.glyphNames[circle->second] = "g" + std::to_string(circle->second);
      }
    };
    {
      std::vector<std::thread> threads;
      size_t next = 1;
      try {
        // At most seven threads are started, as this thread cuts part 0 itself. If one cannot be
        // started, `next` still names its part, and the loop below takes it up. With ten parts,
        // this thread cuts 0, 8 and 9.
        for (; next < parts.size() && next < 8; ++next) threads.emplace_back(cutPart, next);
      } catch (const std::system_error&) {
        // Fewer threads: the parts left are cut here.
      }
      if (!parts.empty()) cutPart(0);
      for (size_t i = next; i < parts.size(); ++i) cutPart(i);
      for (std::thread& thread : threads) thread.join();
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      const FaceSubset& subset = made[i].subset;
      // The em size is checked because advances are divided by it later, and `writable` is asked
      // only about subsets that pass the other tests.
      bool usable = statuses[i] == SubsetStatus::kMade && subset.unitsPerEm > 0 &&
                    (subset.outlines == Outlines::kTrueType || subset.cidKeyed) &&
                    writable(subset);
      FaceCharacters kept{parts[i].face, {}};
      for (char32_t c : parts[i].characters) {
        if (usable && subset.glyphs.count(c) != 0) {
          kept.characters.push_back(c);
        } else {
          pending.push_back(c);
          // One character lacking is enough to bar the face from later rounds, but the characters
          // it did supply stay with it.
          leftOut.insert({parts[i].face->file, parts[i].face->index});
        }
      }
      if (kept.characters.empty()) continue;
      chosen.push_back(std::move(kept));
      cut.push_back(std::move(made[i]));
    }
  }
  // Characters still pending after the fourth round are treated like those for which no face was
  // found.
  unfaced.insert(unfaced.end(), pending.begin(), pending.end());
  // The filter set above refers to the local `leftOut`, so it must not stay in `fonts` after this
  // call.
  if (!leftOut.empty()) fonts.setUsable(usableFaces);

  std::vector<char32_t> residentOnly;
  for (size_t index = 0; index < chosen.size(); ++index) {
    FaceCharacters& group = chosen[index];
    EmbeddedFace& embedded = cut[index];
    const FaceSubset& subset = embedded.subset;
    std::vector<char32_t> named, others;
    for (char32_t c : group.characters) {
      // Characters that the body font has too get pages marked resident, but only from TrueType
      // faces; those of a CFF face all go to composite fonts.
      if (residentWidth(c) >= 0 && subset.outlines == Outlines::kTrueType) {
        named.push_back(c);
      } else {
        others.push_back(c);
      }
    }
    if (named.empty() && others.empty()) continue;
    faces_.push_back(std::move(embedded));
    // Added for CFF faces too, whose codes stay empty, so that one index serves both lists.
    glyphCodes_.emplace_back(faces_.back().subset.advances.size());
    const int face = static_cast<int>(faces_.size() - 1);
    // The subset has been moved, so it is read from its new place from here on. The reference
    // holds because faces_ does not grow again in this pass.
    const FaceSubset& kept = faces_.back().subset;
    addPages(face, true, named, &kept);
    if (kept.outlines == Outlines::kTrueType) {
      addPages(face, false, others, &kept);
      if (shapes(face)) {
        // Shaped runs show the face's glyphs from pages of their own, where each glyph
        // advances by its own width: a run whose glyphs stand at those widths is a string.
        std::vector<GlyphCode>& codes = glyphCodes_.back();
        std::vector<unsigned> unreached;
        // Takes in every kept glyph, those already on character pages included, except 0, which
        // `subsetGlyph` returns for a glyph not kept.
        for (unsigned glyph = 1; glyph < codes.size(); ++glyph) unreached.push_back(glyph);
        for (size_t start = 0; start < unreached.size(); start += kPageCodes) {
          FallbackFont font;
          font.face = face;
          size_t end = std::min(unreached.size(), start + kPageCodes);
          font.glyphs.assign(unreached.begin() + static_cast<std::ptrdiff_t>(start),
                             unreached.begin() + static_cast<std::ptrdiff_t>(end));
          fonts_.push_back(std::move(font));
          const auto number = static_cast<uint16_t>(fonts_.size());
          for (size_t i = start; i < end; ++i) {
            codes[unreached[i]] = {number, pageCode(static_cast<int>(i - start))};
          }
        }
      }
    } else {
      for (size_t start = 0; start < others.size(); start += kCompositeCodes) {
        FallbackFont font;
        font.face = face;
        font.composite = true;
        size_t end = std::min(others.size(), start + kCompositeCodes);
        font.characters.assign(others.begin() + static_cast<std::ptrdiff_t>(start),
                               others.begin() + static_cast<std::ptrdiff_t>(end));
        fonts_.push_back(std::move(font));
        const auto number = static_cast<uint16_t>(fonts_.size());
        for (size_t i = start; i < end; ++i) {
          char32_t c = others[i];
          FallbackGlyph glyph;
          glyph.font = number;
          glyph.code = compositeCode(static_cast<int>(i - start));
          glyph.columns = columnsOf(c);
          glyph.width = monospace ? static_cast<uint16_t>(600 * glyph.columns) : advanceOf(kept, c);
          assign(c, glyph);
        }
      }
    }
  }
  // Gathered over several rounds, so sorted again to put the body font's pages and the missing
  // characters in ascending order.
  std::sort(unfaced.begin(), unfaced.end());
  for (char32_t c : unfaced) {
    if (residentWidth(c) >= 0) {
      residentOnly.push_back(c);
    } else {
      missing_.push_back(c);
    }
  }
  // Face -1 stands for no embedded face: these pages rest on the body font alone and take their
  // widths from it unless the text is monospace.
  addPages(-1, true, residentOnly, nullptr);
}

// Reads the header, the table directory and at most the start of the CFF table. A file that cannot
// be opened, is cut short or lacks a needed table gives kNone.
FaceOutlines faceOutlines(const std::string& path, unsigned index) {
  std::unique_ptr<std::FILE, FileCloser> opened(std::fopen(path.c_str(), "rb"));
  if (!opened) return FaceOutlines::kNone;
  std::FILE* file = opened.get();
  std::string bytes;
  if (!readAt(file, 0, 12, bytes)) return FaceOutlines::kNone;
  size_t start = 0;
  if (bytes.compare(0, 4, "ttcf") == 0) {
    unsigned count = bigEndian(bytes, 8, 4);
    // A collection lists its faces' offsets, four bytes each, after a 12-byte header, so face 2
    // has its offset at byte 20.
    if (index >= count || !readAt(file, 12 + 4 * static_cast<size_t>(index), 4, bytes)) {
      return FaceOutlines::kNone;
    }
    start = bigEndian(bytes, 0, 4);
    if (!readAt(file, start, 12, bytes)) return FaceOutlines::kNone;
  } else if (index != 0) {
    return FaceOutlines::kNone;
  }
  unsigned tables = bigEndian(bytes, 4, 2);
  std::string directory;
  if (tables == 0 || !readAt(file, start + 12, 16 * static_cast<size_t>(tables), directory)) {
    return FaceOutlines::kNone;
  }
  bool glyf = false, loca = false, needed[5] = {};
  size_t cffAt = 0, cffLength = 0;
  const char* kNeeded[5] = {"head", "hhea", "hmtx", "maxp", "cmap"};
  for (unsigned i = 0; i < tables; ++i) {
    std::string tag = directory.substr(16 * static_cast<size_t>(i), 4);
    size_t length = bigEndian(directory, 16 * static_cast<size_t>(i) + 12, 4);
    // An empty table counts as absent; a directory entry takes 16 bytes, with the offset at 8 and
    // the length at 12.
    if (length == 0) continue;
    glyf |= tag == "glyf";
    loca |= tag == "loca";
    for (int k = 0; k < 5; ++k) needed[k] |= tag == kNeeded[k];
    if (tag == "CFF ") {
      cffAt = bigEndian(directory, 16 * static_cast<size_t>(i) + 8, 4);
      cffLength = length;
    }
  }
  if (!std::all_of(std::begin(needed), std::end(needed), [](bool b) { return b; })) {
    return FaceOutlines::kNone;
  }
  if (glyf && loca) return FaceOutlines::kTrueType;
  if (cffLength == 0) return FaceOutlines::kNone;
  std::string cff;
  // The limit keeps a CFF table of many megabytes from being loaded just to learn whether it is
  // CID-keyed.
  size_t taken = std::min<size_t>(cffLength, 64 * 1024);
  if (!readAt(file, cffAt, taken, cff)) return FaceOutlines::kNone;
  return cffCidKeyed(cff) ? FaceOutlines::kCidKeyedCff : FaceOutlines::kOtherCff;
}

// Accepts the same two kinds of outlines as `choose` does after cutting, but answers from the file
// alone.
bool canEmbedFace(const std::string& path, unsigned index) {
  FaceOutlines outlines = faceOutlines(path, index);
  return outlines == FaceOutlines::kTrueType || outlines == FaceOutlines::kCidKeyedCff;
}

}  // namespace kav
