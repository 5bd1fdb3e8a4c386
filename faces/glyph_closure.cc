/*
 * Finds which glyphs a font's substitution rules can produce from a set of characters, and names
 * each after the characters it shows. substitutionClosure seeds a Closure with the characters' own
 * glyphs, then runs the lookups over it in rounds until nothing new appears. Closure::subtable
 * reads one rule table and passes results to add, which keeps the first text and name a glyph
 * gets. Surrounding context is not tested, so a glyph is included if a rule could make it in some
 * text. A last pass cleans the names and makes them unique.
 */
#include "faces/glyph_closure.h"

#include <cstdio>
#include <set>
#include <vector>

namespace kav {
namespace {

/// The table's bytes with bounds-checked reads: anything beyond the end reads as 0.
struct Table {
  std::string_view bytes;
  unsigned u16(size_t at) const {
    if (at + 2 > bytes.size()) return 0;
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8 |
           static_cast<unsigned char>(bytes[at + 1]);
  }
  unsigned u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }
};

/// The glyphs of the coverage table at `at`, in coverage order.
std::vector<unsigned> coverage(const Table& t, size_t at) {
  // The position in the returned list is the coverage index that the substitution arrays use, so
  // order matters. Ranges 10-12 and 20-20 give 10, 11, 12, 20, and glyph 20 has index 3.
  std::vector<unsigned> glyphs;
  unsigned format = t.u16(at);
  unsigned count = t.u16(at + 2);
  if (format == 1) {
    for (unsigned i = 0; i < count && at + 4 + 2 * i + 2 <= t.bytes.size(); ++i) {
      glyphs.push_back(t.u16(at + 4 + 2 * i));
    }
  } else if (format == 2) {
    for (unsigned i = 0; i < count && at + 4 + 6 * i + 6 <= t.bytes.size(); ++i) {
      unsigned first = t.u16(at + 4 + 6 * i), last = t.u16(at + 6 + 6 * i);
      // The cap bounds the list when a table holds many overlapping ranges.
      for (unsigned g = first; g <= last && glyphs.size() < 65536; ++g) glyphs.push_back(g);
    }
  }
  return glyphs;
}

// The set of glyphs reached so far and the state of the walk. It holds the Table by reference, so
// that must outlive it; `suffix` is set by the caller before each lookup, and `grew` is cleared by
// it before each round.
struct Closure {
  const Table& t;
  unsigned glyphCount;
  std::map<unsigned, ClosureGlyph> glyphs;
  std::string suffix;  // the feature of the lookup being applied
  bool grew = false;

  bool known(unsigned g) const { return glyphs.count(g) != 0; }
  // Glyph 0, ids outside the face and glyphs already known are ignored, so a glyph keeps the text
  // and name of the first rule that reached it.
  void add(unsigned g, std::u32string text, const std::string& name) {
    if (g == 0 || g >= glyphCount || known(g)) return;
    glyphs[g] = {std::move(text), name};
    grew = true;
  }
  // `from` must be known already, since at() throws otherwise. Suffixes pile up: a form of
  // uni0628.init under `liga` is uni0628.init.liga.
  std::string formName(unsigned from) const {
    std::string base = glyphs.at(from).name;
    return suffix.empty() ? base : base + "." + suffix;
  }

  void subtable(unsigned type, size_t at, int depth) {
    if (at >= t.bytes.size()) return;
    unsigned format = t.u16(at);
    // An extension subtable only points to the real one, giving its type and a 32-bit offset.
    // `depth` allows one such step, so a table that points to itself cannot recurse without end.
    if (type == 7 && depth == 0) {
      subtable(t.u16(at + 2), at + t.u32(at + 4), 1);
      return;
    }
    std::vector<unsigned> covered = coverage(t, at + t.u16(at + 2));
    if (type == 1) {
      for (size_t i = 0; i < covered.size(); ++i) {
        unsigned g = covered[i];
        // This test also protects the map: reading an unknown glyph with [] would insert an empty
        // entry for it.
        if (!known(g)) continue;
        // Format 1 adds one delta to each covered glyph, modulo 65536, so glyph 10 with delta
        // 0xFFFE becomes 8. Otherwise the coverage index picks the substitute from an array.
        unsigned to = format == 1 ? (g + t.u16(at + 4)) & 0xFFFF
                                  : (i < t.u16(at + 4) ? t.u16(at + 6 + 2 * i) : 0);
        add(to, glyphs[g].text, formName(g));
      }
    } else if (type == 2) {
      for (size_t i = 0; i < covered.size() && i < t.u16(at + 4); ++i) {
        unsigned g = covered[i];
        if (!known(g)) continue;
        size_t sequence = at + t.u16(at + 6 + 2 * i);
        unsigned count = t.u16(sequence);
        for (unsigned k = 0; k < count; ++k) {
          // The first glyph stands for the character; the others say nothing of their own.
          add(t.u16(sequence + 2 + 2 * k), k == 0 ? glyphs[g].text : std::u32string(),
              formName(g) + (k == 0 ? "" : "." + std::to_string(k)));
        }
      }
    } else if (type == 4) {
      for (size_t i = 0; i < covered.size() && i < t.u16(at + 4); ++i) {
        unsigned first = covered[i];
        if (!known(first)) continue;
        size_t set = at + t.u16(at + 6 + 2 * i);
        unsigned ligatures = t.u16(set);
        for (unsigned k = 0; k < ligatures; ++k) {
          size_t ligature = set + t.u16(set + 2 + 2 * k);
          unsigned glyph = t.u16(ligature);
          unsigned components = t.u16(ligature + 2);
          std::u32string text = glyphs[first].text;
          bool all = components > 0;
          for (unsigned c = 1; c < components && all; ++c) {
            // The component count includes the first glyph, which is not stored, so the array at
            // ligature + 4 begins with the second one. The ligature counts only if all its
            // components are known.
            unsigned component = t.u16(ligature + 2 + 2 * c);
            all = known(component);
            if (all) text += glyphs[component].text;
          }
          if (!all || known(glyph)) continue;
          std::string name;
          // The name is spelled from the characters and not from the component names, so a
          // ligature of positional forms still reads uni0644_uni0627. If its text is empty, it is
          // named as a form of its first glyph.
          for (char32_t ch : text) name += (name.empty() ? "" : "_") + characterGlyphName(ch);
          add(glyph, text, name.empty() ? formName(first) : name);
        }
      }
    } else if (type == 8 && format == 1) {
      // The substitutes lie behind two lists of variable length that are stepped over unread. With
      // 1 backtrack and 2 lookahead coverages, p goes from at + 4 to at + 8 and then at + 14,
      // where the substitute count is.
      size_t p = at + 4;
      p += 2 + 2 * t.u16(p);  // backtrack coverages
      p += 2 + 2 * t.u16(p);  // lookahead coverages
      unsigned count = t.u16(p);
      for (size_t i = 0; i < covered.size() && i < count; ++i) {
        if (known(covered[i])) add(t.u16(p + 2 + 2 * i), glyphs[covered[i]].text, formName(covered[i]));
      }
    }
  }
};

}  // namespace

std::string characterGlyphName(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, c > 0xFFFF ? "u%X" : "uni%04X", static_cast<unsigned>(c));
  return text;
}

std::map<unsigned, ClosureGlyph> substitutionClosure(std::string_view gsub,
                                                     const std::map<char32_t, unsigned>& characters,
                                                     unsigned glyphCount) {
  Table t{gsub};
  Closure closure{t, glyphCount, {}, {}, false};
  for (const auto& [c, glyph] : characters) {
    // Characters come in ascending order, so a glyph shared by several is named after the lowest
    // one.
    if (glyph != 0 && glyph < glyphCount && !closure.known(glyph)) {
      closure.glyphs[glyph] = {std::u32string(1, c), characterGlyphName(c)};
    }
  }
  if (gsub.size() >= 10 && t.u16(0) == 1) {
    size_t features = t.u16(6), lookups = t.u16(8);
    // The feature that first names each lookup gives its forms their suffix.
    std::map<unsigned, std::string> featureOf;
    unsigned featureCount = t.u16(features);
    for (unsigned f = 0; f < featureCount; ++f) {
      // substr throws when it starts past the end, so the start is held to the table's size; a
      // cut-off record gives a short or empty tag.
      std::string tag(t.bytes.substr(std::min(t.bytes.size(), features + 2 + 6 * f), 4));
      size_t feature = features + t.u16(features + 6 + 6 * f);
      unsigned count = t.u16(feature + 2);
      for (unsigned k = 0; k < count; ++k) featureOf.emplace(t.u16(feature + 4 + 2 * k), tag);
    }
    unsigned lookupCount = t.u16(lookups);
    // A lookup can make a glyph that an earlier lookup takes as input, so the list is run again
    // while the set grows, eight times at most.
    for (int round = 0; round < 8; ++round) {
      closure.grew = false;
      for (unsigned l = 0; l < lookupCount; ++l) {
        size_t lookup = lookups + t.u16(lookups + 2 + 2 * l);
        unsigned type = t.u16(lookup);
        // The contextual types 5 and 6 make no glyphs themselves: they call other lookups of this
        // same list, which the loop reaches by their own index. Such a lookup may belong to no
        // feature, and its suffix is then empty.
        if (type != 1 && type != 2 && type != 4 && type != 7 && type != 8) continue;
        auto tag = featureOf.find(l);
        closure.suffix = tag != featureOf.end() ? tag->second : "";
        while (!closure.suffix.empty() && closure.suffix.back() == ' ') closure.suffix.pop_back();
        unsigned subtables = t.u16(lookup + 4);
        for (unsigned s = 0; s < subtables; ++s) closure.subtable(type, lookup + t.u16(lookup + 6 + 2 * s), 0);
      }
      if (!closure.grew) break;
    }
  }
  // Names made unique: a later glyph of a name already taken adds a number.
  std::set<std::string> taken;
  for (auto& [glyph, shown] : closure.glyphs) {
    // The cleaning comes before the test for uniqueness, because two different names can become
    // equal once odd characters turn into underscores.
    for (char& ch : shown.name) {
      bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                   (ch >= '0' && ch <= '9') || ch == '.' || ch == '_';
      if (!plain) ch = '_';
    }
    std::string name = shown.name;
    // Glyphs are visited by ascending id, so the lowest id keeps the plain name and the next ones
    // get .1, .2 and so on; each candidate is tested against the names taken too.
    for (int n = 1; !taken.insert(name).second; ++n) name = shown.name + "." + std::to_string(n);
    shown.name = name;
  }
  return closure.glyphs;
}

}  // namespace kav
