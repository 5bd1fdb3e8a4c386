#include "faces/font_subset.h"

#include <memory>

#include "faces/font_tables.h"
#include "platform/font_subsetter.h"

namespace kav {
namespace {

// A reader of a CFF table that fails (`bad`) rather than read past its end.
struct CffReader {
  const std::string& data;
  bool bad = false;

  unsigned number(size_t at, int count) {
    if (count < 1 || count > 4 || at + count > data.size()) {
      bad = true;
      return 0;
    }
    return bigEndian(data, at, count);
  }
  // The INDEX at `at`: where its elements' data begins (`dataStart` + offset - 1) and its
  // offsets; returns the position after it.
  size_t index(size_t at, std::vector<size_t>& offsets, size_t& dataStart) {
    offsets.clear();
    unsigned count = number(at, 2);
    if (bad || count == 0) return at + 2;
    int offSize = static_cast<int>(number(at + 2, 1));
    for (unsigned i = 0; i <= count && !bad; ++i)
      offsets.push_back(number(at + 3 + i * offSize, offSize));
    dataStart = at + 3 + (count + 1) * static_cast<size_t>(offSize) - 1;
    return bad ? at : dataStart + offsets.back();
  }
};

}  // namespace

unsigned bigEndian(const std::string& bytes, size_t at, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string sfntTable(const std::string& font, const char* tag) {
  if (font.size() < 12) return {};
  unsigned tables = bigEndian(font, 4, 2);
  for (unsigned i = 0; i < tables; ++i) {
    size_t record = 12 + i * 16;
    if (record + 16 > font.size()) return {};
    if (font.compare(record, 4, tag, 4) != 0) continue;
    size_t offset = bigEndian(font, record + 8, 4);
    size_t length = bigEndian(font, record + 12, 4);
    if (offset > font.size() || length > font.size() - offset) return {};
    return font.substr(offset, length);
  }
  return {};
}

namespace {

// Where the font's name lies in the CFF table `cff`: its offset and length; {0, 0} when the
// table is malformed.
std::pair<size_t, size_t> cffNamePlace(const std::string& cff) {
  CffReader in{cff};
  std::vector<size_t> offsets;
  size_t dataStart = 0;
  in.index(in.number(2, 1), offsets, dataStart);
  if (in.bad || offsets.size() < 2 || offsets[1] < offsets[0] ||
      dataStart + offsets[1] > cff.size())
    return {0, 0};
  return {dataStart + offsets[0], offsets[1] - offsets[0]};
}

}  // namespace

std::string cffFontName(const std::string& cff) {
  auto [at, length] = cffNamePlace(cff);
  return cff.substr(at, length);
}

bool renameCffFont(std::string& cff, const std::string& name) {
  auto [at, length] = cffNamePlace(cff);
  if (length == 0 || name.size() != length) return false;
  cff.replace(at, length, name);
  return true;
}

std::vector<unsigned> cffGlyphCids(const std::string& cff) {
  CffReader in{cff};
  std::vector<size_t> offsets;
  size_t dataStart = 0;
  size_t at = in.number(2, 1);            // the header's size
  at = in.index(at, offsets, dataStart);  // the names
  in.index(at, offsets, dataStart);       // the Top DICTs: the first is the font's
  if (in.bad || offsets.size() < 2) return {};
  size_t dict = dataStart + offsets[0];
  size_t dictEnd = dataStart + offsets[1];
  if (dictEnd > cff.size() || dict > dictEnd) return {};
  bool cidKeyed = false;
  long charset = 0;
  long charStrings = 0;
  std::vector<long> operands;
  for (size_t p = dict; p < dictEnd;) {
    unsigned b = static_cast<unsigned char>(cff[p]);
    if (b >= 32 && b <= 246) {
      operands.push_back(static_cast<long>(b) - 139);
      p += 1;
    } else if (b >= 247 && b <= 254) {
      long next = static_cast<long>(in.number(p + 1, 1));
      operands.push_back(b <= 250 ? (b - 247L) * 256 + next + 108 : -(b - 251L) * 256 - next - 108);
      p += 2;
    } else if (b == 28) {
      operands.push_back(static_cast<int16_t>(in.number(p + 1, 2)));
      p += 3;
    } else if (b == 29) {
      operands.push_back(static_cast<int32_t>(in.number(p + 1, 4)));
      p += 5;
    } else if (b == 30) {  // a real number: nibbles up to the one of 0xF
      for (++p; p < dictEnd; ++p) {
        unsigned nibbles = static_cast<unsigned char>(cff[p]);
        if ((nibbles & 0x0F) == 0x0F || (nibbles >> 4) == 0x0F) break;
      }
      ++p;
      operands.push_back(0);
    } else {  // an operator
      unsigned op = b;
      if (b == 12) op = 1200 + in.number(p + 1, 1), ++p;
      ++p;
      if (op == 1230) cidKeyed = true;
      if (op == 15 && !operands.empty()) charset = operands.back();
      if (op == 17 && !operands.empty()) charStrings = operands.back();
      operands.clear();
    }
    if (in.bad) return {};
  }
  if (!cidKeyed || charset <= 2 || charStrings <= 0) return {};
  in.index(static_cast<size_t>(charStrings), offsets, dataStart);
  if (in.bad || offsets.size() < 2) return {};
  size_t glyphCount = offsets.size() - 1;
  std::vector<unsigned> cids{0};
  size_t p = static_cast<size_t>(charset);
  unsigned format = in.number(p++, 1);
  while (cids.size() < glyphCount && !in.bad) {
    if (format == 0) {
      cids.push_back(in.number(p, 2));
      p += 2;
    } else if (format == 1 || format == 2) {
      unsigned first = in.number(p, 2);
      unsigned left = in.number(p + 2, format == 1 ? 1 : 2);
      p += format == 1 ? 3 : 4;
      for (unsigned i = 0; i <= left && cids.size() < glyphCount; ++i) cids.push_back(first + i);
    } else {
      return {};
    }
  }
  if (in.bad) return {};
  return cids;
}

SubsetStatus makeSubset(const std::string& path, unsigned faceIndex,
                        const std::vector<char32_t>& characters, FaceSubset& subset) {
  FontFileBytes file;
  if (!file.open(path)) return SubsetStatus::kUnreadable;
  return subsetOfFont(file.bytes(), faceIndex, characters, subsetOnHost, subset);
}

const char* subsetStatusText(SubsetStatus status) {
  switch (status) {
    case SubsetStatus::kMade:
      return "made";
    case SubsetStatus::kUnreadable:
      return "cannot be read";
    case SubsetStatus::kNotAFont:
      return "not a font with outlines";
    case SubsetStatus::kNoSuchFace:
      return "no such face in the file";
    case SubsetStatus::kFailed:
      return "the subsetter failed";
  }
  return "";
}

}  // namespace kav
