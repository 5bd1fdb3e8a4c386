// The system's faces on Windows, through DirectWrite. DirectWrite's factory and its system font
// fallback are made at the first character that asks for a face. A character's face is the one
// that the system fallback maps it to, with the style's family as the base family ("Courier
// New", "Arial", "Times New Roman") and the reader's locale, when that face has TrueType
// outlines and is no colour face; otherwise the first such face of the system's collection
// that has the glyph, the families that fit the style (monospaced, sans-serif or serif by their
// PANOSE numbers) first.

#include <windows.h>
// After windows.h, whose types it uses.
#include <dwrite_2.h>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "platform/direct_write-win32.h"
#include "platform/fallback_characters.h"
#include "platform/system_fonts.h"
#include "platform/wide_text.h"

namespace kav {

namespace {

// One character as the fallback reads it, in UTF-16.
struct Character {
  explicit Character(char32_t c) {
    if (c < 0x10000) {
      text[0] = static_cast<wchar_t>(c);
      length = 1;
    } else {
      text[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      text[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      length = 2;
    }
  }
  wchar_t text[2] = {0, 0};
  UINT32 length = 0;
};

constexpr std::array<const wchar_t*, 3> kStyleFamilies = {L"Courier New", L"Arial",
                                                          L"Times New Roman"};

// The English name of a set of names, or the first.
std::string nameOf(IDWriteLocalizedStrings* names) {
  if (!names || names->GetCount() == 0) return {};
  UINT32 index = 0;
  BOOL found = FALSE;
  if (FAILED(names->FindLocaleName(L"en-us", &index, &found)) || !found) index = 0;
  UINT32 length = 0;
  if (FAILED(names->GetStringLength(index, &length))) return {};
  std::wstring name(length + 1, L'\0');
  if (FAILED(names->GetString(index, name.data(), length + 1))) return {};
  name.resize(length);
  return narrow(name);
}

// How well a face of the system's collection fits each style: 0 best.
struct Candidate {
  Ref<IDWriteFont> font;
  std::array<int, 3> misfit{};
  int face = -2;  // -2: not yet looked at; -1: cannot be used; else its face
};

}  // namespace

struct SystemFonts::State {
  std::string language;
  bool started = false;
  std::wstring locale;
  Ref<IDWriteFactory2> factory;
  Ref<IDWriteFontFallback> fallback;
  Ref<IDWriteFontCollection> collection;
  bool listed = false;  // the candidates have been gathered
  std::deque<Candidate> candidates;
  std::array<std::vector<Candidate*>, 3> orders;  // the candidates, best fit first
  std::array<std::unordered_map<char32_t, int>, 3> chosen;  // the face, or -1 for none
  std::deque<SystemFace> faces;  // stable: callers hold pointers to them
  std::map<std::pair<std::string, int>, int> faceByFile;
  std::function<bool(const SystemFace&)> usable;

  void start() {
    started = true;
    if (language.empty()) {
      wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
      if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) locale = name;
    } else {
      locale = widen(language);
    }
    // DirectWrite is loaded here, not with the program: a run that needs no face never loads it.
    HMODULE library = LoadLibraryW(L"dwrite.dll");
    if (!library) return;
    auto create = reinterpret_cast<decltype(&DWriteCreateFactory)>(
        reinterpret_cast<void*>(GetProcAddress(library, "DWriteCreateFactory")));
    if (!create || FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory2),
                                 reinterpret_cast<IUnknown**>(factory.out()))))
      return;
    factory->GetSystemFontFallback(fallback.out());
    factory->GetSystemFontCollection(collection.out(), FALSE);
  }

  // The face of `font` as one of those handed out, or -1 when it cannot be embedded: not
  // TrueType outlines, a colour face, or no local file.
  int faceOf(IDWriteFont* font) {
    Ref<IDWriteFontFace> face;
    if (FAILED(font->CreateFontFace(face.out()))) return -1;
    DWRITE_FONT_FACE_TYPE type = face->GetType();
    if (type != DWRITE_FONT_FACE_TYPE_TRUETYPE && type != DWRITE_FONT_FACE_TYPE_TRUETYPE_COLLECTION)
      return -1;
    // A collection may hold CFF outlines: the face's own tables tell.
    const void* table = nullptr;
    UINT32 size = 0;
    void* context = nullptr;
    BOOL exists = FALSE;
    if (FAILED(face->TryGetFontTable(DWRITE_MAKE_OPENTYPE_TAG('g', 'l', 'y', 'f'), &table, &size,
                                     &context, &exists)))
      return -1;
    if (exists) face->ReleaseFontTable(context);
    if (!exists || size == 0) return -1;
    Ref<IDWriteFontFace2> face2 = query<IDWriteFontFace2>(face);
    if (face2 && face2->IsColorFont()) return -1;
    UINT32 files = 0;
    if (FAILED(face->GetFiles(&files, nullptr)) || files != 1) return -1;
    Ref<IDWriteFontFile> file;
    if (FAILED(face->GetFiles(&files, file.out()))) return -1;
    const void* key = nullptr;
    UINT32 keySize = 0;
    Ref<IDWriteFontFileLoader> loader;
    if (FAILED(file->GetReferenceKey(&key, &keySize)) || FAILED(file->GetLoader(loader.out())))
      return -1;
    Ref<IDWriteLocalFontFileLoader> local = query<IDWriteLocalFontFileLoader>(loader);
    UINT32 length = 0;
    if (!local || FAILED(local->GetFilePathLengthFromKey(key, keySize, &length))) return -1;
    std::wstring path(length + 1, L'\0');
    if (FAILED(local->GetFilePathFromKey(key, keySize, path.data(), length + 1))) return -1;
    path.resize(length);
    auto [entry, added] = faceByFile.try_emplace(
        {narrow(path), static_cast<int>(face->GetIndex())}, static_cast<int>(faces.size()));
    if (added) {
      SystemFace made;
      made.file = entry->first.first;
      made.index = entry->first.second;
      Ref<IDWriteFontFamily> family;
      Ref<IDWriteLocalizedStrings> names;
      if (SUCCEEDED(font->GetFontFamily(family.out())) &&
          SUCCEEDED(family->GetFamilyNames(names.out())))
        made.family = nameOf(names.get());
      if (SUCCEEDED(font->GetFaceNames(names.out()))) made.style = nameOf(names.get());
      made.outline = OutlineKind::trueType;
      faces.push_back(std::move(made));
    }
    return entry->second;
  }

  // Every family of the system's collection, by its regular face, in the order of each style.
  void listCandidates() {
    listed = true;
    if (!collection) return;
    UINT32 families = collection->GetFontFamilyCount();
    for (UINT32 i = 0; i < families; ++i) {
      Ref<IDWriteFontFamily> family;
      Candidate candidate;
      if (FAILED(collection->GetFontFamily(i, family.out())) ||
          FAILED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL,
                                              DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                              candidate.font.out())))
        continue;
      if (candidate.font->GetSimulations() != DWRITE_FONT_SIMULATIONS_NONE ||
          candidate.font->IsSymbolFont())
        continue;
      bool monospaced = false;
      int serif = -1;  // unknown
      if (Ref<IDWriteFont1> font1 = query<IDWriteFont1>(candidate.font)) {
        monospaced = font1->IsMonospacedFont();
        DWRITE_PANOSE panose;
        font1->GetPanose(&panose);
        if (panose.familyKind == DWRITE_PANOSE_FAMILY_TEXT_DISPLAY) {
          UINT8 style = panose.text.serifStyle;
          if (style >= DWRITE_PANOSE_SERIF_STYLE_COVE && style < DWRITE_PANOSE_SERIF_STYLE_NORMAL_SANS)
            serif = 1;
          if (style >= DWRITE_PANOSE_SERIF_STYLE_NORMAL_SANS) serif = 0;
        }
      }
      candidate.misfit[0] = monospaced ? 0 : 1;
      candidate.misfit[1] = (monospaced ? 2 : 0) + (serif == 1 ? 1 : 0);
      candidate.misfit[2] = (monospaced ? 2 : 0) + (serif == 0 ? 1 : 0);
      candidates.push_back(std::move(candidate));
    }
    for (size_t style = 0; style < orders.size(); ++style) {
      for (Candidate& candidate : candidates) orders[style].push_back(&candidate);
      std::stable_sort(orders[style].begin(), orders[style].end(),
                       [style](const Candidate* a, const Candidate* b) {
                         return a->misfit[style] < b->misfit[style];
                       });
    }
  }

  int choose(char32_t character, size_t style) {
    if (!started) start();
    if (!fallback) return -1;
    Character unit(character);
    TextSource source(unit.text, unit.length, DWRITE_READING_DIRECTION_LEFT_TO_RIGHT,
                      locale.c_str());
    UINT32 mapped = 0;
    Ref<IDWriteFont> font;
    FLOAT scale = 1;
    if (SUCCEEDED(fallback->MapCharacters(&source, 0, unit.length, collection.get(),
                                          kStyleFamilies[style], DWRITE_FONT_WEIGHT_NORMAL,
                                          DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                          &mapped, font.out(), &scale)) &&
        font) {
      BOOL has = FALSE;
      if (SUCCEEDED(font->HasCharacter(character, &has)) && has) {
        int face = faceOf(font.get());
        if (face >= 0) return face;
      }
    }
    // The fallback's face cannot be embedded, or it knows of none: the collection's faces.
    if (!listed) listCandidates();
    for (Candidate* candidate : orders[style]) {
      if (candidate->face == -1) continue;
      BOOL has = FALSE;
      if (FAILED(candidate->font->HasCharacter(character, &has)) || !has) continue;
      if (candidate->face == -2) candidate->face = faceOf(candidate->font.get());
      if (candidate->face >= 0) return candidate->face;
    }
    return -1;
  }
};

std::string localeLanguage() {
  // DirectWrite's fallback takes the user's own locale.
  return {};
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
  for (auto& chosen : state_->chosen) chosen.clear();
}

const SystemFace* SystemFonts::faceFor(char32_t character, FaceStyle style) {
  if (hasNoSharedGlyph(character)) return nullptr;
  size_t which = static_cast<size_t>(style);
  auto [entry, added] = state_->chosen[which].try_emplace(character, -1);
  if (added) {
    entry->second = state_->choose(character, which);
    // A face the caller cannot use is no face for the character.
    if (entry->second >= 0 && state_->usable &&
        !state_->usable(state_->faces[static_cast<size_t>(entry->second)])) {
      entry->second = -1;
    }
  }
  return entry->second < 0 ? nullptr : &state_->faces[static_cast<size_t>(entry->second)];
}

}  // namespace kav
