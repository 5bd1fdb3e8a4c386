// The system's faces through fontconfig. fontconfig's configuration and the caches of its font
// lists are loaded at the first character that asks for a face. For each style it then gives,
// once, every installed face sorted by how well it fits the style and the reader's language;
// a character's face is the first of that order whose character set holds the character.

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/ascii.h"
#include "platform/fallback_characters.h"
#include "platform/system_fonts.h"

namespace kav {

namespace {

// A face of a style's order that can be chosen: its character set (owned by the sorted set)
// and, once it has been chosen for a character, its entry among the faces handed out.
struct Candidate {
  FcPattern* pattern;
  FcCharSet* characters;
  int face = -1;
};

// The faces of one style, best first, and the face found for each character asked.
struct StyleOrder {
  bool sorted = false;
  FcFontSet* set = nullptr;
  std::vector<Candidate> candidates;
  std::unordered_map<char32_t, int> chosen;  // the candidate's face, or -1 for none
};

constexpr std::array<const char*, 3> kStyleFamilies = {"monospace", "sans-serif", "serif"};

bool boolOf(FcPattern* pattern, const char* object, bool absent) {
  FcBool value;
  if (FcPatternGetBool(pattern, object, 0, &value) != FcResultMatch) return absent;
  return value != FcFalse;
}

std::string stringOf(FcPattern* pattern, const char* object) {
  FcChar8* value;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch) return {};
  return reinterpret_cast<const char*>(value);
}

bool endsWith(const std::string& text, const char* end) {
  size_t length = std::strlen(end);
  return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

}  // namespace

struct SystemFonts::State {
  std::string language;
  bool started = false;
  FcConfig* config = nullptr;  // null when fontconfig's configuration could not be loaded
  std::array<StyleOrder, 3> orders;
  std::deque<SystemFace> faces;  // stable: callers hold pointers to them
  std::map<std::pair<std::string, int>, int> faceByFile;
  std::function<bool(const SystemFace&)> usable;
  std::vector<signed char> usableFaces;  // by face: 1 usable, 0 not, -1 not yet asked

  std::string cacheDir;  // the run's own place for the caches fontconfig writes, or empty

  ~State() {
    for (StyleOrder& order : orders) {
      if (order.set) FcFontSetDestroy(order.set);
    }
    if (config) FcConfigDestroy(config);
    removeCacheDir();
  }

  void removeCacheDir() {
    if (cacheDir.empty()) return;
    if (DIR* dir = opendir(cacheDir.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
          unlink((cacheDir + "/" + entry->d_name).c_str());
        }
      }
      closedir(dir);
    }
    rmdir(cacheDir.c_str());
    cacheDir.clear();
  }

  // Loads the configuration that FONTCONFIG_FILE names, or the system's, and the font lists.
  // One that cannot be loaded gives no faces: fontconfig's own fallback would guess at
  // directories the system did not name.
  //
  // fontconfig writes the cache of a font directory whose cache it cannot use (one out of date,
  // or one it could not map for want of memory) into the first cache directory it can write.
  // That is a directory of the run's own, named before the system's and removed once the lists
  // are loaded: printing never changes the system's caches, and a cache made while memory ran
  // short (of fewer faces than the directory holds) dies with the run.
  void start() {
    started = true;
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary == '/' ? temporary : "/tmp") +
                          "/kav-fonts-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    cacheDir = pattern;
    std::string escaped;
    for (char c : cacheDir) {
      if (c == '&') escaped += "&amp;";
      else if (c == '<') escaped += "&lt;";
      else if (c == '>') escaped += "&gt;";
      else escaped += c;
    }
    std::string own = "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + escaped +
                      "</cachedir></fontconfig>\n";
    FcConfig* loaded = FcConfigCreate();
    if (!loaded) return;
    if (!FcConfigParseAndLoadFromMemory(loaded, reinterpret_cast<const FcChar8*>(own.c_str()),
                                        FcFalse) ||
        !FcConfigParseAndLoad(loaded, nullptr, FcFalse) || !FcConfigBuildFonts(loaded)) {
      FcConfigDestroy(loaded);
      removeCacheDir();
      return;
    }
    config = loaded;
    // Caches are written only while the directories are read: what was written is mapped.
    removeCacheDir();
  }

  StyleOrder& orderFor(FaceStyle style) {
    if (!started) start();
    StyleOrder& order = orders[static_cast<size_t>(style)];
    if (order.sorted) return order;
    order.sorted = true;
    if (!config) return order;
    FcPattern* wanted = FcPatternCreate();
    if (!wanted) return order;
    FcPatternAddString(wanted, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(kStyleFamilies[static_cast<size_t>(style)]));
    if (!language.empty()) {
      FcPatternAddString(wanted, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    }
    FcConfigSubstitute(config, wanted, FcMatchPattern);
    FcDefaultSubstitute(wanted);
    FcResult result;
    // Untrimmed: the faces skipped below must not hide the coverage of those after them.
    order.set = FcFontSort(config, wanted, FcFalse, nullptr, &result);
    FcPatternDestroy(wanted);
    if (!order.set) return order;
    for (int i = 0; i < order.set->nfont; ++i) {
      FcPattern* font = order.set->fonts[i];
      FcCharSet* characters;
      if (!boolOf(font, FC_OUTLINE, false) || boolOf(font, FC_COLOR, false)) continue;
      if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch) continue;
      int index;
      if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      // A named instance of a variable face: its outlines are the default's, moved.
      if (index >> 16 != 0) continue;
      std::string format = stringOf(font, FC_FONTFORMAT);
      if (format != "TrueType" && format != "CFF") continue;
      // A variable face's glyf outlines are its default instance; its CFF2 outlines are not
      // CFF until an instance is made from them.
      if (format == "CFF" && boolOf(font, FC_VARIABLE, false)) continue;
      // The subsets are made from the font's tables as stored: compressed web fonts are not.
      std::string file = stringOf(font, FC_FILE);
      if (file.empty() || endsWith(file, ".woff") || endsWith(file, ".woff2")) continue;
      order.candidates.push_back({font, characters});
    }
    return order;
  }

  int faceOf(Candidate& candidate) {
    if (candidate.face >= 0) return candidate.face;
    std::string file = stringOf(candidate.pattern, FC_FILE);
    int index = 0;
    FcPatternGetInteger(candidate.pattern, FC_INDEX, 0, &index);
    auto [entry, added] = faceByFile.try_emplace({file, index}, static_cast<int>(faces.size()));
    if (added) {
      SystemFace face;
      face.file = std::move(file);
      face.index = index;
      face.family = stringOf(candidate.pattern, FC_FAMILY);
      face.style = stringOf(candidate.pattern, FC_STYLE);
      face.outline = stringOf(candidate.pattern, FC_FONTFORMAT) == "CFF" ? OutlineKind::cff
                                                                         : OutlineKind::trueType;
      faces.push_back(std::move(face));
    }
    candidate.face = entry->second;
    return candidate.face;
  }

  bool isUsable(int face) {
    if (!usable) return true;
    if (usableFaces.size() <= static_cast<size_t>(face)) usableFaces.resize(faces.size(), -1);
    signed char& known = usableFaces[static_cast<size_t>(face)];
    if (known < 0) known = usable(faces[static_cast<size_t>(face)]) ? 1 : 0;
    return known == 1;
  }
};

std::string localeLanguage() {
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = std::getenv(name);
    if (locale && *locale) break;
    locale = nullptr;
  }
  if (!locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0 ||
      std::strncmp(locale, "C.", 2) == 0) {
    return {};
  }
  // fontconfig's own reading of a locale name: the codeset and modifier dropped, the territory
  // kept only where its orthographies differ by it. Plain text work: nothing is loaded.
  FcChar8* normal = FcLangNormalize(reinterpret_cast<const FcChar8*>(locale));
  if (!normal) return {};
  std::string language = reinterpret_cast<const char*>(normal);
  FcStrFree(normal);
  for (char& c : language) c = lowerAscii(c);
  return language;
}

SystemFonts::SystemFonts(std::string language) : state_(std::make_unique<State>()) {
  state_->language = std::move(language);
}

SystemFonts::~SystemFonts() = default;

bool SystemFonts::started() const { return state_->started; }

const std::function<bool(const SystemFace&)>& SystemFonts::usable() const {
  return state_->usable;
}

void SystemFonts::setUsable(std::function<bool(const SystemFace&)> usable) {
  state_->usable = std::move(usable);
  state_->usableFaces.clear();
  for (StyleOrder& order : state_->orders) order.chosen.clear();
}

const SystemFace* SystemFonts::faceFor(char32_t character, FaceStyle style) {
  if (hasNoSharedGlyph(character)) return nullptr;
  StyleOrder& order = state_->orderFor(style);
  auto [entry, added] = order.chosen.try_emplace(character, -1);
  if (added) {
    for (Candidate& candidate : order.candidates) {
      if (FcCharSetHasChar(candidate.characters, character)) {
        int face = state_->faceOf(candidate);
        if (!state_->isUsable(face)) continue;
        entry->second = face;
        break;
      }
    }
  }
  return entry->second < 0 ? nullptr : &state_->faces[static_cast<size_t>(entry->second)];
}

}  // namespace kav
