/*
 * Cuts one face of a font file down to the glyphs that the given characters need, with HarfBuzz's
 * subsetter, and reads back what a caller needs to place them. Control runs straight through
 * `cutFace`: the face is checked, an input is filled, a plan is made from both and executed, and
 * metrics and glyph numbers are then taken from the cut face. The plan has to outlive that last
 * part, since the map back to the original glyphs belongs to it.
 */
#include "faces/harfbuzz_subset.h"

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

// A table the face lacks comes back as an empty blob, so 0 means absent or empty. `tag` must have
// four characters, hence the blank that pads "CFF ".
unsigned tableLength(hb_face_t* face, const char* tag) {
  Blob table(hb_face_reference_table(face, HB_TAG(tag[0], tag[1], tag[2], tag[3])));
  return hb_blob_get_length(table.get());
}

// The tables a document does not need to show glyphs one by one.
constexpr const char* kDroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH",
                                          "kern", "vhea", "vmtx", "VORG", "DSIG", "name",
                                          "hdmx", "LTSH", "VDMX", "gasp", "morx", "meta"};

}  // namespace

SubsetStatus cutFace(const std::string& path, unsigned faceIndex,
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
  // The set belongs to `input`, so it is filled but not released here.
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
  // The box is four signed 16-bit numbers at bytes 36, 38, 40 and 42 of `head`, within the 54
  // bytes checked above. The cast restores the sign: FF 38 is -200, not 65336.
  for (int i = 0; i < 4; ++i) made.bbox[i] = static_cast<int16_t>(bigEndian(head, 36 + 2 * i, 2));
  unsigned glyphCount = hb_face_get_glyph_count(cut.get());
  const hb_map_t* newToOld = hb_subset_plan_new_to_old_glyph_mapping(plan.get());
  Font font(hb_font_create(cut.get()));
  for (unsigned glyph = 0; glyph < glyphCount; ++glyph) {
    // A new font's scale is its face's units per em, so these advances are in font units.
    made.advances.push_back(static_cast<unsigned>(hb_font_get_glyph_h_advance(font.get(), glyph)));
    made.originalGlyphs.push_back(hb_map_get(newToOld, glyph));
  }
  for (char32_t c : characters) {
    hb_codepoint_t glyph = 0;
    // A character the face lacks gets no entry, rather than one that points at glyph 0.
    if (hb_font_get_nominal_glyph(font.get(), c, &glyph) && glyph != 0) made.glyphs[c] = glyph;
  }
  if (!trueType) {
    made.cids = cffGlyphCids(sfntTable(made.font, "CFF "));
    made.cidKeyed = !made.cids.empty();
    if (made.cidKeyed && made.cids.size() != glyphCount) return SubsetStatus::kFailed;
  }
  // Filled in only now, so a failure on the way leaves the caller's `subset` as it was.
  subset = std::move(made);
  return SubsetStatus::kMade;
}

}  // namespace kav
