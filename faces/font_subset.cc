#include "faces/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace kav {
namespace {

// Owners of HarfBuzz's objects, which are released by their own functions.
struct BlobRelease {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceRelease {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct FontRelease {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct InputRelease {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
struct PlanRelease {
  void operator()(hb_subset_plan_t* plan) const { hb_subset_plan_destroy(plan); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobRelease>;
using Face = std::unique_ptr<hb_face_t, FaceRelease>;
using Font = std::unique_ptr<hb_font_t, FontRelease>;
using Input = std::unique_ptr<hb_subset_input_t, InputRelease>;
using Plan = std::unique_ptr<hb_subset_plan_t, PlanRelease>;

unsigned tableLength(hb_face_t* face, const char* tag) {
  Blob table(hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3])));
  return hb_blob_get_length(table.get());
}

// The tables a document does not need to show glyphs one by one.
constexpr const char* kDroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH",
                                          "kern", "vhea", "vmtx", "VORG", "DSIG", "name",
                                          "hdmx", "LTSH", "VDMX", "gasp", "morx", "meta"};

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
  Blob file(hb_blob_create_from_file_or_fail(path.c_str()));
  if (!file) return SubsetStatus::kUnreadable;
  unsigned faces = hb_face_count(file.get());
  if (faces == 0) return SubsetStatus::kNotAFont;
  if (faceIndex >= faces) return SubsetStatus::kNoSuchFace;
  Face face(hb_face_create(file.get(), faceIndex));
  bool trueType = tableLength(face.get(), "glyf") > 0 && tableLength(face.get(), "loca") > 0;
  bool cff = tableLength(face.get(), "CFF ") > 0;
  if ((!trueType && !cff) || tableLength(face.get(), "head") < 54 ||
      tableLength(face.get(), "hhea") < 36 || tableLength(face.get(), "hmtx") == 0 ||
      hb_face_get_glyph_count(face.get()) == 0)
    return SubsetStatus::kNotAFont;

  Input input(hb_subset_input_create_or_fail());
  if (!input) return SubsetStatus::kFailed;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : characters) hb_set_add(unicodes, c);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : kDroppedTables)
    hb_set_add(dropped, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
  hb_subset_input_set_flags(input.get(),
                            HB_SUBSET_FLAGS_NO_HINTING | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
  Plan plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
  if (!plan) return SubsetStatus::kFailed;
  Face cut(hb_subset_plan_execute_or_fail(plan.get()));
  if (!cut) return SubsetStatus::kFailed;
  Blob bytes(hb_face_reference_blob(cut.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (length == 0) return SubsetStatus::kFailed;

  FaceSubset made;
  made.font.assign(data, length);
  made.outlines = trueType ? Outlines::kTrueType : Outlines::kCff;
  made.unitsPerEm = hb_face_get_upem(cut.get());
  std::string head = sfntTable(made.font, "head");
  if (head.size() < 54) return SubsetStatus::kFailed;
  for (int i = 0; i < 4; ++i) made.bbox[i] = static_cast<int16_t>(bigEndian(head, 36 + 2 * i, 2));
  unsigned glyphCount = hb_face_get_glyph_count(cut.get());
  const hb_map_t* newToOld = hb_subset_plan_new_to_old_glyph_mapping(plan.get());
  Font font(hb_font_create(cut.get()));
  for (unsigned glyph = 0; glyph < glyphCount; ++glyph) {
    made.advances.push_back(static_cast<unsigned>(hb_font_get_glyph_h_advance(font.get(), glyph)));
    made.originalGlyphs.push_back(hb_map_get(newToOld, glyph));
  }
  for (char32_t c : characters) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(font.get(), c, &glyph) && glyph != 0) made.glyphs[c] = glyph;
  }
  if (!trueType) {
    made.cids = cffGlyphCids(sfntTable(made.font, "CFF "));
    made.cidKeyed = !made.cids.empty();
    if (made.cidKeyed && made.cids.size() != glyphCount) return SubsetStatus::kFailed;
  }
  subset = std::move(made);
  return SubsetStatus::kMade;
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
