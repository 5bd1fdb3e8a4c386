// The document comments and prolog: all 32 definitions for the defaults, and the whole-point
// and font size values for other settings.

#include "postscript/prolog.h"

#include <gtest/gtest.h>

#include "app/job.h"
#include "settings/flags.h"
#include "settings/print_settings.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::printToMemory;
using testing::splitLines;

/// The value of the definition "/NAME value def" in `document`, or "<missing>".
std::string definition(const std::string& document, const std::string& name) {
  // Scans from the top and returns the first match, so a name defined twice would yield its
  // earlier value.
  for (const std::string& line : splitLines(document)) {
    // The blank after the name keeps a short name from matching a longer one: "/PH " does not
    // match "/PHB 30 def" or "/PHPA 689 def".
    std::string start = "/" + name + " ";
    if (line.rfind(start, 0) == 0 && line.size() > start.size() + 4) {
      // The 4 characters dropped at the end are " def". "/LM 36 def" has 10 characters, of which
      // "/LM " takes 4, so 10 - 4 - 4 = 2 are kept: "36". The size check above ensures at least
      // one character of value.
      return line.substr(start.size(), line.size() - start.size() - 4);
    }
  }
  return "<missing>";
}

// Pins the whole text for no flags and no files. The numbers hang together in points on a 612 x
// 792 sheet with half-inch margins: PW is RM - LM = 576 - 36 = 540 and PH is TM - BM = 756 - 36 =
// 720. PHB is three header lines, 3 x 10.3315 = 30.99, cut to 30, and PHPA is what remains, 720 -
// 30.99 = 689.01, cut to 689.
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

// Expected lengths are cut to whole points, not rounded: A4 is 841.89 points high, so TM is
// 805.89, written 805. With several page images the inner margin is taken off before dividing: -I4
// gives PW (540 - 18) / 2 = 261 and PH (720 - 18) / 2 = 351.
TEST(WriteProlog, ValuesForOtherSettings) {
  struct Case {
    const char* flags;
    // The body of /PI, which sets up a sheet. The turned form rotates by 90 degrees and then
    // shifts by the sheet's width (612, or 595 for A4), which puts the origin at the lower right
    // corner with x running up the sheet. -I2 turns the sheet without -OL; -I4 does not.
    const char* pi;
    // In points, as the text of the definition. In the -OL case with five margins, LM is 2 x 72 =
    // 144 from -MB2, TM is 612 - 3 x 72 = 396 from -ML3, RM is 792 - 72 = 720 from -MT1 and BM is
    // 4 x 72 = 288 from -MR4.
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
      // Other paper: A4 is 210 x 297 mm, 8.26772 x 11.6929 inches; Legal 8.5 x 14 inches.
      {"-PA4", "{ H }", "36", "805", "559", "36", "18", "523", "769", "33", "736", "11.0473"},
      {"-PA4 -OL", "{ H 90 rotate H 0 595 neg translate H }", "36", "559", "805", "36", "18", "769",
       "523", "<any>", "<any>", "<any>"},
      {"-PLEGAL -I4", "{ H }", "36", "972", "576", "36", "18", "261", "459", "<any>", "<any>",
       "6.58631"},
      {"-PLEGAL -I2", "{ H 90 rotate H 0 612 neg translate H }", "36", "576", "972", "36", "18",
       "459", "540", "<any>", "<any>", "<any>"},
      {"-P4x4 -M0 -MI0", "{ H }", "0", "288", "288", "0", "0", "288", "288", "<any>", "<any>",
       "<any>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("flags '") + c.flags + "'");
    std::string document = printToMemory(c.flags, {});
    // The size is checked twice, since header and body share one font size in these cases.
    std::pair<const char*, const char*> values[] = {
        {"PI", c.pi},   {"LM", c.lm},     {"TM", c.tm},       {"RM", c.rm},
        {"BM", c.bm},   {"IM", c.im},     {"PW", c.pw},       {"PH", c.ph},
        {"PHB", c.phb}, {"PHPA", c.phpa}, {"PtSize", c.size}, {"HeaderPtSize", c.size}};
    for (auto [name, value] : values) {
      // "<any>" leaves a value unchecked in that case. The others are compared as text, so the
      // number of digits written counts too.
      if (std::string(value) != "<any>") {
        EXPECT_EQ(definition(document, name), value) << name;
      }
    }
  }
}

/// The lines of `document` from its first line up to and without the line `end`.
std::string linesBefore(const std::string& document, const std::string& end) {
  // Finds `end` anywhere, not just at the start of a line, so a prefix such as "/SPP" is enough.
  // When it is absent the whole document comes back, and an exact comparison then fails with the
  // full text on show.
  size_t at = document.find(end);
  return at == std::string::npos ? document : document.substr(0, at);
}

TEST(WriteProlog, WithoutPaperAndStructureTheDocumentIsTheHistoricalOne) {
  std::string plain = printToMemory("", {"a\n\fb\n"});
  // The later -S- cancels -S completely: the output must equal that of a run with neither flag.
  EXPECT_EQ(printToMemory("-S -S-", {"a\n\fb\n"}), plain);
  // This prefix also covers "%%Pages:" and "%%PageOrientation:".
  EXPECT_EQ(plain.find("%%Page"), std::string::npos);
  EXPECT_EQ(plain.find("setpagedevice"), std::string::npos);
}

TEST(WriteProlog, PaperGivenAsksTheDeviceForIt) {
  struct Case {
    const char* flags;
    // The /PageSize array, width before height as given, so 11x8.5 stays [792 612]. Unlike the
    // prolog's lengths, these are rounded to the nearest point: 200 mm is 566.93 points, asked for
    // as 567.
    const char* request;
  } cases[] = {
      {"-PA4", "[595 842]"},         {"-PLETTER", "[612 792]"},    {"-PLegal", "[612 1008]"},
      {"-PTabloid", "[792 1224]"},   {"-PExecutive", "[522 756]"}, {"-PA3", "[842 1191]"},
      {"-PA5", "[420 595]"},         {"-PB4", "[709 1001]"},       {"-PB5", "[499 709]"},
      {"-P8.27x11.69", "[595 842]"}, {"-P100x200mm", "[283 567]"}, {"-P11x8.5", "[792 612]"},
  };
  std::string plain = printToMemory("", {"x\n"});
  // The prolog alone: from its first definition up to the first sheet's set-up, without the
  // comments in front.
  std::string prolog =
      plain.substr(plain.find("/SPP"), plain.find("PI PHm\n") - plain.find("/SPP"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The request must not break the job on a device that cannot meet it. "where" skips it if
    // setpagedevice is unknown, "stopped" catches an error it raises, and "cleartomark" clears
    // whatever is left on the stack down to the "[" mark.
    std::string document = printToMemory(c.flags, {"x\n"});
    // The historical comments, the prolog, the request, then the first sheet.
    std::string request = std::string("/setpagedevice where { pop [ { 1 dict dup /PageSize ") +
                          c.request + " put setpagedevice } stopped cleartomark } if\n";
    EXPECT_EQ(document.substr(0, plain.find("/SPP")), plain.substr(0, plain.find("/SPP")));
    size_t requestAt = document.find(request);
    // Must end the test on failure, because the position is used as an offset next.
    ASSERT_NE(requestAt, std::string::npos);
    // 7 is the length of "PI PHm\n": the first sheet has to follow the request directly.
    EXPECT_EQ(document.substr(requestAt + request.size(), 7), "PI PHm\n");
    // Only Letter has the default sheet's size, so only there can the prolog be compared with the
    // plain one; other papers change its numbers.
    if (std::string(c.flags) == "-PLETTER") {
      EXPECT_EQ(document.substr(plain.find("/SPP"), prolog.size()), prolog);
    }
  }
}

// -I2 turns the page images, hence Landscape, but the bounding box and media stay those of the
// upright sheet, 595 x 842.
TEST(WriteProlog, StructuredDocumentComments) {
  std::string document = printToMemory("-S -PA4 -I2", {"a\n"});
  std::string header = linesBefore(document, "/SPP");
  EXPECT_EQ(header,
            "%!PS-Adobe-3.0\n"
            "%%Creator: KAV Print to PostScript Utility\n"
            "%%Title: C:\\DOCS\\F1.TXT\n"
            "%%Pages: (atend)\n"
            "%%BoundingBox: 0 0 595 842\n"
            "%%DocumentMedia: A4 595 842 0 () ()\n"
            "%%Orientation: Landscape\n"
            "%%EndComments\n"
            "%%BeginProlog\n");
  // Starts at the prolog's last definition, to show what stands between it and the first sheet:
  // the paper request belongs in the set-up section, ahead of the first page.
  std::string afterProlog = document.substr(document.find("/putright"));
  EXPECT_EQ(linesBefore(afterProlog, "/SheetSave"),
            "/putright { dup stringwidth pop neg 0 rmoveto show } def\n"
            "%%EndProlog\n"
            "%%BeginSetup\n"
            "/setpagedevice where { pop [ { 1 dict dup /PageSize [595 842] put setpagedevice } "
            "stopped cleartomark } if\n"
            "%%EndSetup\n"
            "%%Page: 1 1\n"
            "%%PageOrientation: Landscape\n");
  // The header put off its page count with "(atend)", so the trailer has to supply it.
  const std::string tail =
      "currentpoint GR moveto\npop\nSheetSave restore\nshowpage\n%%Trailer\n%%Pages: 1\n"
      "%%EOF\n";
  // Guards the subtraction below, which would wrap around for a document shorter than the tail.
  ASSERT_GE(document.size(), tail.size());
  EXPECT_EQ(document.substr(document.size() - tail.size()), tail);

  // Letter by default, portrait, no page size request in the set-up.
  std::string letter = printToMemory("-S", {"a\n"});
  EXPECT_NE(letter.find("%%BoundingBox: 0 0 612 792\n%%DocumentMedia: Letter 612 792 0 () ()\n"
                        "%%Orientation: Portrait\n%%EndComments\n"),
            std::string::npos);
  // The set-up section is written even when it is empty. Naming Letter in the comments is not a
  // request for it; only a -P flag makes one.
  EXPECT_NE(letter.find("%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n/SheetSave save "
                        "def\nPI PHm\n"),
            std::string::npos);
  EXPECT_NE(printToMemory("-S -P5x7", {"a\n"}).find("%%DocumentMedia: Custom 360 504 0 () ()\n"),
            std::string::npos);
}

TEST(WriteProlog, StructuredTitleKeepsTheCommentOneLine) {
  auto times = [](const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
  };
  // A name of 360 characters is written in 852: "(C:\\DOCS\\", then "a\012\(" for each "a",
  // line feed and "(", then ")". Lines hold 255 characters, "%%Title: " and "%%+ " included;
  // each ends before the escape that would not fit whole.
  const std::string each = "a\\012\\(";
  // The long title traced: "%%Title: " and the opening take 9 + 11 = 20 characters, 33 groups of 7
  // make 251 and an "a" 252; the 4 of "\012" would reach 256, so the line ends. The next holds 4 +
  // 6 + 35 x 7 = 255, exactly full. The third stops at 254, as "\(" needs 2.
  struct Case {
    std::string name;
    // A plain name is written bare, with single backslashes. A line break or parenthesis in it
    // switches to a PostScript string, where backslashes are doubled; a raw line feed would end
    // the comment and leave the rest of the name as a line of its own.
    std::string title;
  } cases[] = {
      {"plain name.txt", "%%Title: C:\\DOCS\\plain name.txt\n"},
      {"two\nlines", "%%Title: (C:\\\\DOCS\\\\two\\012lines)\n"},
      {"cr\r(x)", "%%Title: (C:\\\\DOCS\\\\cr\\015\\(x\\))\n"},
      {times("a\n(", 120), "%%Title: (C:\\\\DOCS\\\\" + times(each, 33) + "a\n%%+ \\012\\(" +
                               times(each, 35) + "\n%%+ " + times(each, 35) + "a\\012\n%%+ \\(" +
                               times(each, 15) + ")\n"},
  };
  for (const Case& c : cases) {
    testing::MemoryDocument document;
    testing::CapturedConsole console;
    // Builds the document by hand, because the cases need file names of their own. The flags are
    // applied first, then the settings finished, and only then is the document written.
    ASSERT_TRUE(applyFlagString("-S"));
    ASSERT_TRUE(finishSettings());
    fileList.entries.push_back({"C:\\DOCS\\", c.name, "/nonexistent"});
    writeDocument(document.writer());
    std::string text = document.text();
    EXPECT_NE(text.find(c.title), std::string::npos) << text.substr(0, 200);
  }
}

// A file that cannot be read leaves no sheet: the comparison runs to the end of the document, so a
// stray "%%Page:" or showpage would fail it, and the trailer counts 0.
TEST(WriteProlog, StructuredDocumentWithoutPageImagesHasNoPage) {
  std::string document = printToMemory("-S", {testing::kMissingFile});
  EXPECT_EQ(document.substr(document.find("%%EndProlog")),
            "%%EndProlog\n%%BeginSetup\n%%EndSetup\n%%Trailer\n%%Pages: 0\n%%EOF\n");
}

// One -F flag sets both the body and the header font. The sizes appear by name in these lines, so
// the check does not depend on the computed values.
TEST(WriteProlog, FontNamesBothFonts) {
  std::string document = printToMemory("-FT", {});
  EXPECT_NE(document.find("/SetF { /Times-Roman findfont PtSize scalefont setfont } def\n"),
            std::string::npos);
  EXPECT_NE(document.find("/SetHF { /Times-Roman findfont HeaderPtSize scalefont setfont } def\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kav
