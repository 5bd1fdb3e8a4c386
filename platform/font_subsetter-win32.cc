// The font subsetter on Windows: the system's font-subsetting service (CreateFontPackage of
// fontsub.dll), which takes TrueType outlines only. It keeps the glyphs' ids, emptying those it
// does not keep. The file is mapped into memory for as long as it is used.

#include <windows.h>
// After windows.h, whose types it uses.
#include <fontsub.h>

#include <cstdlib>

#include "platform/font_subsetter.h"
#include "platform/wide_text.h"

namespace kav {
namespace {

void* __cdecl allocateBlock(size_t size) { return std::malloc(size); }
void* __cdecl reallocateBlock(void* block, size_t size) { return std::realloc(block, size); }
void __cdecl freeBlock(void* block) { std::free(block); }

}  // namespace

struct FontFileBytes::State {
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE mapping = nullptr;
  const char* view = nullptr;
  size_t size = 0;

  void close() {
    if (view) UnmapViewOfFile(view);
    if (mapping) CloseHandle(mapping);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    mapping = nullptr;
    view = nullptr;
    size = 0;
  }
  ~State() { close(); }
};

FontFileBytes::FontFileBytes() : state_(std::make_unique<State>()) {}
FontFileBytes::~FontFileBytes() = default;

bool FontFileBytes::open(const std::string& path) {
  State& s = *state_;
  s.close();
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS: it is no font file.
  s.file = CreateFileW(widen(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (s.file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(s.file, &size) || GetFileType(s.file) != FILE_TYPE_DISK) {
    s.close();
    return false;
  }
  if (size.QuadPart == 0) return true;  // nothing to map
  s.mapping = CreateFileMappingW(s.file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (s.mapping) s.view = static_cast<const char*>(MapViewOfFile(s.mapping, FILE_MAP_READ, 0, 0, 0));
  if (!s.view) {
    s.close();
    return false;
  }
  s.size = static_cast<size_t>(size.QuadPart);
  return true;
}

std::string_view FontFileBytes::bytes() const { return {state_->view, state_->size}; }

bool subsetOnHost(std::string_view file, unsigned faceIndex, const std::vector<unsigned>& glyphs,
                  const std::vector<char32_t>&, HostSubset& made) {
  if (file.size() < 12 || file.size() > 0xFFFFFFFFu || glyphs.size() > 0xFFFF ||
      faceIndex > 0xFFFF)
    return false;
  std::vector<unsigned short> keep;
  for (unsigned glyph : glyphs) {
    if (glyph > 0xFFFF) return false;
    keep.push_back(static_cast<unsigned short>(glyph));
  }
  unsigned short flags = TTFCFP_FLAGS_SUBSET | TTFCFP_FLAGS_GLYPHLIST;
  if (file.compare(0, 4, "ttcf") == 0) flags |= TTFCFP_FLAGS_TTC;
  unsigned char* bytes = nullptr;
  ULONG size = 0;
  ULONG written = 0;
  // The service is loaded at the first subset, not with the program.
  static const auto createFontPackage = [] {
    HMODULE library = LoadLibraryW(L"fontsub.dll");
    return reinterpret_cast<decltype(&CreateFontPackage)>(
        library ? reinterpret_cast<void*>(GetProcAddress(library, "CreateFontPackage")) : nullptr);
  }();
  if (!createFontPackage) return false;
  ULONG status = createFontPackage(
      reinterpret_cast<const unsigned char*>(file.data()), static_cast<ULONG>(file.size()), &bytes,
      &size, &written, flags, static_cast<unsigned short>(faceIndex), TTFCFP_SUBSET,
      TTFCFP_LANG_KEEP_ALL, TTFCFP_MS_PLATFORMID, TTFCFP_UNICODE_CHAR_SET, keep.data(),
      static_cast<unsigned short>(keep.size()), allocateBlock, reallocateBlock, freeBlock, nullptr);
  if (status != 0 || !bytes || written == 0 || written > size) {
    freeBlock(bytes);
    return false;
  }
  HostSubset result;
  result.font.assign(reinterpret_cast<const char*>(bytes), written);
  freeBlock(bytes);
  result.renumbered = false;
  made = std::move(result);
  return true;
}

}  // namespace kav
