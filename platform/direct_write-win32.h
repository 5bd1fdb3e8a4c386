// What the DirectWrite variants share: a held reference to a COM object, and a text that the
// analysis calls read (Windows only).
#pragma once

#include <windows.h>
// After windows.h, whose types it uses.
#include <dwrite.h>

#include <utility>

namespace kav {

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
