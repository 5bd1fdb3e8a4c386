/*
 * Cuts a font down to the glyphs that some characters need and measures the result. subsetOfFont
 * locates the face, maps characters to glyph ids, may widen the list with substitutionClosure, and
 * hands it to a subsetter passed in as a function. If that one kept the old ids, compactTrueType
 * rebuilds the tables and sfntOf writes them out; both paths then meet in one block that reads the
 * finished font back. findFace comes before faceTable, since it supplies the directory offset.
 * Tables are views into the file's bytes, which must stay alive and unchanged while a view is in
 * use.
 */
#include "faces/font_tables.h"

#include <algorithm>
#include <set>

#include "faces/glyph_closure.h"

namespace kav {
namespace {

// The unsigned big-endian number of `count` bytes at `at` in `bytes`, 0 past their end.
unsigned numberAt(std::string_view bytes, size_t at, int count) {
  // The second test subtracts instead of adding, so a huge `at` cannot wrap around, and the first
  // test keeps that subtraction from going below zero. As 0 is also a legal value, callers that
  // must tell the two apart check sizes themselves.
  if (at > bytes.size() || static_cast<size_t>(count) > bytes.size() - at) return 0;
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value >> 8 & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

// Unlike numberAt this has no bounds test: the caller makes sure that `at + 1` is still inside
// `bytes`.
void set16(std::string& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value >> 8 & 0xFF);
  bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void set32(std::string& bytes, size_t at, uint32_t value) {
  set16(bytes, at, value >> 16);
  set16(bytes, at + 2, value & 0xFFFF);
}

// Sums the bytes as big-endian 32-bit words, wrapping on overflow, with a short last word filled
// up with zeros. The bytes 01 02 03 04 05 give 0x01020304 + 0x05000000 = 0x06020304.
uint32_t checksum(std::string_view bytes) {
  uint32_t sum = 0;
  for (size_t at = 0; at < bytes.size(); at += 4) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i)
      word = word << 8 | (at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0);
    sum += word;
  }
  return sum;
}

// Composite glyph flags.
constexpr unsigned kArgsAreWords = 0x0001;
constexpr unsigned kHasScale = 0x0008;
constexpr unsigned kMoreComponents = 0x0020;
constexpr unsigned kHasXYScale = 0x0040;
constexpr unsigned kHasTwoByTwo = 0x0080;
constexpr unsigned kHasInstructions = 0x0100;

// Walks the components of the composite glyph `glyph`, calling `component(at)` with the place
// of each component's glyph id; returns the length of the components, 0 when they run past
// the glyph's end.
template <typename Component>
size_t forEachComponent(std::string_view glyph, Component component) {
  // Components start after the ten-byte glyph header (contour count and bounding box).
  size_t at = 10;
  for (;;) {
    if (at + 4 > glyph.size()) return 0;
    unsigned flags = numberAt(glyph, at, 2);
    // Only the flags and the id are known to be in range here. The callback runs before the rest
    // of the component is checked, so it may have handled several components by the time 0 is
    // returned.
    component(at + 2);
    // Flags and id take four bytes, then come two arguments of a byte or a word each, then the
    // optional scale. Flags 0x0029 (words, one scale, more to come) make 4 + 4 + 2 = 10 bytes, so
    // the next component is at 20.
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHasScale) at += 2;
    if (flags & kHasXYScale) at += 4;
    if (flags & kHasTwoByTwo) at += 8;
    if (at > glyph.size()) return 0;
    if (!(flags & kMoreComponents)) return at;
  }
}

// The glyph `glyph` without its hinting instructions and with its components' ids put through
// `renumber`; empty when it cannot be read.
template <typename Renumber>
std::string withoutInstructions(std::string_view glyph, Renumber renumber) {
  if (glyph.size() < 10) return {};
  // The count is signed: a negative one marks a composite glyph, which has components in place of
  // contours.
  int contours = static_cast<int16_t>(numberAt(glyph, 0, 2));
  if (contours >= 0) {
    // A simple glyph has two bytes per contour after its header, then the instruction length, the
    // instructions and the point data. With 2 contours and 6 bytes of instructions, instructionsAt
    // is 14 and rest is 22: bytes 0 to 13 are kept, a zero length is written, and the copy goes on
    // from 22.
    size_t instructionsAt = 10 + 2 * static_cast<size_t>(contours);
    if (instructionsAt + 2 > glyph.size()) return {};
    size_t rest = instructionsAt + 2 + numberAt(glyph, instructionsAt, 2);
    if (rest > glyph.size()) return {};
    std::string out(glyph.substr(0, instructionsAt));
    put16(out, 0);
    out += glyph.substr(rest);
    return out;
  }
  std::string out(glyph);
  // Reads come from `glyph` and writes go to the copy, so the walk sees the unchanged flags. The
  // instruction flag has to go from each component, because the instructions behind the last one
  // are cut off below and a reader would otherwise look for them.
  size_t length = forEachComponent(glyph, [&](size_t at) {
    set16(out, at - 2, numberAt(glyph, at - 2, 2) & ~kHasInstructions);
    set16(out, at, renumber(numberAt(glyph, at, 2)));
  });
  if (length == 0) return {};
  out.resize(length);
  return out;
}

// A `cmap` table with a subtable of format 4 (the BMP's characters, when their segments fit)
// and one of format 12, for `characters` (character -> glyph).
std::string cmapOf(const std::map<char32_t, unsigned>& characters) {
  struct Run {
    char32_t first, last;
    unsigned glyph;
  };
  std::vector<Run> runs;
  for (const auto& [c, glyph] : characters) {
    // A run grows only while both the character and the glyph go up by one. With 65 to glyph 1, 66
    // to 2 and 68 to 3, the runs are 65-66 from glyph 1 and 68 alone from glyph 3. The map's
    // ascending order is what makes comparing with the last run enough.
    if (!runs.empty() && runs.back().last + 1 == c &&
        runs.back().glyph + (c - runs.back().first) == glyph) {
      runs.back().last = c;
    } else {
      runs.push_back({c, c, glyph});
    }
  }
  std::vector<Run> bmp;
  for (const Run& run : runs) {
    // Runs are sorted, so the first one starting at 0xFFFF or above ends the loop. A run that
    // crosses the limit is cut at 0xFFFE, since 0xFFFF belongs to the closing segment; format 12
    // still carries the whole run.
    if (run.first >= 0xFFFF) break;
    bmp.push_back({run.first, std::min<char32_t>(run.last, 0xFFFE), run.glyph});
  }
  bmp.push_back({0xFFFF, 0xFFFF, 0});  // the segment that ends the table
  std::string format4;
  // The subtable's length field has 16 bits, which allows at most 8189 segments (16 + 8 * 8189 =
  // 65528). With more, format4 stays empty and the table gets format 12 alone.
  if (16 + 8 * bmp.size() < 0x10000) {
    unsigned segments = static_cast<unsigned>(bmp.size());
    // The binary search fields need the largest power of two not above the segment count. For 3
    // segments, power is 2 and log is 1, and the fields written below are 6, 4, 1 and 2.
    unsigned power = 1, log = 0;
    while (power * 2 <= segments) power *= 2, ++log;
    put16(format4, 4);
    put16(format4, 16 + 8 * segments);
    put16(format4, 0);
    put16(format4, 2 * segments);
    put16(format4, 2 * power);
    put16(format4, log);
    put16(format4, 2 * segments - 2 * power);
    for (const Run& run : bmp) put16(format4, run.last);
    put16(format4, 0);
    for (const Run& run : bmp) put16(format4, run.first);
    // The delta is added to a character modulo 65536 to give its glyph. A run from 65 at glyph 1
    // stores 65472, and 65 + 65472 = 65537 wraps to 1. The closing segment stores 1, which sends
    // 0xFFFF to glyph 0.
    for (const Run& run : bmp) put16(format4, (run.glyph - run.first + 0x10000) & 0xFFFF);
    for (size_t i = 0; i < bmp.size(); ++i) put16(format4, 0);
  }
  std::string format12;
  put16(format12, 12);
  put16(format12, 0);
  put32(format12, static_cast<uint32_t>(16 + 12 * runs.size()));
  put32(format12, 0);
  put32(format12, static_cast<uint32_t>(runs.size()));
  for (const Run& run : runs) {
    put32(format12, run.first);
    put32(format12, run.last);
    put32(format12, run.glyph);
  }
  std::string cmap;
  unsigned subtables = format4.empty() ? 1 : 2;
  put16(cmap, 0);
  put16(cmap, subtables);
  // Subtable offsets count from the start of the cmap: four header bytes and eight per record come
  // first, so with two subtables format 4 lies at 20 and format 12 right behind it.
  uint32_t at = 4 + 8 * subtables;
  if (!format4.empty()) {
    put16(cmap, 3);
    put16(cmap, 1);
    put32(cmap, at);
    at += static_cast<uint32_t>(format4.size());
  }
  put16(cmap, 3);
  put16(cmap, 10);
  put32(cmap, at);
  return cmap + format4 + format12;
}

// An OpenType file of `tables` (tag -> bytes, in the order of their tags), its `head` table's
// checksum adjustment set.
std::string sfntOf(const std::map<std::string, std::string>& tables) {
  unsigned count = static_cast<unsigned>(tables.size());
  unsigned power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  std::string font;
  put32(font, 0x00010000);
  put16(font, count);
  put16(font, 16 * power);
  put16(font, log);
  put16(font, 16 * count - 16 * power);
  // Table data starts behind the directory, at 12 + 16 * 9 = 156 for nine tables. Offsets can
  // therefore be written while the data is still being gathered in a string of its own.
  size_t at = 12 + 16 * count;
  std::string data;
  size_t headAt = 0;
  for (const auto& [tag, bytes] : tables) {
    // The tag goes out as it is, so each key must be exactly four characters long or the later
    // records would shift.
    font += tag;
    put32(font, checksum(bytes));
    put32(font, static_cast<uint32_t>(at + data.size()));
    put32(font, static_cast<uint32_t>(bytes.size()));
    if (tag == "head") headAt = at + data.size();
    data += bytes;
    // Tables start on four-byte boundaries; the padding is not counted in the length recorded
    // above.
    data.append((4 - bytes.size() % 4) % 4, '\0');
  }
  font += data;
  // The adjustment makes the words of the whole file sum to 0xB1B0AFBA. This works only if the
  // field is still zero in the `head` passed in, as compactTrueType leaves it, and it must come
  // last because it covers all other bytes.
  if (headAt) set32(font, headAt + 8, 0xB1B0AFBAu - checksum(font));
  return font;
}

}  // namespace

SubsetStatus findFace(std::string_view file, unsigned faceIndex, size_t& directory) {
  if (file.size() < 12) return SubsetStatus::kNotAFont;
  size_t at = 0;
  // A collection has a 12-byte header with the number of faces at 8, then one four-byte offset per
  // face. Any other file is taken as a single font, where only index 0 exists.
  if (file.compare(0, 4, "ttcf") == 0) {
    unsigned faces = numberAt(file, 8, 4);
    if (faces == 0 || 12 + 4 * static_cast<size_t>(faces) > file.size())
      return SubsetStatus::kNotAFont;
    if (faceIndex >= faces) return SubsetStatus::kNoSuchFace;
    at = numberAt(file, 12 + 4 * static_cast<size_t>(faceIndex), 4);
  } else if (faceIndex > 0) {
    return SubsetStatus::kNoSuchFace;
  }
  unsigned version = numberAt(file, at, 4);
  if (version != 0x00010000 && version != 0x74727565 /* true */ &&
      version != 0x4F54544F /* OTTO */)
    return SubsetStatus::kNotAFont;
  unsigned tables = numberAt(file, at + 4, 2);
  // Only the directory itself is checked to fit here; where each table lies is checked by
  // faceTable when it is asked for. `directory` is written only on success.
  if (tables == 0 || at + 12 + 16 * static_cast<size_t>(tables) > file.size())
    return SubsetStatus::kNotAFont;
  directory = at;
  return SubsetStatus::kMade;
}

std::string_view faceTable(std::string_view file, size_t directory, const char* tag) {
  unsigned tables = numberAt(file, directory + 4, 2);
  for (unsigned i = 0; i < tables; ++i) {
    size_t record = directory + 12 + 16 * static_cast<size_t>(i);
    if (record + 16 > file.size()) return {};
    // Exactly four characters of `tag` are compared, so shorter names need their trailing space,
    // as in "CFF ".
    if (file.compare(record, 4, std::string_view(tag, 4)) != 0) continue;
    size_t offset = numberAt(file, record + 8, 4);
    size_t length = numberAt(file, record + 12, 4);
    // Offsets count from the start of the file, also within a collection. The length is compared
    // with what is left after the offset, so that the two are never added and cannot overflow.
    if (offset > file.size() || length > file.size() - offset) return {};
    return file.substr(offset, length);
  }
  return {};
}

// Picks the subtable that glyphOf will search. The map keeps a view of `cmap` and no copy, so the
// font's bytes must outlive it.
CharacterMap::CharacterMap(std::string_view cmap) : table_(cmap) {
  unsigned count = numberAt(cmap, 2, 2);
  int best = 0;  // 4: Unicode format 12; 2: Unicode format 4
  for (unsigned i = 0; i < count; ++i) {
    size_t record = 4 + 8 * static_cast<size_t>(i);
    if (record + 8 > cmap.size()) break;
    unsigned platform = numberAt(cmap, record, 2);
    unsigned encoding = numberAt(cmap, record + 2, 2);
    size_t at = numberAt(cmap, record + 4, 4);
    if (at + 4 > cmap.size()) continue;
    bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode) continue;
    unsigned format = numberAt(cmap, at, 2);
    int rank = format == 12 ? 4 : format == 4 ? 2 : 0;
    // The strict comparison lets the first of several equally good subtables win, and formats of
    // rank 0 are never chosen.
    if (rank > best) {
      best = rank;
      subtable_ = at;
      format_ = format;
    }
  }
}

unsigned CharacterMap::glyphOf(char32_t c) const {
  std::string_view t = table_;
  size_t s = subtable_;
  if (format_ == 12) {
    size_t groups = numberAt(t, s + 12, 4);
    if (s + 16 + 12 * groups > t.size()) groups = (t.size() - s - 16) / 12;
    size_t low = 0, high = groups;
    // Finds the first group whose last character is not below `c`, which relies on the groups
    // being sorted. `c` may still lie in the gap before that group, hence the test against its
    // first character. In a group 65-90 from glyph 3, character 67 gives 3 + 2 = 5.
    while (low < high) {
      size_t mid = (low + high) / 2;
      size_t group = s + 16 + 12 * mid;
      if (numberAt(t, group + 4, 4) < c) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low == groups) return 0;
    size_t group = s + 16 + 12 * low;
    unsigned first = numberAt(t, group, 4);
    if (c < first) return 0;
    return numberAt(t, group + 8, 4) + (c - first);
  }
  if (format_ == 4) {
    if (c > 0xFFFF) return 0;
    size_t segments = numberAt(t, s + 6, 2) / 2;
    // Four arrays with one 16-bit entry per segment follow the 14-byte header; the extra 2 skips
    // the padding word between the ends and the starts.
    size_t ends = s + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
           ranges = deltas + 2 * segments;
    if (ranges + 2 * segments > t.size()) return 0;
    size_t low = 0, high = segments;
    while (low < high) {
      size_t mid = (low + high) / 2;
      if (numberAt(t, ends + 2 * mid, 2) < c) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    if (low == segments) return 0;
    unsigned first = numberAt(t, starts + 2 * low, 2);
    if (c < first) return 0;
    unsigned delta = numberAt(t, deltas + 2 * low, 2);
    unsigned range = numberAt(t, ranges + 2 * low, 2);
    // Without a range offset the delta alone gives the glyph, modulo 65536: 0x41 with delta 0xFFC2
    // is 0x10003, so glyph 3.
    if (range == 0) return (c + delta) & 0xFFFF;
    // The range offset counts from the place of its own entry in the array, not from the start of
    // the subtable. A 0 found there means no glyph, so the delta must not be added to it.
    unsigned glyph = numberAt(t, ranges + 2 * low + range + 2 * (c - first), 2);
    return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
  }
  return 0;
}

bool compactTrueType(std::string_view file, size_t directory, const std::vector<unsigned>& glyphs,
                     const std::map<char32_t, unsigned>& characters, std::string& font,
                     std::vector<unsigned>& originalGlyphs) {
  std::string_view head = faceTable(file, directory, "head");
  std::string_view hhea = faceTable(file, directory, "hhea");
  std::string_view hmtx = faceTable(file, directory, "hmtx");
  std::string_view maxp = faceTable(file, directory, "maxp");
  std::string_view loca = faceTable(file, directory, "loca");
  std::string_view glyf = faceTable(file, directory, "glyf");
  if (head.size() < 54 || hhea.size() < 36 || hmtx.size() < 4 || maxp.size() < 6 || loca.empty())
    return false;
  unsigned glyphCount = numberAt(maxp, 4, 2);
  bool longOffsets = numberAt(head, 50, 2) != 0;
  auto glyphData = [&](unsigned glyph) -> std::string_view {
    // Short offsets are stored halved, which is why they are scaled by 2. A glyph ends where the
    // next one starts, so the entry after it must be in `loca` too.
    size_t step = longOffsets ? 4 : 2, scale = longOffsets ? 1 : 2;
    size_t start = numberAt(loca, glyph * step, static_cast<int>(step)) * scale;
    size_t end = numberAt(loca, (glyph + 1) * step, static_cast<int>(step)) * scale;
    if ((glyph + 2) * step > loca.size() || end < start || end > glyf.size()) return {};
    return glyf.substr(start, end - start);
  };

  // The glyphs asked for and, through their composites, those they are made of.
  std::set<unsigned> kept{0};
  std::vector<unsigned> pending;
  for (unsigned glyph : glyphs)
    if (glyph < glyphCount && kept.insert(glyph).second) pending.push_back(glyph);
  // A worklist instead of recursion: a glyph is queued only when it is first inserted in `kept`,
  // so composites that share parts or refer to each other are read once and the loop ends.
  while (!pending.empty()) {
    std::string_view data = glyphData(pending.back());
    pending.pop_back();
    if (data.size() < 10 || static_cast<int16_t>(numberAt(data, 0, 2)) >= 0) continue;
    forEachComponent(data, [&](size_t at) {
      unsigned component = numberAt(data, at, 2);
      if (component < glyphCount && kept.insert(component).second) pending.push_back(component);
    });
  }
  std::vector<unsigned> order(kept.begin(), kept.end());
  std::map<unsigned, unsigned> newId;
  // New ids follow the ascending old ones: keeping 0, 5 and 9 makes them 0, 1 and 2, and `order`
  // is then the way back from new to old.
  for (unsigned i = 0; i < order.size(); ++i) newId[order[i]] = i;
  auto renumber = [&](unsigned old) {
    auto found = newId.find(old);
    return found == newId.end() ? 0u : found->second;
  };

  std::string newGlyf, newLoca, newHmtx;
  unsigned metrics = std::max(1u, numberAt(hhea, 34, 2));
  for (unsigned old : order) {
    put32(newLoca, static_cast<uint32_t>(newGlyf.size()));
    newGlyf += withoutInstructions(glyphData(old), renumber);
    newGlyf.append((4 - newGlyf.size() % 4) % 4, '\0');
    // Glyphs past the last full metric share its advance and have only a side bearing in the array
    // behind. With 3 metrics, glyph 5 takes its advance from byte 8 and its bearing from 12 + 2 *
    // 2 = 16.
    unsigned metric = std::min(old, metrics - 1);
    put16(newHmtx, numberAt(hmtx, 4 * static_cast<size_t>(metric), 2));
    put16(newHmtx, old < metrics ? numberAt(hmtx, 4 * static_cast<size_t>(old) + 2, 2)
                                 : numberAt(hmtx, 4 * metrics + 2 * (old - metrics), 2));
  }
  // `loca` has one entry more than there are glyphs, giving the end of the last one.
  put32(newLoca, static_cast<uint32_t>(newGlyf.size()));

  std::map<std::string, std::string> tables;
  std::string newHead(head.substr(0, 54));
  // sfntOf needs this field zero for its checksums. The next write marks `loca` as having long
  // offsets, matching the put32 calls above.
  set32(newHead, 8, 0);
  set16(newHead, 50, 1);
  std::string newHhea(hhea.substr(0, 36));
  set16(newHhea, 34, static_cast<unsigned>(order.size()));
  std::string newMaxp(maxp);
  set16(newMaxp, 4, static_cast<unsigned>(order.size()));
  if (newMaxp.size() >= 28) set16(newMaxp, 26, 0);  // the longest instructions: none now
  std::string_view post = faceTable(file, directory, "post");
  std::string newPost = post.size() >= 32 ? std::string(post.substr(0, 32)) : std::string(32, '\0');
  set32(newPost, 0, 0x00030000);
  std::map<char32_t, unsigned> shown;
  for (const auto& [c, glyph] : characters) {
    // A character whose glyph was not kept comes back as 0 and is left out, so the new cmap does
    // not list it.
    unsigned id = renumber(glyph);
    if (id != 0) shown.emplace(c, id);
  }
  tables["head"] = std::move(newHead);
  tables["hhea"] = std::move(newHhea);
  tables["maxp"] = std::move(newMaxp);
  tables["post"] = std::move(newPost);
  tables["hmtx"] = std::move(newHmtx);
  tables["loca"] = std::move(newLoca);
  tables["glyf"] = std::move(newGlyf);
  tables["cmap"] = cmapOf(shown);
  std::string_view os2 = faceTable(file, directory, "OS/2");
  if (!os2.empty()) tables["OS/2"] = std::string(os2);
  font = sfntOf(tables);
  originalGlyphs = std::move(order);
  return true;
}

SubsetStatus subsetOfFont(std::string_view file, unsigned faceIndex,
                          const std::vector<char32_t>& characters, Subsetter subsetter,
                          FaceSubset& subset, bool substitutions) {
  size_t directory = 0;
  SubsetStatus found = findFace(file, faceIndex, directory);
  if (found != SubsetStatus::kMade) return found;
  auto table = [&](const char* tag) { return faceTable(file, directory, tag); };
  bool trueType = !table("glyf").empty() && !table("loca").empty();
  bool cff = !table("CFF ").empty();
  std::string_view maxp = table("maxp");
  unsigned glyphCount = numberAt(maxp, 4, 2);
  if ((!trueType && !cff) || table("head").size() < 54 || table("hhea").size() < 36 ||
      table("hmtx").empty() || maxp.size() < 6 || glyphCount == 0)
    return SubsetStatus::kNotAFont;

  // Each character's glyph in the whole face, and the glyphs to keep.
  CharacterMap map(table("cmap"));
  std::map<char32_t, unsigned> faceGlyphs;
  std::vector<unsigned> glyphs{0};
  for (char32_t c : characters) {
    unsigned glyph = map.glyphOf(c);
    // A character the face lacks is skipped here, yet it is still in the `characters` given to the
    // subsetter.
    if (glyph == 0 || glyph >= glyphCount) continue;
    if (faceGlyphs.emplace(c, glyph).second) glyphs.push_back(glyph);
  }
  std::map<unsigned, ClosureGlyph> closure;
  if (substitutions && trueType) {
    closure = substitutionClosure(table("GSUB"), faceGlyphs, glyphCount);
    for (const auto& [glyph, shown] : closure) glyphs.push_back(glyph);
  }
  // Two characters may share a glyph, and the closure repeats the characters' own glyphs, so the
  // list is sorted and freed of duplicates before the subsetter sees it.
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());

  HostSubset host;
  if (!subsetter(file, faceIndex, glyphs, characters, host)) return SubsetStatus::kFailed;
  FaceSubset made;
  made.outlines = trueType ? Outlines::kTrueType : Outlines::kCff;
  if (host.renumbered) {
    made.font = std::move(host.font);
    made.originalGlyphs = std::move(host.originalGlyphs);
  } else {
    // The glyphs keep their ids: the face is numbered anew from what the subsetter left, which
    // may be the whole collection.
    size_t at = 0;
    // A CFF face has to come back already renumbered, as there is no rebuilding for it. For
    // TrueType, the face index counts only if the result is still a collection; otherwise the face
    // is at 0.
    if (!trueType || findFace(host.font, host.font.compare(0, 4, "ttcf") == 0 ? faceIndex : 0,
                              at) != SubsetStatus::kMade ||
        !compactTrueType(host.font, at, glyphs, faceGlyphs, made.font, made.originalGlyphs))
      return SubsetStatus::kFailed;
  }

  size_t cut = 0;
  if (findFace(made.font, 0, cut) != SubsetStatus::kMade) return SubsetStatus::kFailed;
  std::string_view head = faceTable(made.font, cut, "head");
  std::string_view hhea = faceTable(made.font, cut, "hhea");
  std::string_view hmtx = faceTable(made.font, cut, "hmtx");
  unsigned count = numberAt(faceTable(made.font, cut, "maxp"), 4, 2);
  // originalGlyphs is indexed by new glyph id below, so its size must equal the font's own glyph
  // count.
  if (head.size() < 54 || hhea.size() < 36 || count == 0 || count != made.originalGlyphs.size())
    return SubsetStatus::kFailed;
  made.unitsPerEm = numberAt(head, 18, 2);
  for (int i = 0; i < 4; ++i)
    made.bbox[i] = static_cast<int16_t>(numberAt(head, 36 + 2 * static_cast<size_t>(i), 2));
  unsigned metrics = std::max(1u, numberAt(hhea, 34, 2));
  std::map<unsigned, unsigned> newId;
  for (unsigned glyph = 0; glyph < count; ++glyph) {
    made.advances.push_back(numberAt(hmtx, 4 * static_cast<size_t>(std::min(glyph, metrics - 1)), 2));
    newId.emplace(made.originalGlyphs[glyph], glyph);
  }
  for (const auto& [c, glyph] : faceGlyphs) {
    auto id = newId.find(glyph);
    if (id != newId.end() && id->second != 0) made.glyphs[c] = id->second;
  }
  // Names and texts are filled in only when there is a closure, one per new glyph. The closure's
  // names begin with "u", so the "g" names given to composite parts cannot clash with them.
  if (!closure.empty()) {
    made.glyphNames.assign(count, std::string());
    made.glyphTexts.assign(count, std::u32string());
    made.glyphNames[0] = ".notdef";
    for (unsigned glyph = 1; glyph < count; ++glyph) {
      auto shown = closure.find(made.originalGlyphs[glyph]);
      if (shown != closure.end()) {
        made.glyphNames[glyph] = shown->second.name;
        made.glyphTexts[glyph] = shown->second.text;
      } else {
        // A part of a composite glyph, shown only within it.
        made.glyphNames[glyph] = "g" + std::to_string(glyph);
      }
    }
  }
  if (!trueType) {
    made.cids = cffGlyphCids(std::string(faceTable(made.font, cut, "CFF ")));
    made.cidKeyed = !made.cids.empty();
    // One CID per glyph is required; an empty list means that the font is not keyed by CID.
    if (made.cidKeyed && made.cids.size() != count) return SubsetStatus::kFailed;
  }
  // The result is handed over only here, so `subset` is untouched on each failing return.
  subset = std::move(made);
  return SubsetStatus::kMade;
}

}  // namespace kav
