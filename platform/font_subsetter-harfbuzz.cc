// The font subsetter through HarfBuzz's hb-subset. The file is mapped by HarfBuzz itself, so
// that a large collection costs only the pages of the tables that are read.

#include <hb-subset.h>
#include <hb.h>

#include "platform/font_subsetter.h"

namespace kav {
namespace {

// Owners of HarfBuzz's objects, which are released by their own functions.
struct BlobRelease {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceRelease {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
struct InputRelease {
  void operator()(hb_subset_input_t* input) const { hb_subset_input_destroy(input); }
};
struct PlanRelease {
  void operator()(hb_subset_plan_t* plan) const { hb_subset_plan_destroy(plan); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobRelease>;
using Face = std::unique_ptr<hb_face_t, FaceRelease>;
using Input = std::unique_ptr<hb_subset_input_t, InputRelease>;
using Plan = std::unique_ptr<hb_subset_plan_t, PlanRelease>;

// The tables a document does not need to show glyphs one by one.
constexpr const char* kDroppedTables[] = {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH",
                                          "kern", "vhea", "vmtx", "VORG", "DSIG", "name",
                                          "hdmx", "LTSH", "VDMX", "gasp", "morx", "meta"};

}  // namespace

struct FontFileBytes::State {
  Blob blob;
};

FontFileBytes::FontFileBytes() : state_(std::make_unique<State>()) {}
FontFileBytes::~FontFileBytes() = default;

bool FontFileBytes::open(const std::string& path) {
  state_->blob.reset(hb_blob_create_from_file_or_fail(path.c_str()));
  return state_->blob != nullptr;
}

std::string_view FontFileBytes::bytes() const {
  if (!state_->blob) return {};
  unsigned length = 0;
  const char* data = hb_blob_get_data(state_->blob.get(), &length);
  return {data, length};
}

// HarfBuzz takes the characters, whose glyphs are those asked for: given the glyphs as well, it
// would map every character of theirs in the subset's `cmap`.
bool subsetOnHost(std::string_view file, unsigned faceIndex, const std::vector<unsigned>&,
                  const std::vector<char32_t>& characters, HostSubset& made) {
  Blob blob(hb_blob_create_or_fail(file.data(), static_cast<unsigned>(file.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  if (!blob) return false;
  Face face(hb_face_create(blob.get(), faceIndex));
  Input input(hb_subset_input_create_or_fail());
  if (!input) return false;
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : characters) hb_set_add(unicodes, c);
  hb_set_t* dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (const char* tag : kDroppedTables)
    hb_set_add(dropped, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
  // CFF outlines come out without subroutines: cut twice as fast, and no larger once their
  // hints are gone.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING |
                                             HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                             HB_SUBSET_FLAGS_DESUBROUTINIZE);
  Plan plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
  if (!plan) return false;
  Face cut(hb_subset_plan_execute_or_fail(plan.get()));
  if (!cut) return false;
  Blob bytes(hb_face_reference_blob(cut.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (length == 0) return false;
  HostSubset result;
  result.font.assign(data, length);
  result.renumbered = true;
  const hb_map_t* newToOld = hb_subset_plan_new_to_old_glyph_mapping(plan.get());
  unsigned count = hb_face_get_glyph_count(cut.get());
  for (unsigned glyph = 0; glyph < count; ++glyph)
    result.originalGlyphs.push_back(hb_map_get(newToOld, glyph));
  made = std::move(result);
  return true;
}

}  // namespace kav
