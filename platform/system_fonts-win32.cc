// The system's faces on Windows. DirectWrite's system font fallback (IDWriteFontFallback's
// MapCharacters, with the user's locale) will choose the face for a character here, and the
// font files' own tables will tell its outlines; until it does, no character has a fallback
// face and each prints as the body font has it.

#include "platform/system_fonts.h"

namespace kav {

struct SystemFonts::State {
  bool started = false;
};

std::string localeLanguage() {
  // DirectWrite's fallback takes the user's own locale.
  return {};
}

SystemFonts::SystemFonts(std::string) : state_(std::make_unique<State>()) {}

SystemFonts::~SystemFonts() = default;

bool SystemFonts::started() const { return state_->started; }

void SystemFonts::setUsable(std::function<bool(const SystemFace&)>) {}

const SystemFace* SystemFonts::faceFor(char32_t, FaceStyle) { return nullptr; }

std::vector<const SystemFace*> SystemFonts::facesFor(std::span<const char32_t> characters,
                                                     FaceStyle) {
  return std::vector<const SystemFace*>(characters.size(), nullptr);
}

}  // namespace kav
