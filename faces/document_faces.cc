#include "faces/document_faces.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/unicode.h"

namespace kav {
namespace {

/// Reads `count` bytes at `at` of `file` into `bytes`; false when the file holds fewer.
bool readAt(std::FILE* file, size_t at, size_t count, std::string& bytes) {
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

}  // namespace

unsigned char pageCode(int index) {
  // 33 to 39, then 42 to 91, then 93 to 255.
  int code = 33 + index;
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
    if (code >= 127) code += 34;
    return code;
  };
  return static_cast<uint16_t>(byte(index / kCompositeBytes) << 8 | byte(index % kCompositeBytes));
}

DocumentFaces::DocumentFaces() = default;
DocumentFaces::~DocumentFaces() = default;
DocumentFaces::DocumentFaces(DocumentFaces&&) noexcept = default;
DocumentFaces& DocumentFaces::operator=(DocumentFaces&&) noexcept = default;

void DocumentFaces::assign(char32_t c, const FallbackGlyph& shown) {
  FallbackGlyph glyph = shown;
  glyph.composite = fonts_[glyph.font - 1].composite;
  glyph.fontSpace = fonts_[glyph.font - 1].space;
  glyph.mayCompose = c >= 0x300 && mayChangeUnderNfc(c);
  size_t block = c >> 8;
  if (blocks_.size() <= block) blocks_.resize(block + 1);
  if (!blocks_[block]) blocks_[block] = std::make_unique<FallbackGlyph[]>(256);
  blocks_[block][c & 0xFF] = glyph;
  blockPointers_.resize(blocks_.size(), nullptr);
  blockPointers_[block] = blocks_[block].get();
  blockTable_ = blockPointers_.data();
  blockCount_ = blockPointers_.size();
}

void DocumentFaces::choose(std::vector<char32_t> characters, FaceStyle style, bool monospace,
                           const ResidentWidth& residentWidth, SystemFonts& fonts,
                           const std::function<bool(const FaceSubset&)>& writable) {
  *this = DocumentFaces();
  monospace_ = monospace;
  std::sort(characters.begin(), characters.end());
  characters.erase(std::unique(characters.begin(), characters.end()), characters.end());

  // The faces in the order of the first character each is chosen for.
  std::vector<FaceCharacters> chosen;
  std::map<const SystemFace*, size_t> chosenIndex;
  std::vector<char32_t> unfaced;
  for (char32_t c : characters) {
    const SystemFace* face = fonts.faceFor(c, style);
    if (!face) {
      unfaced.push_back(c);
      continue;
    }
    auto [entry, added] = chosenIndex.try_emplace(face, chosen.size());
    if (added) chosen.push_back({face, {}});
    chosen[entry->second].characters.push_back(c);
  }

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
        if (monospace) {
          glyph.width = static_cast<uint16_t>(600 * glyph.columns);
        } else if (width >= 0 && resident) {
          glyph.width = static_cast<uint16_t>(width);
        } else if (subset) {
          unsigned advance = subset->advances[subset->glyphs.at(c)];
          glyph.width = static_cast<uint16_t>(
              std::min(65535u, (advance * 1000 + subset->unitsPerEm / 2) / subset->unitsPerEm));
        }
        assign(c, glyph);
      }
    }
  };

  // The faces are cut at once, each on a thread of its own (the most that the faces take).
  std::vector<EmbeddedFace> cut(chosen.size());
  std::vector<SubsetStatus> statuses(chosen.size(), SubsetStatus::kFailed);
  auto cutFace = [&](size_t i) {
    cut[i].system = *chosen[i].face;
    // With the blank, which a page shows between words.
    std::vector<char32_t> wanted = chosen[i].characters;
    wanted.push_back(U' ');
    statuses[i] = makeSubset(chosen[i].face->file, static_cast<unsigned>(chosen[i].face->index),
                             wanted, cut[i].subset);
  };
  {
    std::vector<std::thread> threads;
    size_t next = 1;
    try {
      for (; next < chosen.size() && next < 8; ++next) threads.emplace_back(cutFace, next);
    } catch (const std::system_error&) {
      // Fewer threads: the faces left are cut here.
    }
    if (!chosen.empty()) cutFace(0);
    for (size_t i = next; i < chosen.size(); ++i) cutFace(i);
    for (std::thread& thread : threads) thread.join();
  }

  std::vector<char32_t> residentOnly;
  for (size_t index = 0; index < chosen.size(); ++index) {
    FaceCharacters& group = chosen[index];
    EmbeddedFace& embedded = cut[index];
    SubsetStatus status = statuses[index];
    const FaceSubset& subset = embedded.subset;
    bool usable = status == SubsetStatus::kMade && subset.unitsPerEm > 0 &&
                  (subset.outlines == Outlines::kTrueType || subset.cidKeyed) && writable(subset);
    std::vector<char32_t> named, others;
    for (char32_t c : group.characters) {
      if (!usable || subset.glyphs.find(c) == subset.glyphs.end()) {
        unfaced.push_back(c);
      } else if (residentWidth(c) >= 0 && subset.outlines == Outlines::kTrueType) {
        named.push_back(c);
      } else {
        others.push_back(c);
      }
    }
    if (named.empty() && others.empty()) continue;
    faces_.push_back(std::move(embedded));
    const int face = static_cast<int>(faces_.size() - 1);
    const FaceSubset& kept = faces_.back().subset;
    addPages(face, true, named, &kept);
    if (kept.outlines == Outlines::kTrueType) {
      addPages(face, false, others, &kept);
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
          unsigned advance = kept.advances[kept.glyphs.at(c)];
          FallbackGlyph glyph;
          glyph.font = number;
          glyph.code = compositeCode(static_cast<int>(i - start));
          glyph.columns = columnsOf(c);
          glyph.width = monospace ? static_cast<uint16_t>(600 * glyph.columns)
                                  : static_cast<uint16_t>(std::min(
                                        65535u, (advance * 1000 + kept.unitsPerEm / 2) /
                                                    kept.unitsPerEm));
          assign(c, glyph);
        }
      }
    }
  }
  std::sort(unfaced.begin(), unfaced.end());
  for (char32_t c : unfaced) {
    if (residentWidth(c) >= 0) {
      residentOnly.push_back(c);
    } else {
      missing_.push_back(c);
    }
  }
  addPages(-1, true, residentOnly, nullptr);
}

void DocumentFaces::releaseFontData() {
  for (EmbeddedFace& face : faces_) {
    std::string().swap(face.subset.font);
  }
}

bool canEmbedFace(const std::string& path, unsigned index) {
  std::unique_ptr<std::FILE, FileCloser> opened(std::fopen(path.c_str(), "rb"));
  if (!opened) return false;
  std::FILE* file = opened.get();
  std::string bytes;
  if (!readAt(file, 0, 12, bytes)) return false;
  size_t start = 0;
  if (bytes.compare(0, 4, "ttcf") == 0) {
    unsigned count = bigEndian(bytes, 8, 4);
    if (index >= count || !readAt(file, 12 + 4 * static_cast<size_t>(index), 4, bytes)) {
      return false;
    }
    start = bigEndian(bytes, 0, 4);
    if (!readAt(file, start, 12, bytes)) return false;
  } else if (index != 0) {
    return false;
  }
  unsigned tables = bigEndian(bytes, 4, 2);
  std::string directory;
  if (tables == 0 || !readAt(file, start + 12, 16 * static_cast<size_t>(tables), directory)) {
    return false;
  }
  bool glyf = false, loca = false, needed[5] = {};
  size_t cffAt = 0, cffLength = 0;
  const char* kNeeded[5] = {"head", "hhea", "hmtx", "maxp", "cmap"};
  for (unsigned i = 0; i < tables; ++i) {
    std::string tag = directory.substr(16 * static_cast<size_t>(i), 4);
    size_t length = bigEndian(directory, 16 * static_cast<size_t>(i) + 12, 4);
    if (length == 0) continue;
    glyf |= tag == "glyf";
    loca |= tag == "loca";
    for (int k = 0; k < 5; ++k) needed[k] |= tag == kNeeded[k];
    if (tag == "CFF ") {
      cffAt = bigEndian(directory, 16 * static_cast<size_t>(i) + 8, 4);
      cffLength = length;
    }
  }
  if (!std::all_of(std::begin(needed), std::end(needed), [](bool b) { return b; })) return false;
  if (glyf && loca) return true;
  if (cffLength == 0) return false;
  std::string cff;
  size_t taken = std::min<size_t>(cffLength, 64 * 1024);
  return readAt(file, cffAt, taken, cff) && cffCidKeyed(cff);
}

}  // namespace kav
