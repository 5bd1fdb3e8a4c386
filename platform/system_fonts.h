// The system's outline faces: for a character that the body font lacks, the installed face that
// has its glyph, in the style of the body font and the form of the reader's language.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kav {

/// The style a fallback face should have, after the body font: monospace for Courier,
/// sans-serif for Helvetica, serif for Times.
enum class FaceStyle : uint8_t { monospace, sansSerif, serif };

/// How a face's glyphs are drawn: TrueType outlines (`glyf`) or CFF outlines (`CFF `).
enum class OutlineKind : uint8_t { trueType, cff };

/// One installed face: a file, and the face within it when the file is a collection.
struct SystemFace {
  std::string file;    // the font file's path
  int index = 0;       // the face's index in a collection (.ttc, .otc), 0 otherwise
  std::string family;  // e.g. "DejaVu Sans Mono"
  std::string style;   // e.g. "Book", "Regular"
  OutlineKind outline = OutlineKind::trueType;
};

/// The language tag of the reader's locale, taken from the first of `LC_ALL`, `LC_CTYPE` and
/// `LANG` that is set and not empty, in the system's form: "ja" for `ja_JP.UTF-8`, "zh-tw" for
/// `zh_TW.UTF-8` (the territory kept where it chooses the glyph forms). Empty for the C and
/// POSIX locales, for none set, and where the host chooses by its own user settings.
std::string localeLanguage();

/// The faces of the system for characters, found through the host's font service. Nothing of
/// that service is started until the first character asks for a face, so a run that needs no
/// fallback pays nothing. Each style's order of faces is asked for once and each character's
/// face is kept, so a character asked again costs a table look-up. Only outline faces whose
/// outlines can be embedded are chosen: never bitmap or colour faces. Not for use by two
/// threads at once.
class SystemFonts {
 public:
  /// The faces for readers of `language` (a tag as `localeLanguage` gives; empty: the host's
  /// default).
  explicit SystemFonts(std::string language = localeLanguage());
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  /// Has only the faces for which `usable` holds chosen from now on (each face asked once):
  /// those whose outlines the caller can use.
  void setUsable(std::function<bool(const SystemFace&)> usable);
  /// The test of `setUsable` (empty: every face).
  const std::function<bool(const SystemFace&)>& usable() const;

  /// The face that has a glyph for `character`, the faces of `style` first, or null when no
  /// installed face has one. Private-use characters, noncharacters, controls, surrogates and
  /// values beyond U+10FFFF have none: a font's glyph for them is the font's own. The face
  /// stays valid, and is the same object for every character it is chosen for, as long as
  /// this object lives.
  const SystemFace* faceFor(char32_t character, FaceStyle style);

  /// The faces for each of `characters`, in their order (null where none has a glyph): the
  /// characters of a whole document at once.
  std::vector<const SystemFace*> facesFor(std::span<const char32_t> characters, FaceStyle style) {
    std::vector<const SystemFace*> faces;
    faces.reserve(characters.size());
    for (char32_t character : characters) faces.push_back(faceFor(character, style));
    return faces;
  }

  /// Whether the host's font service has been started.
  bool started() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kav
