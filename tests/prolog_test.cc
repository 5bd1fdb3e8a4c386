// The document comments and prolog: all 32 definitions for the defaults, and the whole-point
// and font size values for other settings.

#include "postscript/prolog.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using testing::splitLines;

/// The value of the definition "/NAME value def" in `document`, or "<missing>".
std::string definition(const std::string& document, const std::string& name) {
  for (const std::string& line : splitLines(document)) {
    std::string start = "/" + name + " ";
    if (line.rfind(start, 0) == 0 && line.size() > start.size() + 4) {
      return line.substr(start.size(), line.size() - start.size() - 4);
    }
  }
  return "<missing>";
}

TEST(WriteProlog, DefaultDocumentBeginsExactly) {
  std::string document = printToMemory("", {});
  const char* expected =
      "%!PS-Adobe-\n"
      "%%Creator: KAV Print to PostScript Utility\n"
      "%%EndComments\n"
      "/SPP { currentpoint /Cppt exch def } def\n"
      "/H { 0 0 moveto } def\n"
      "/PI { H } def\n"
      "/LM 36 def\n"
      "/TM 756 def\n"
      "/RM 576 def\n"
      "/BM 36 def\n"
      "/IM 18 def\n"
      "/PHm { LM TM moveto SPP } def\n"
      "/PW 540 def\n"
      "/PH 720 def\n"
      "/PHB 30 def\n"
      "/PHPA 689 def\n"
      "/HB { newpath PLM PTM moveto PW 0 rlineto 0 PHB neg rlineto PW neg 0 rlineto closepath "
      "stroke } def\n"
      "/HF { newpath PLM PTM moveto PW 0 rlineto 0 PHB neg rlineto PW neg 0 rlineto closepath "
      "fill } def\n"
      "/PageRight { Cppt moveto PW IM add 0 rmoveto SPP } def\n"
      "/PageDown { Cppt moveto 0 PH IM add neg rmoveto SPP } def\n"
      "/PageTop { Cppt moveto currentpoint pop TM moveto SPP } def\n"
      "/HeaderPtSize 10.3315 def\n"
      "/PtSize 10.3315 def\n"
      "/HLnDn { 0 HeaderPtSize neg rmoveto } def\n"
      "/HLineUp { 0 HeaderPtSize rmoveto } def\n"
      "/LnDn { 0 PtSize neg rmoveto } def\n"
      "/SetF { /Courier findfont PtSize scalefont setfont } def\n"
      "/SetHF { /Courier findfont HeaderPtSize scalefont setfont } def\n"
      "/GS { gsave } def\n"
      "/GR { grestore } def\n"
      "/puthl { currentpoint 3 -1 roll show moveto HLnDn } def\n"
      "/putl { currentpoint 3 -1 roll show moveto LnDn } def\n"
      "/tox { currentpoint exch pop moveto } def\n"
      "/putcntr { dup stringwidth pop 2 div neg 0 rmoveto show } def\n"
      "/putright { dup stringwidth pop neg 0 rmoveto show } def\n"
      // With no file at all the first sheet's set-up ends the document.
      "PI PHm\n"
      "0.3 setlinewidth\n"
      "0 setgray\n";
  EXPECT_EQ(document, expected);
}

TEST(WriteProlog, ValuesForOtherSettings) {
  struct Case {
    const char* flags;
    const char* pi;
    const char *lm, *tm, *rm, *bm, *im, *pw, *ph, *phb, *phpa, *size;
  } cases[] = {
      {"-OL", "{ H 90 rotate H 0 612 neg translate H }", "36", "576", "756", "36", "18", "720",
       "540", "23", "516", "7.7486"},
      {"-I2", "{ H 90 rotate H 0 612 neg translate H }", "36", "576", "756", "36", "18", "351",
       "540", "23", "516", "7.7486"},
      {"-I4", "{ H }", "36", "756", "576", "36", "18", "261", "351", "15", "335", "5.03659"},
      {"-M0", "{ H }", "0", "792", "612", "0", "18", "612", "792", "<any>", "<any>", "<any>"},
      {"-H-", "{ H }", "36", "756", "576", "36", "18", "540", "720", "0", "720", "10.8011"},
      {"-I9", "{ H }", "36", "756", "576", "36", "18", "<any>", "227", "<any>", "<any>", "<any>"},
      {"-I6", "<any>", "36", "576", "756", "36", "18", "227", "<any>", "<any>", "<any>", "3.74516"},
      // Margins belong to the sheet's edges: in landscape the page's left margin is the bottom.
      {"-OL -MT1 -MB2 -ML3 -MR4 -MI0.5", "<any>", "144", "396", "720", "288", "36", "<any>",
       "<any>", "<any>", "<any>", "<any>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flags '") + c.flags + "'");
    std::string document = printToMemory(c.flags, {});
    std::pair<const char*, const char*> values[] = {
        {"PI", c.pi},   {"LM", c.lm},     {"TM", c.tm},       {"RM", c.rm},
        {"BM", c.bm},   {"IM", c.im},     {"PW", c.pw},       {"PH", c.ph},
        {"PHB", c.phb}, {"PHPA", c.phpa}, {"PtSize", c.size}, {"HeaderPtSize", c.size}};
    for (auto [name, value] : values) {
      if (std::string(value) != "<any>") {
        EXPECT_EQ(definition(document, name), value) << name;
      }
    }
  }
}

TEST(WriteProlog, FontNamesBothFonts) {
  std::string document = printToMemory("-FT", {});
  EXPECT_NE(document.find("/SetF { /Times-Roman findfont PtSize scalefont setfont } def\n"),
            std::string::npos);
  EXPECT_NE(document.find("/SetHF { /Times-Roman findfont HeaderPtSize scalefont setfont } def\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kav
