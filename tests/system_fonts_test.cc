// The system's faces for characters: found among the installed fonts, in the body font's style
// and the reader's language, only where the face really has the glyph.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "faces/font_tables.h"
#include "platform/system_fonts.h"
#include "tests/test_support.h"

namespace kav {
namespace {

#ifndef _WIN32
// Sets (or, with no value, unsets) an environment variable while the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

#endif

// What the font file itself says of the face, read afresh (not from fontconfig's caches).
struct FaceAsRead {
  bool read = false;
  bool hasGlyph = false;
  bool outline = false;
  bool colour = false;
  bool monospaced = false;
  std::string format;
};

#ifdef _WIN32
// On Windows, from the file's own tables.
FaceAsRead readFace(const SystemFace& face, char32_t character) {
  FaceAsRead result;
  std::string file = testing::readFile(face.file);
  size_t directory = 0;
  if (findFace(file, static_cast<unsigned>(face.index), directory) != SubsetStatus::kMade)
    return result;
  auto table = [&](const char* tag) { return faceTable(file, directory, tag); };
  result.read = true;
  result.hasGlyph = CharacterMap(table("cmap")).glyphOf(character) != 0;
  bool glyf = !table("glyf").empty(), cff = !table("CFF ").empty();
  result.outline = glyf || cff;
  result.colour = !table("COLR").empty() || !table("CBDT").empty() || !table("sbix").empty() ||
                  !table("SVG ").empty();
  std::string_view post = table("post");
  result.monospaced = post.size() >= 16 && (post[12] || post[13] || post[14] || post[15]);
  result.format = glyf ? "TrueType" : cff ? "CFF" : "";
  return result;
}
#else
FaceAsRead readFace(const SystemFace& face, char32_t character) {
  FaceAsRead result;
  int count = 0;
  FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(face.file.c_str()),
                                       static_cast<unsigned>(face.index), nullptr, &count);
  if (!pattern) return result;
  result.read = true;
  FcCharSet* characters;
  result.hasGlyph = FcPatternGetCharSet(pattern, FC_CHARSET, 0, &characters) == FcResultMatch &&
                    FcCharSetHasChar(characters, character);
  FcBool flag;
  result.outline = FcPatternGetBool(pattern, FC_OUTLINE, 0, &flag) == FcResultMatch && flag;
  result.colour = FcPatternGetBool(pattern, FC_COLOR, 0, &flag) == FcResultMatch && flag;
  int spacing;
  result.monospaced =
      FcPatternGetInteger(pattern, FC_SPACING, 0, &spacing) == FcResultMatch && spacing == FC_MONO;
  FcChar8* format;
  if (FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) == FcResultMatch) {
    result.format = reinterpret_cast<const char*>(format);
  }
  FcPatternDestroy(pattern);
  return result;
}

#endif

std::string named(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

std::tuple<std::string, int> identity(const SystemFace* face) {
  return {face->file, face->index};
}

// Whether the installed fonts may have `c` in CFF faces only, which the host does not choose:
// on Windows, whose subsetter takes TrueType outlines only, Han, Hangul and kana (under Wine,
// Debian's faces for them are Noto CJK's, all CFF; Windows' own are TrueType).
bool mayHaveOnlyCffFaces(char32_t c) {
#ifdef _WIN32
  return c == 0x6F22 || c == 0xD55C || c == 0x3042;
#else
  (void)c;
  return false;
#endif
}

const FaceStyle kStyles[] = {FaceStyle::monospace, FaceStyle::sansSerif, FaceStyle::serif};

TEST(SystemFonts, FindsAnOutlineFaceThatHasTheGlyphInEveryStyle) {
  // Greek, Cyrillic, Vietnamese, Han, Hangul, kana, Arabic, Hebrew, Devanagari, box drawing,
  // mathematical letters and operators, an arrow, and emoji with an outline glyph.
  const char32_t characters[] = {0x0391, 0x0416, 0x1EBF, 0x6F22, 0xD55C, 0x3042, 0x0628,
                                 0x05D0, 0x0915, 0x2554, 0x211D, 0x1D400, 0x2200, 0x2192,
                                 0x1F600, 0x2764};
  SystemFonts fonts("en");
  for (FaceStyle style : kStyles) {
    for (char32_t character : characters) {
      SCOPED_TRACE(named(character) + " in style " + std::to_string(static_cast<int>(style)));
      const SystemFace* face = fonts.faceFor(character, style);
      if (!face && mayHaveOnlyCffFaces(character)) continue;
      ASSERT_NE(face, nullptr);
      EXPECT_FALSE(face->family.empty());
      FaceAsRead read = readFace(*face, character);
      ASSERT_TRUE(read.read) << face->file << " #" << face->index;
      EXPECT_TRUE(read.hasGlyph) << face->file << " #" << face->index;
      EXPECT_TRUE(read.outline);
      EXPECT_FALSE(read.colour);
      EXPECT_EQ(read.format, face->outline == OutlineKind::cff ? "CFF" : "TrueType");
      EXPECT_EQ(fonts.faceFor(character, style), face) << "asked again";
    }
  }
}

TEST(SystemFonts, PrefersTheFacesOfTheStyle) {
  SystemFonts fonts("en");
  // Cyrillic has a monospaced face among the installed fonts (DejaVu Sans Mono).
  const char32_t zhe = 0x0416;
  const SystemFace* monospace = fonts.faceFor(zhe, FaceStyle::monospace);
  const SystemFace* sans = fonts.faceFor(zhe, FaceStyle::sansSerif);
  const SystemFace* serif = fonts.faceFor(zhe, FaceStyle::serif);
  ASSERT_TRUE(monospace && sans && serif);
  EXPECT_TRUE(readFace(*monospace, zhe).monospaced) << monospace->family;
  EXPECT_FALSE(readFace(*sans, zhe).monospaced) << sans->family;
  EXPECT_FALSE(readFace(*serif, zhe).monospaced) << serif->family;
  EXPECT_NE(sans, serif);
  // A character that no monospaced face has still finds a face in that style's order.
  const SystemFace* bengali = fonts.faceFor(0x0995, FaceStyle::monospace);
  ASSERT_NE(bengali, nullptr);
  EXPECT_TRUE(readFace(*bengali, 0x0995).hasGlyph);
}

TEST(SystemFonts, HanCharactersTakeTheFormOfTheReadersLanguage) {
  // The Japanese, Korean, Simplified and Traditional Chinese forms of a Han character come from
  // different faces (Noto CJK has one of each).
  const char32_t han = 0x6F22;
  for (FaceStyle style : kStyles) {
    std::set<std::tuple<std::string, int>> faces;
    for (const char* language : {"ja", "ko", "zh-cn", "zh-tw"}) {
      SCOPED_TRACE(language);
      SystemFonts fonts(language);
      const SystemFace* face = fonts.faceFor(han, style);
      if (!face && mayHaveOnlyCffFaces(han)) GTEST_SKIP() << "no TrueType face has Han";
      ASSERT_NE(face, nullptr);
      EXPECT_TRUE(readFace(*face, han).hasGlyph);
      faces.insert(identity(face));
    }
    EXPECT_EQ(faces.size(), 4u) << "style " << static_cast<int>(style);
  }
}

TEST(SystemFonts, TheLanguageComesFromTheLocale) {
#ifdef _WIN32
  GTEST_SKIP() << "DirectWrite takes the locale of the user's settings, not of the environment";
#else
  using Setting = std::optional<std::string>;
  struct Case {
    Setting all, ctype, lang;
    const char* language;
  } cases[] = {
      {"ja_JP.UTF-8", "zh_CN.UTF-8", "ko_KR.UTF-8", "ja"},
      {"", "zh_TW.UTF-8", "ja_JP.UTF-8", "zh-tw"},
      {std::nullopt, std::nullopt, "ko_KR.UTF-8", "ko"},
      {std::nullopt, "", "zh_CN.UTF-8", "zh-cn"},
      {std::nullopt, std::nullopt, "en_US.UTF-8", "en"},
      {std::nullopt, std::nullopt, "de_DE@euro", "de"},
      {"C", std::nullopt, "ja_JP.UTF-8", ""},
      {"POSIX", std::nullopt, std::nullopt, ""},
      {std::nullopt, "C.UTF-8", "ja_JP.UTF-8", ""},
      {std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ScopedVariable all("LC_ALL", c.all), ctype("LC_CTYPE", c.ctype), lang("LANG", c.lang);
    EXPECT_EQ(localeLanguage(), c.language)
        << c.all.value_or("(unset)") << " " << c.ctype.value_or("(unset)") << " "
        << c.lang.value_or("(unset)");
  }
#endif
}

TEST(SystemFonts, CharactersWithoutASharedGlyphFindNothing) {
  SystemFonts fonts("en");
  // Private use (the BMP's area and both planes), unassigned, noncharacters, a surrogate,
  // controls, and values beyond Unicode.
  const char32_t characters[] = {0xE000, 0xF8FF, 0xF0000, 0x10FFFD, 0x0378, 0x2FFFD,
                                 0xFDD0, 0xFFFE, 0x1FFFF, 0xD800, 0x0000, 0x0085,
                                 0x110000, 0xFFFFFFFF};
  for (FaceStyle style : kStyles) {
    for (char32_t character : characters) {
      EXPECT_EQ(fonts.faceFor(character, style), nullptr) << named(character);
    }
  }
}

TEST(SystemFonts, StartsTheFontServiceAtTheFirstCharacterThatNeedsAFace) {
  SystemFonts fonts("en");
  EXPECT_FALSE(fonts.started());
  EXPECT_EQ(fonts.faceFor(0xE000, FaceStyle::monospace), nullptr);
  EXPECT_FALSE(fonts.started()) << "a private-use character needs no font service";
  EXPECT_NE(fonts.faceFor(0x0416, FaceStyle::monospace), nullptr);
  EXPECT_TRUE(fonts.started());
}

TEST(SystemFonts, FacesForAWholeSetOfCharactersAtOnce) {
  // Two Cyrillic letters share their face; the batch answers as the single look-ups do.
  const char32_t characters[] = {0x0416, 0xE000, 0x0414, 0x6F22, 0x0391};
  SystemFonts fonts("ja");
  std::vector<const SystemFace*> faces = fonts.facesFor(characters, FaceStyle::monospace);
  ASSERT_EQ(faces.size(), std::size(characters));
  EXPECT_EQ(faces[1], nullptr);
  EXPECT_EQ(faces[0], faces[2]);
  ASSERT_NE(faces[0], nullptr);
  SystemFonts again("ja");
  for (size_t i = 0; i < std::size(characters); ++i) {
    const SystemFace* single = again.faceFor(characters[i], FaceStyle::monospace);
    ASSERT_EQ(single == nullptr, faces[i] == nullptr) << named(characters[i]);
    if (single) {
      EXPECT_EQ(identity(single), identity(faces[i])) << named(characters[i]);
    }
  }
}

TEST(SystemFonts, AConfigurationThatNamesNoFontsOrCannotBeLoadedFindsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's font collection has no configuration file to point elsewhere";
#else
  testing::TempDir dir;
  dir.write("empty.conf", "");
  dir.write("none.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n<cachedir>" + dir.path() +
                             "/cache</cachedir>\n</fontconfig>\n");
  dir.write("broken.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>");
  for (const char* file : {"empty.conf", "none.conf", "broken.conf", "missing.conf"}) {
    SCOPED_TRACE(file);
    ScopedVariable config("FONTCONFIG_FILE", dir.path() + "/" + file);
    SystemFonts fonts("en");
    for (FaceStyle style : kStyles) {
      EXPECT_EQ(fonts.faceFor(0x0416, style), nullptr);
      EXPECT_EQ(fonts.faceFor(0x6F22, style), nullptr);
    }
    EXPECT_TRUE(fonts.started());
  }
#endif
}

TEST(SystemFonts, FontsThatCannotBeReadAreNoFaces) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's font collection cannot be pointed at a folder of fixtures";
#else
  // A font directory that holds a good font, a font cut short at two points, a text file and a
  // directory named as a font (with a good font inside).
  const char32_t zhe = 0x0416;
  std::string good;
  {
    SystemFonts fonts("en");
    const SystemFace* face = fonts.faceFor(zhe, FaceStyle::monospace);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->index, 0) << "a single font file to copy";
    good = testing::readFile(face->file);
  }
  ASSERT_GT(good.size(), 4096u);
  testing::TempDir dir;
  dir.write("fonts/Good.ttf", good);
  dir.write("fonts/Half.ttf", good.substr(0, good.size() / 2));
  dir.write("fonts/Head.ttf", good.substr(0, 100));
  dir.write("fonts/Notes.ttf", "not a font at all\n");
  dir.write("fonts/Folder.ttf/Inner.ttf", good);
  dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>" + dir.path() +
                              "/fonts</dir>\n<cachedir>" + dir.path() +
                              "/cache</cachedir>\n</fontconfig>\n");
  ScopedVariable config("FONTCONFIG_FILE", dir.path() + "/fonts.conf");
  SystemFonts fonts("en");
  const std::string fixtures = dir.path() + "/fonts/";
  for (FaceStyle style : kStyles) {
    const SystemFace* face = fonts.faceFor(zhe, style);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->file.compare(0, fixtures.size(), fixtures), 0) << face->file;
    EXPECT_NE(face->file, fixtures + "Notes.ttf");
    EXPECT_NE(face->file, fixtures + "Head.ttf");
    EXPECT_EQ(fonts.faceFor(0x6F22, style), nullptr) << "no fixture has Han";
    EXPECT_EQ(fonts.faceFor(0x1D400, style), nullptr) << "nor mathematical letters";
  }
#endif
}

}  // namespace
}  // namespace kav
