/*
 * Turns table-driven flag tests into text comparisons. checkFlagCases resets the shared global
 * settings, installs a case's environment and applies its flags; unmetExpectations then splits
 * each "field=value" and compares the value with what settingsField reads back from printSettings.
 * Because the settings and the saved environment are globals, the cases run one after another,
 * each overwriting what the last one left.
 */
#include "tests/settings_fields.h"

#include <gtest/gtest.h>

#include "settings/flags.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"
#include "tests/test_support.h"

namespace kav::testing {
namespace {

// std::to_string would write 0.5 as "0.500000", so doubles take another route than ints.
std::string number(double value) {
  return formatGeneral(value);
}

std::string number(int value) {
  return std::to_string(value);
}

std::string number(bool value) {
  return value ? "1" : "0";
}

}  // namespace

std::string settingsField(const std::string& field) {
  const PrintSettings& s = printSettings;
  if (field == "outputName") return s.outputName;
  if (field == "outputStream") {
    return s.toStandardOutput ? "stdout" : "none";
  }
  if (field == "fontName") return s.fontName;
  if (field == "tabInterval") return number(s.tabInterval);
  if (field == "showSummary") return number(s.showSummary);
  if (field == "headerEnabled") return number(s.headerEnabled);
  // The brackets keep a title that is set but empty, "[]", apart from no title at all, "none".
  if (field == "headerTitle") return s.headerTitle ? "[" + *s.headerTitle + "]" : "none";
  if (field == "headerShowFileName") return number(s.headerShowFileName);
  if (field == "headerShowPath") return number(s.headerShowPath);
  if (field == "headerShowPageNumber") return number(s.headerShowPageNumber);
  if (field == "headerBorder") return number(s.headerBorder);
  if (field == "headerGray") return number(s.headerGray);
  if (field == "headerTextGray") return number(s.headerTextGray);
  if (field == "topMargin") return number(s.topMargin);
  if (field == "bottomMargin") return number(s.bottomMargin);
  if (field == "leftMargin") return number(s.leftMargin);
  if (field == "rightMargin") return number(s.rightMargin);
  if (field == "imageMargin") return number(s.imageMargin);
  if (field == "lineWidth") return number(s.lineWidth);
  if (field == "widthGiven") return number(s.widthGiven);
  if (field == "pageLength") return number(s.pageLength);
  if (field == "lengthGiven") return number(s.lengthGiven);
  // Built as a one-character string, since number() would promote a char to int and give its code:
  // "65" for 'A'.
  if (field == "orientation") return std::string(1, s.orientation);
  if (field == "imagesPerSheet") return number(s.imagesPerSheet);
  if (field == "imagesAcross") return number(s.imagesAcross);
  if (field == "imagesDown") return number(s.imagesDown);
  if (field == "borderMode") return std::string(1, s.borderMode);
  if (field == "titlePending") return number(s.titlePending);
  if (field == "textEncoding") return std::string(1, s.textEncoding);
  if (field == "paperWidth") return number(s.paperWidth);
  if (field == "paperHeight") return number(s.paperHeight);
  if (field == "paperGiven") return number(s.paperGiven);
  if (field == "paperName") return s.paperName;
  if (field == "structured") return number(s.structured);
  if (field == "continueLines") return number(s.continueLines);
  if (field == "wordWrap") return number(s.wordWrap);
  if (field == "lineNumbers") return number(s.lineNumbers);
  // An unknown name comes back as text that shows up in the mismatch: "x=1" yields " x is <no
  // field x>, not 1;".
  return "<no field " + field + ">";
}

std::string unmetExpectations(const std::vector<std::string>& expected) {
  std::string unmet;
  for (const std::string& expectation : expected) {
    // Splits at the first '=', so a value may hold others: "headerTitle=[a=b]" wants "[a=b]".
    // Without any '=', npos + 1 wraps to 0 and the whole string serves as both field and value.
    size_t equals = expectation.find('=');
    std::string field = expectation.substr(0, equals);
    std::string wanted = expectation.substr(equals + 1);
    std::string found = settingsField(field);
    // The comparison is of text, not of numbers: "1.0" does not match a field that reads "1".
    if (found != wanted) unmet += " " + field + " is " + found + ", not " + wanted + ";";
  }
  return unmet;
}

void checkFlagCases(const std::vector<FlagCase>& cases) {
  for (const FlagCase& c : cases) {
    SCOPED_TRACE("flags '" + c.flags + "'");
    setDefaults();
    savedEnvironment = c.environment;
    CapturedConsole console;
    // EXPECT rather than ASSERT lets the remaining checks and cases run after a failure, and
    // ensures that the clearing after the loop is reached.
    EXPECT_EQ(applyFlagString(c.flags), c.succeeds);
    EXPECT_EQ(console.error, c.messages);
    EXPECT_EQ(unmetExpectations(c.expected), "");
  }
  // Keeps the last case's environment from reaching later tests in the same process.
  savedEnvironment.clear();
}

}  // namespace kav::testing
