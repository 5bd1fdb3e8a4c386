/*
 * Formats doubles through snprintf's "%g"; the string overload copies out of the array overload's
 * 32-byte buffer.
 */
#include "settings/number_text.h"

#include <cstdio>

namespace kav {

void formatGeneral(double value, char (&text)[32]) {
  std::snprintf(text, sizeof text, "%g", value);
}

std::string formatGeneral(double value) {
  char text[32];
  formatGeneral(value, text);
  return text;
}

}  // namespace kav
