/*
 * Reads the parts of an OpenType file and its CFF table that describe a font's name, CID keying
 * and glyph CIDs, and turns a face subset into bytes and back. The CFF queries take the bare
 * table, which sfntTable can cut out of a font file. They walk it from the header through the
 * INDEXes that follow, each found only by reading the one before. CffReader and SubsetReader
 * record a read past the end in a flag instead of throwing, so their callers test it before they
 * trust a result.
 */
#include "faces/font_subset.h"


#include <cstdint>
#include <cstring>
#include <memory>


namespace kav {
namespace {

// A reader of a CFF table that fails (`bad`) rather than read past its end.
struct CffReader {
  const std::string& data;
  // Stays set once a read fails, so a caller may make several reads and test it once at the end.
  // Until it is tested, a 0 from number may be a failure.
  bool bad = false;

  unsigned number(size_t at, int count) {
    // The count can come from the table itself, as an INDEX's offset size, so a size of 0 or above
    // 4 fails here too.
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
    // An empty INDEX is its two-byte count alone, with no offset size or offsets after it; offsets
    // stays empty, which callers must check before they use an element.
    if (bad || count == 0) return at + 2;
    int offSize = static_cast<int>(number(at + 2, 1));
    for (unsigned i = 0; i <= count && !bad; ++i)
      offsets.push_back(number(at + 3 + i * offSize, offSize));
    // Offsets count from 1, hence the - 1. With at 4, one element and offsets 1 and 6 of one byte
    // each, the offsets lie at 7 and 8 and dataStart is 8, so the element fills 9 to 13 and the
    // next structure begins at 14.
    dataStart = at + 3 + (count + 1) * static_cast<size_t>(offSize) - 1;
    return bad ? at : dataStart + offsets.back();
  }
};

}  // namespace

unsigned bigEndian(const std::string& bytes, size_t at, int count) {
  unsigned value = 0;
  // Checks no bounds: the caller has made sure that the bytes are there. The cast keeps bytes
  // above 127 from being sign-extended; 01 02 gives 258.
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string sfntTable(const std::string& font, const char* tag) {
  if (font.size() < 12) return {};
  unsigned tables = bigEndian(font, 4, 2);
  for (unsigned i = 0; i < tables; ++i) {
    // Table records of 16 bytes follow the 12-byte header: tag, checksum, offset, length.
    size_t record = 12 + i * 16;
    if (record + 16 > font.size()) return {};
    if (font.compare(record, 4, tag, 4) != 0) continue;
    size_t offset = bigEndian(font, record + 8, 4);
    size_t length = bigEndian(font, record + 12, 4);
    // Comparing the length with what is left after the offset avoids a sum of two numbers from the
    // file.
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
  // Byte 2 of the header holds the header's size, which is where the Name INDEX starts.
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
  // A malformed table gives length 0, so it is refused here along with a name of another length.
  if (length == 0 || name.size() != length) return false;
  cff.replace(at, length, name);
  return true;
}

namespace {

// The first Top DICT of the CFF table `cff`: whether the font is CID-keyed, and the offsets of its
// charset and CharStrings (0 where the DICT has none). False when the table is malformed there.
bool readTopDict(const std::string& cff, bool& cidKeyed, long& charset, long& charStrings) {
  CffReader in{cff};
  std::vector<size_t> offsets;
  size_t dataStart = 0;
  size_t at = in.number(2, 1);            // the header's size
  at = in.index(at, offsets, dataStart);  // the names
  in.index(at, offsets, dataStart);       // the Top DICTs: the first is the font's
  if (in.bad || offsets.size() < 2) return false;
  size_t dict = dataStart + offsets[0];
  size_t dictEnd = dataStart + offsets[1];
  // Only the INDEX's offsets have been read so far; this makes sure that the DICT's own bytes are
  // present, and nothing beyond them is needed.
  if (dictEnd > cff.size() || dict > dictEnd) return false;
  cidKeyed = false;
  charset = 0;
  charStrings = 0;
  std::vector<long> operands;
  for (size_t p = dict; p < dictEnd;) {
    unsigned b = static_cast<unsigned char>(cff[p]);
    if (b >= 32 && b <= 246) {
      operands.push_back(static_cast<long>(b) - 139);
      p += 1;
    } else if (b >= 247 && b <= 254) {
      long next = static_cast<long>(in.number(p + 1, 1));
      // Two-byte integers: 248 then 20 gives 256 + 20 + 108 = 384, and 251 then 0 gives -108.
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
      // The value of a real is not needed; 0 holds its place among the operands.
      operands.push_back(0);
    } else {  // an operator
      unsigned op = b;
      // Byte 12 starts a two-byte operator: 12 30 becomes 1230, the ROS operator that marks a
      // CID-keyed font.
      if (b == 12) op = 1200 + in.number(p + 1, 1), ++p;
      ++p;
      if (op == 1230) cidKeyed = true;
      if (op == 15 && !operands.empty()) charset = operands.back();
      if (op == 17 && !operands.empty()) charStrings = operands.back();
      // Operands precede their operator, so they must not carry over to the next one.
      operands.clear();
    }
    if (in.bad) return false;
  }
  return true;
}

}  // namespace

bool cffCidKeyed(const std::string& cff) {
  bool cidKeyed = false;
  long charset = 0, charStrings = 0;
  return readTopDict(cff, cidKeyed, charset, charStrings) && cidKeyed;
}

std::vector<unsigned> cffGlyphCids(const std::string& cff) {
  bool cidKeyed = false;
  long charset = 0, charStrings = 0;
  if (!readTopDict(cff, cidKeyed, charset, charStrings)) return {};
  CffReader in{cff};
  std::vector<size_t> offsets;
  size_t dataStart = 0;
  // Charset offsets 0 to 2 name predefined charsets, not a place in the table.
  if (!cidKeyed || charset <= 2 || charStrings <= 0) return {};
  in.index(static_cast<size_t>(charStrings), offsets, dataStart);
  if (in.bad || offsets.size() < 2) return {};
  size_t glyphCount = offsets.size() - 1;
  // The charset leaves out glyph 0, whose CID is 0, so its entries start at glyph 1.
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
      // A range covers first and the left CIDs after it: first 34 and left 2 give 34, 35, 36. The
      // glyph count cuts off a range that runs too far.
      for (unsigned i = 0; i <= left && cids.size() < glyphCount; ++i) cids.push_back(first + i);
    } else {
      return {};
    }
  }
  if (in.bad) return {};
  return cids;
}

namespace {

void putNumber(std::string& bytes, uint32_t value) {
  // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the numbers and texts that `encodeSubset` wrote, failing (`bad`) past their end.
struct SubsetReader {
  const std::string& bytes;
  size_t at = 0;
  bool bad = false;
  uint32_t number() {
    if (bytes.size() - at < 4 || at > bytes.size()) {
      bad = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 4;
    return value;
  }
  std::vector<unsigned> numbers() {
    uint32_t count = number();
    // Testing the count against the bytes left keeps a corrupt one from causing a huge allocation.
    if (bad || count > (bytes.size() - at) / 4) {
      bad = true;
      return {};
    }
    std::vector<unsigned> values(count);
    for (unsigned& value : values) value = number();
    return values;
  }
};

}  // namespace

// The order and width of the fields written here must match what decodeSubset reads; change both
// together.
std::string encodeSubset(const FaceSubset& subset) {
  std::string bytes = "KAVS";
  putNumber(bytes, static_cast<uint32_t>(subset.font.size()));
  bytes += subset.font;
  putNumber(bytes, subset.outlines == Outlines::kCff ? 1 : 0);
  putNumber(bytes, subset.cidKeyed ? 1 : 0);
  putNumber(bytes, subset.unitsPerEm);
  // A negative bound is written as its two's complement, which decodeSubset turns back through
  // int32_t.
  for (int value : subset.bbox) putNumber(bytes, static_cast<uint32_t>(value));
  putNumber(bytes, static_cast<uint32_t>(subset.glyphs.size()));
  for (const auto& [c, glyph] : subset.glyphs) {
    putNumber(bytes, c);
    putNumber(bytes, glyph);
  }
  for (const std::vector<unsigned>* list : {&subset.advances, &subset.originalGlyphs, &subset.cids}) {
    putNumber(bytes, static_cast<uint32_t>(list->size()));
    for (unsigned value : *list) putNumber(bytes, value);
  }
  return bytes;
}

bool decodeSubset(const std::string& bytes, FaceSubset& subset) {
  // Input shorter than four bytes fails this comparison as well, so reading can start at 4.
  if (bytes.compare(0, 4, "KAVS") != 0) return false;
  SubsetReader in{bytes, 4};
  FaceSubset read;
  uint32_t fontSize = in.number();
  if (in.bad || fontSize > bytes.size() - in.at) return false;
  read.font = bytes.substr(in.at, fontSize);
  in.at += fontSize;
  read.outlines = in.number() == 1 ? Outlines::kCff : Outlines::kTrueType;
  read.cidKeyed = in.number() == 1;
  read.unitsPerEm = in.number();
  for (int& value : read.bbox) value = static_cast<int32_t>(in.number());
  uint32_t glyphs = in.number();
  // Each pair of character and glyph takes 8 bytes.
  if (in.bad || glyphs > (bytes.size() - in.at) / 8) return false;
  for (uint32_t i = 0; i < glyphs; ++i) {
    char32_t c = in.number();
    read.glyphs[c] = in.number();
  }
  read.advances = in.numbers();
  read.originalGlyphs = in.numbers();
  read.cids = in.numbers();
  // Bytes left over are refused just as missing ones are.
  if (in.bad || in.at != bytes.size()) return false;
  // Every glyph a character takes has its advance (and its CID).
  for (const auto& [c, glyph] : read.glyphs) {
    if (glyph >= read.advances.size() || (read.cidKeyed && glyph >= read.cids.size())) return false;
  }
  // Assigned only after the last check, so a failed decode leaves the caller's subset as it was.
  subset = std::move(read);
  return true;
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
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace kav
