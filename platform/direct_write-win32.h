// What the DirectWrite variants share: the factory, a held reference to a COM object, objects
// that live on the stack for one call, and a text that the analysis calls read (Windows only).
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <dwrite.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kav {

/// DirectWrite's shared factory, loaded and made at the first call and kept to the process's
/// end; none when the system has no DirectWrite.
inline IDWriteFactory* directWriteFactory() {
  static IDWriteFactory* const factory = [] {
    IDWriteFactory* made = nullptr;
    HMODULE library = LoadLibraryW(L"dwrite.dll");
    if (!library) return made;
    auto create = reinterpret_cast<decltype(&DWriteCreateFactory)>(
        reinterpret_cast<void*>(GetProcAddress(library, "DWriteCreateFactory")));
    if (!create || FAILED(create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(&made))))
      made = nullptr;
    return made;
  }();
  return factory;
}

/// Holds one reference to a COM object and releases it.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  /// Releases the object held, for a call that hands out a new one.
  T** out() {
    if (object_) object_->Release();
    object_ = nullptr;
    return &object_;
  }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

/// The interface `Wanted` of `object`, or none.
template <typename Wanted, typename T>
Ref<Wanted> query(const Ref<T>& object) {
  Ref<Wanted> wanted;
  if (object) object->QueryInterface(__uuidof(Wanted), reinterpret_cast<void**>(wanted.out()));
  return wanted;
}

/// The COM object `Interface` that lives on its caller's stack for one call: it answers for
/// itself and IUnknown, and counts no references.
template <typename Interface>
class OnStack : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

/// `length` characters at `text` as UTF-16 `units` (a character beyond Unicode's range as the
/// replacement character), and by unit the index of the character it belongs to.
inline void toUnits(const char32_t* text, size_t length, std::wstring& units,
                    std::vector<uint32_t>& characterOf) {
  units.clear();
  characterOf.clear();
  for (size_t i = 0; i < length; ++i) {
    const char32_t c = text[i];
    if (c >= 0x10000 && c <= 0x10FFFF) {
      units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      characterOf.insert(characterOf.end(), 2, static_cast<uint32_t>(i));
    } else {
      units += c > 0x10FFFF ? L'\xFFFD' : static_cast<wchar_t>(c);
      characterOf.push_back(static_cast<uint32_t>(i));
    }
  }
}

/// `length` UTF-16 units at `text` as one paragraph of direction `direction` in `locale`,
/// without number substitution, for the analysis calls. It lives on the caller's stack for the
/// call, and does not own the text.
class TextSource final : public OnStack<IDWriteTextAnalysisSource> {
 public:
  TextSource(const wchar_t* text, UINT32 length, DWRITE_READING_DIRECTION direction,
             const wchar_t* locale)
      : text_(text), length_(length), direction_(direction), locale_(locale) {}

  HRESULT STDMETHODCALLTYPE GetTextAtPosition(UINT32 position, const WCHAR** text,
                                              UINT32* length) override {
    *text = position < length_ ? text_ + position : nullptr;
    *length = position < length_ ? length_ - position : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTextBeforePosition(UINT32 position, const WCHAR** text,
                                                  UINT32* length) override {
    *text = position > 0 && position <= length_ ? text_ : nullptr;
    *length = position > 0 && position <= length_ ? position : 0;
    return S_OK;
  }
  DWRITE_READING_DIRECTION STDMETHODCALLTYPE GetParagraphReadingDirection() override {
    return direction_;
  }
  HRESULT STDMETHODCALLTYPE GetLocaleName(UINT32 position, UINT32* length,
                                          const WCHAR** locale) override {
    *length = position < length_ ? length_ - position : 0;
    *locale = locale_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetNumberSubstitution(
      UINT32 position, UINT32* length, IDWriteNumberSubstitution** substitution) override {
    *length = position < length_ ? length_ - position : 0;
    *substitution = nullptr;
    return S_OK;
  }

 private:
  const wchar_t* text_;
  UINT32 length_;
  DWRITE_READING_DIRECTION direction_;
  const wchar_t* locale_;
};

}  // namespace kav
