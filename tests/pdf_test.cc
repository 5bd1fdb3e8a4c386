// The PDF document: the same pages as the PostScript, its text, outline and information, its
// bytes reproducible, and its failures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/fuzz_cases.h"
#include "pdf/page_content.h"
#include "pdf/pdf_document.h"
#include "pdf/pdf_fonts.h"
#include "postscript/prolog.h"
#include "tests/test_support.h"

namespace kav {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::haveProgram;
using testing::runCommand;
using testing::runKav;
using testing::runShell;

/// A grey image of one page.
struct Gray {
  int width = 0, height = 0;
  std::string dots;
  int at(int x, int y) const { return static_cast<unsigned char>(dots[static_cast<size_t>(y) * width + x]); }
};

/// The pages of `document` rendered by Ghostscript at 100 dpi (PostScript on letter paper unless
/// it asks for another).
std::vector<Gray> renderedPages(const std::string& document) {
  runCommand({"sh", "-c", "rm -f page-*.pgm"});
  RunResult run = runCommand({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=letter",
                              "-sDEVICE=pgmraw", "-r100", "-sOutputFile=page-%03d.pgm", document});
  EXPECT_EQ(run.status, 0) << document << ": " << run.error;
  EXPECT_EQ(run.error, "") << document;
  std::vector<Gray> pages;
  for (int page = 1;; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.pgm", page);
    std::string bytes = testing::readFile(name);
    if (bytes.empty()) break;
    // "P5", comments, width and height, the largest value, then the dots.
    Gray gray;
    size_t at = 0;
    std::vector<long> numbers;
    while (numbers.size() < 3 && at < bytes.size()) {
      size_t end = bytes.find('\n', at);
      std::string line = bytes.substr(at, end - at);
      at = end + 1;
      if (line.empty() || line[0] == '#' || line[0] == 'P') continue;
      char* p = line.data();
      while (*p != '\0') {
        char* next = nullptr;
        long value = std::strtol(p, &next, 10);
        if (next == p) break;
        numbers.push_back(value);
        p = next;
      }
    }
    gray.width = static_cast<int>(numbers[0]);
    gray.height = static_cast<int>(numbers[1]);
    gray.dots = bytes.substr(at);
    EXPECT_EQ(gray.dots.size(), static_cast<size_t>(gray.width) * gray.height);
    pages.push_back(gray);
  }
  return pages;
}

/// The dots of `a` that `b` does not have within a dot of it (a glyph that a renderer places a
/// dot apart, or draws a dot wider), and the dark dots of `a`.
void compareDots(const Gray& a, const Gray& b, long& differing, long& dark) {
  differing = dark = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      int v = a.at(x, y);
      if (v < 128) ++dark;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy) {
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          int X = x + dx, Y = y + dy;
          if (X < 0 || Y < 0 || X >= b.width || Y >= b.height) continue;
          near = std::abs(b.at(X, Y) - v) <= 100;
        }
      }
      if (!near) ++differing;
    }
  }
}

/// The lines of the world's scripts (the world-text fixture's).
const char* const kWorldLines[] = {
    "Latin: café naïve Œuvre “quoted” €5 Šž", "Greek: Ελληνικά αβγδ ΑΩ ϑ",
    "Cyrillic: Русский язык Жж Ёё",         "Chinese: 中文汉字 漢語",
    "Japanese: 日本語 ひらがな カタカナ",  "Box: ┌──┬──┐ │║╬═ └──┴──┘ ░▒▓",
    "Math: ℝ ℕ 𝔸 𝕏 ∀x∈ℝ ∑√∞ ≤≠ ∫",         "Arrows: ← → ↔ ⇒ ⇔ ↑",
};

/// Lines of scripts that are shaped and laid out right to left: Arabic joined (its lam-alef
/// too) with a number, Hebrew with its points, Devanagari conjuncts, and a right-to-left word
/// inside a left-to-right line.
const char* const kShapedLines[] = {
    "مرحبا بالعالم 42", "لا إله", "שָׁלוֹם עולם", "हिन्दी क्षत्रिय", "abc 123 שלום def",
};

std::string shapedText() {
  std::string text;
  for (const char* line : kShapedLines) text += std::string(line) + "\n";
  return text;
}

std::string worldText() {
  std::string text;
  for (const char* line : kWorldLines) text += std::string(line) + "\n";
  return text;
}

/// Text of `lines` lines of source-like text, with tabs, parentheses and backslashes.
std::string sourceText(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "\tline " + std::to_string(i) + " (paren) back\\slash " +
            std::string(static_cast<size_t>(i % 70), 'x') + "\n";
  }
  return text;
}

/// Carries out the commands of every sheet of `document`, a PostScript document just made (its
/// settings still those of the run), as the PDF's pages do; returns the sheets, and in `faults`
/// the commands that were unknown or lacked their operands.
int translateSheets(const std::string& bytes, long long& faults) {
  const std::string document = testing::withoutCarriageReturns(bytes);
  pdfFonts.prepare();
  size_t start = document.find("\n%%Page: ");
  if (start == std::string::npos) start = document.find("\nPI PHm\n");
  PageContent page(prologNumbers());
  int sheets = 0;
  while (start != std::string::npos) {
    size_t end = document.find("\nshowpage\n", start);
    if (end == std::string::npos) break;
    end += std::strlen("\nshowpage\n");
    std::string content;
    std::vector<bool> fonts;
    page.translate(std::string_view(document).substr(start, end - start), content, fonts);
    EXPECT_NE(content, "") << "sheet " << sheets + 1;
    start = end;
    ++sheets;
  }
  faults = page.faults();
  return sheets;
}

TEST(PageContent, EveryCommandOfEverySheetIsKnown) {
  // The sheets of documents of many flags, each command carried out as the prolog defines it:
  // none is unknown, none lacks its operands.
  const std::vector<std::string> texts = {sourceText(120), worldText(), shapedText(),
                                          "a\fb\tc (d) \\e \x01\x7f " + std::string(200, 'z') + "\n"};
  for (const char* flags :
       {"", "-i2", "-i4 -BS -HG0.3", "-ia3 -id2 -OL", "-S -HD -HM -BN", "-C -N -i2", "-CW -N -FH",
        "-H- -C", "-HTTitle -HP -FT", "-EU", "-EU -C -N -HT\"Ωμέγα → ℝ\"", "-EW -N", "-EL -S -C"}) {
    SCOPED_TRACE(flags);
    long long faults = 0;
    EXPECT_GE(translateSheets(testing::printToMemory(flags, texts), faults), 1);
    EXPECT_EQ(faults, 0);
  }
  // The fuzzing corpus, in each encoding and font.
  std::vector<std::string> files;
  if (DIR* corpus = opendir(KAV_SOURCE_DIR "/fuzz/corpus/text")) {
    while (dirent* entry = readdir(corpus)) {
      if (entry->d_name[0] != '.') files.push_back(std::string(KAV_SOURCE_DIR "/fuzz/corpus/text/") + entry->d_name);
    }
    closedir(corpus);
  }
  ASSERT_FALSE(files.empty());
  int sheets = 0;
  for (const std::string& file : files) {
    std::string input = testing::readFile(file);
    for (const char* encoding : fuzz::kEncodingFlags) {
      for (const char* font : fuzz::kFontFlags) {
        std::string document = fuzz::documentForCase(
            reinterpret_cast<const uint8_t*>(input.data()), input.size(), nullptr, encoding, font);
        if (document.empty()) continue;
        long long faults = 0;
        sheets += translateSheets(document, faults);
        EXPECT_EQ(faults, 0) << file << " " << encoding << " " << font;
      }
    }
  }
  EXPECT_GE(sheets, static_cast<int>(files.size()) * 12);
}

bool qpdfClean(const std::string& document, std::string& report) {
  RunResult run = runCommand({"qpdf", "--check", document});
  report = run.output + run.error;
  return run.status == 0 && report.find("WARNING") == std::string::npos;
}

TEST(PdfOutput, PagesMatchThePostScriptPageByPage) {
  if (!haveProgram("gs") || !haveProgram("qpdf")) GTEST_SKIP() << "needs gs and qpdf";
  TempDir dir;
  dir.write("a.txt", sourceText(150));
  dir.write("b.txt", "first\fafter a form feed\n\x01 control " + std::string(300, 'w') + "\n");
  dir.write("world.txt", worldText());
  dir.write("shaped.txt", shapedText());
  // Sheets of 400 page images, each more than a megabyte of commands: made in parts.
  dir.write("long.txt", sourceText(25000));
  struct Case {
    std::vector<std::string> flags;
    std::vector<std::string> files;
  };
  const std::vector<std::string> plain = {"a.txt", "b.txt"};
  const Case cases[] = {
      {{"-i1"}, plain},          {{"-i2"}, plain},
      {{"-i4"}, plain},          {{"-ia3", "-id1"}, plain},
      {{"-PA4"}, plain},         {{"-OL"}, plain},
      {{"-C", "-N"}, plain},     {{"-C", "-N", "-FT", "-i2"}, plain},
      {{"-EU"}, {"world.txt"}},  {{"-EU", "-C", "-N", "-FH"}, {"world.txt", "a.txt"}},
      {{"-EU"}, {"shaped.txt"}}, {{"-EU", "-C", "-N", "-FT", "-W12"}, {"shaped.txt"}},
      {{"-HTTitle (of) \\it"}, plain}, {{"-H-"}, plain},
      {{"-BS", "-HG0.5"}, plain}, {{"-S", "-BP", "-HD", "-HM"}, plain},
      {{"-ia20", "-id20", "-C", "-N"}, {"long.txt"}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& flag : c.flags) what += flag + " ";
    SCOPED_TRACE(what);
    std::vector<std::string> ps = c.flags, pdf = c.flags;
    ps.push_back("-Dout.ps");
    pdf.push_back("-Dout.pdf");
    ps.insert(ps.end(), c.files.begin(), c.files.end());
    pdf.insert(pdf.end(), c.files.begin(), c.files.end());
    RunResult psRun = runKav(ps), pdfRun = runKav(pdf);
    EXPECT_EQ(psRun.status, 0) << psRun.error;
    EXPECT_EQ(pdfRun.status, 0) << pdfRun.error;
    EXPECT_EQ(pdfRun.error, psRun.error);
    std::string report;
    EXPECT_TRUE(qpdfClean("out.pdf", report)) << report;
    // A turned sheet is shown upright by its /Rotate; undone, the page is the PostScript's.
    std::string document = dir.read("out.pdf");
    bool turned = document.find("/Rotate 90") != std::string::npos;
    EXPECT_EQ(turned, what.find("-OL") != std::string::npos || what.find("-i2") != std::string::npos);
    if (turned) {
      ASSERT_EQ(runCommand({"qpdf", "--rotate=-90", "out.pdf", "upright.pdf"}).status, 0);
    }
    if (haveProgram("pdftoppm")) {
      RunResult poppler = runCommand({"pdftoppm", "-r", "20", "out.pdf", "poppler"});
      EXPECT_EQ(poppler.status, 0);
      EXPECT_EQ(poppler.error, "");
      runCommand({"sh", "-c", "rm -f poppler*"});
    }
    std::vector<Gray> expected = renderedPages("out.ps");
    std::vector<Gray> pages = renderedPages(turned ? "upright.pdf" : "out.pdf");
    ASSERT_EQ(pages.size(), expected.size());
    ASSERT_FALSE(pages.empty());
    for (size_t i = 0; i < pages.size(); ++i) {
      ASSERT_EQ(pages[i].width, expected[i].width) << "page " << i + 1;
      ASSERT_EQ(pages[i].height, expected[i].height) << "page " << i + 1;
      long differing = 0, dark = 0, missing = 0, darkPdf = 0;
      compareDots(expected[i], pages[i], differing, dark);
      compareDots(pages[i], expected[i], missing, darkPdf);
      EXPECT_GT(dark, 100) << "page " << i + 1;
      // Anti-aliasing and hinting aside, every mark is where the PostScript puts it.
      EXPECT_LE(differing, dark / 200) << "page " << i + 1 << " of " << dark << " dark dots";
      EXPECT_LE(missing, darkPdf / 200) << "page " << i + 1 << " of " << darkPdf << " dark dots";
    }
  }
}

/// The lines of the text of `document` as pdftotext gives it, without the empty ones.
std::vector<std::string> pdfLines(const std::string& document) {
  RunResult run = runCommand({"pdftotext", "-enc", "UTF-8", document, "-"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.error, "");
  std::vector<std::string> lines;
  for (const std::string& line : testing::splitLines(run.output)) {
    std::string text = line;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\f')) text.pop_back();
    while (!text.empty() && text.front() == '\f') text.erase(0, 1);
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

/// Each outline entry: its title and the page (from 1) it leads to, as qpdf reads them.
std::vector<std::pair<std::string, int>> outline(const std::string& document) {
  RunResult run = runCommand({"qpdf", "--json", "--json-key=outlines", document});
  EXPECT_EQ(run.status, 0) << run.error;
  std::vector<std::pair<std::string, int>> entries;
  std::regex entry("\"destpageposfrom1\": (\\d+),[^}]*?\"title\": \"((?:[^\"\\\\]|\\\\.)*)\"");
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), entry);
       it != std::sregex_iterator(); ++it) {
    entries.emplace_back((*it)[2].str(), std::stoi((*it)[1].str()));
  }
  return entries;
}

TEST(PdfOutput, TextAndOutlineComeBack) {
  if (!haveProgram("pdftotext") || !haveProgram("qpdf")) GTEST_SKIP();
  TempDir dir;
  // Three files: two pages, one, and a line that -C continues in three pieces.
  std::string first;
  for (int i = 1; i <= 80; ++i) first += "line " + std::to_string(i) + " (of) the \\first\n";
  dir.write("first.txt", first);
  dir.write("second.txt", "only line\n");
  std::string longLine;
  for (int i = 0; i < 40; ++i) longLine += "word" + std::to_string(i) + " ";
  dir.write("third.txt", longLine + "\nlast\n");
  ASSERT_EQ(runKav({"-C", "-Dout.pdf", "first.txt", "second.txt", "third.txt"}).status, 0);
  std::vector<std::string> lines = pdfLines("out.pdf");
  std::vector<std::string> body;
  for (const std::string& line : lines) {
    if (line.starts_with("File : ") || line.starts_with("Page ")) continue;
    body.push_back(line);
  }
  ASSERT_GE(body.size(), 84u);
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(body[static_cast<size_t>(i)], "line " + std::to_string(i + 1) + " (of) the \\first");
  }
  EXPECT_EQ(body[80], "only line");
  // The continued line comes back as its pieces, in order, which make the line again.
  std::string joined;
  size_t i = 81;
  for (; i < body.size() && body[i] != "last"; ++i) joined += body[i];
  EXPECT_GE(i, 83u) << "the line was continued";
  std::string unbroken = longLine;
  std::erase(unbroken, ' ');
  std::erase(joined, ' ');
  EXPECT_EQ(joined, unbroken);
  ASSERT_LT(i, body.size());
  // One entry for each file, in order, at the page where it begins.
  EXPECT_EQ(outline("out.pdf"),
            (std::vector<std::pair<std::string, int>>{
                {"first.txt", 1}, {"second.txt", 3}, {"third.txt", 4}}));
  // Four images to a sheet: the files begin on the first sheet, but for what follows 4 images.
  ASSERT_EQ(runKav({"-i4", "-Dout.pdf", "first.txt", "second.txt", "first.txt",
                    "third.txt"}).status, 0);
  EXPECT_EQ(outline("out.pdf"),
            (std::vector<std::pair<std::string, int>>{
                {"first.txt", 1}, {"second.txt", 1}, {"first.txt", 1}, {"third.txt", 2}}));
}

TEST(PdfOutput, WorldTextIsTextWithItsFonts) {
  if (!haveProgram("pdftotext") || !haveProgram("pdffonts")) GTEST_SKIP();
  TempDir dir;
  dir.write("world.txt", worldText());
  for (const char* font : {"-FC", "-FH", "-FT"}) {
    SCOPED_TRACE(font);
    RunResult run = runKav({"-EU", font, "-Dout.pdf", "world.txt"});
    ASSERT_EQ(run.status, 0) << run.error;
    std::vector<std::string> lines = pdfLines("out.pdf");
    ASSERT_EQ(lines.size(), 2 + std::size(kWorldLines));
    for (size_t i = 0; i < std::size(kWorldLines); ++i) EXPECT_EQ(lines[i + 2], kWorldLines[i]);
    // The faces beyond the body font are embedded subsets, each with its map to Unicode.
    RunResult fonts = runCommand({"pdffonts", "out.pdf"});
    EXPECT_NE(fonts.output.find("CID TrueType      Identity-H       yes yes yes"),
              std::string::npos)
        << fonts.output;
    EXPECT_NE(fonts.output.find("CID Type 0C       Identity-H       yes yes yes"),
              std::string::npos)
        << fonts.output;
    std::string report;
    EXPECT_TRUE(qpdfClean("out.pdf", report)) << report;
  }
}

// Shaped and right-to-left lines come back as their text, in the order it was written (the
// marks of their directions that pdftotext adds left out); the words of a right-to-left line
// that holds no left-to-right one.
TEST(PdfOutput, ShapedLinesComeBackAsTheirText) {
  if (!haveProgram("pdftotext")) GTEST_SKIP();
  TempDir dir;
  dir.write("shaped.txt", "مرحبا بالعالم\nשלום עולם\nسلام עולם\n");
  RunResult run = runKav({"-EU", "-Dout.pdf", "shaped.txt"});
  ASSERT_EQ(run.status, 0) << run.error;
  std::vector<std::string> lines = pdfLines("out.pdf");
  for (std::string& line : lines) line = testing::withoutDirectionMarks(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"File : shaped.txt", "Page 1", "مرحبا بالعالم",
                                             "שלום עולם", "سلام עולם"}));
  std::string report;
  EXPECT_TRUE(qpdfClean("out.pdf", report)) << report;
  // Runs that show a vowel sign before the consonant it follows come back in their order all
  // the same.
  dir.write("indic.txt", "हिन्दी क्षत्रिय\nবাংলা কিছু\n");
  ASSERT_EQ(runKav({"-EU", "-Dindic.pdf", "indic.txt"}).status, 0);
  EXPECT_EQ(pdfLines("indic.pdf"),
            (std::vector<std::string>{"File : indic.txt", "Page 1", "हिन्दी क्षत्रिय", "বাংলা কিছু"}));
  EXPECT_TRUE(qpdfClean("indic.pdf", report)) << report;
}

TEST(PdfOutput, InformationAndReproducibleBytes) {
  if (!haveProgram("pdfinfo")) GTEST_SKIP();
  TempDir dir;
  dir.write("a.txt", "text\n");
  const std::vector<std::string> epoch = {"SOURCE_DATE_EPOCH=1000000000"};
  ASSERT_EQ(runKav({"-HT\"Report (draft) \\ é\"", "-JD", "-JC3", "-Done.pdf", "a.txt"}, epoch).status,
            0);
  ASSERT_EQ(runKav({"-HT\"Report (draft) \\ é\"", "-JD", "-JC3", "-Dtwo.PDF", "a.txt"}, epoch).status,
            0);
  EXPECT_TRUE(dir.read("one.pdf") == dir.read("two.PDF"));
  std::string document = dir.read("one.pdf");
  EXPECT_TRUE(document.starts_with("%PDF-1.7\n"));
  // 10^9 seconds after 1970 is 2001-09-09 01:46:40 UTC.
  EXPECT_NE(document.find("/CreationDate (D:20010909014640Z)"), std::string::npos);
  EXPECT_NE(document.find("/ViewerPreferences << /Duplex /DuplexFlipLongEdge /NumCopies 3 >>"),
            std::string::npos);
  RunResult info = runCommand({"pdfinfo", "one.pdf"});
  EXPECT_NE(info.output.find("Title:           Report (draft) \\ é\n"), std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("Creator:         KAV 1.4\n"), std::string::npos) << info.output;
  // Without a title, the first file's name, as the file list has it.
  ASSERT_EQ(runKav({"-JT", "-Dthree.pdf", "a.txt"}, epoch).status, 0);
  info = runCommand({"pdfinfo", "three.pdf"});
  EXPECT_NE(info.output.find("Title:           " + testing::prefixOf(dir) + "a.txt\n"),
            std::string::npos)
      << info.output;
  EXPECT_NE(dir.read("three.pdf").find("/ViewerPreferences << /Duplex /DuplexFlipShortEdge >>"),
            std::string::npos);
}

TEST(PdfOutput, OnlyANameEndingInPdfChoosesPdf) {
  struct Case {
    const char* name;
    bool pdf;
  } cases[] = {{"a.pdf", true},  {"A.PDF", true},   {"x.Pdf", true}, {".pdf", true},
               {"a.pdf.ps", false}, {"a.ps", false}, {"pdf", false},  {"a_pdf", false},
               {"a.pd", false},  {"", false}};
  for (const Case& c : cases) EXPECT_EQ(isPdfName(c.name), c.pdf) << c.name;
  // Every other output stays PostScript: a file, and the standard output.
  TempDir dir;
  dir.write("a.txt", "text\n");
  ASSERT_EQ(runKav({"-Dout.pdf.ps", "a.txt"}).status, 0);
  ASSERT_EQ(runKav({"-Dout.ps", "a.txt"}).status, 0);
  EXPECT_TRUE(dir.read("out.pdf.ps").starts_with("%!PS-Adobe-"));
  EXPECT_TRUE(dir.read("out.pdf.ps") == dir.read("out.ps"));
  RunResult bare = runKav({"-D", "a.txt"});
  EXPECT_TRUE(bare.output.starts_with("%!PS-Adobe-"));
  EXPECT_EQ(pdfDate(0), "D:19700101000000Z");
  EXPECT_EQ(pdfTextString("a(\\)\n\xff"), "<FEFF00610028005C0029005E004A00FF>");
}

TEST(PdfOutput, FailuresKeepTheEarlierFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a full file system needs root";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  dir.write("a.txt", sourceText(20000));
  // A full file system, with the earlier document at the name.
  mkdir("mnt", 0755);
  ASSERT_EQ(mount("tmpfs", "mnt", "tmpfs", 0, "size=64k,nr_inodes=8"), 0);
  dir.write("mnt/t.pdf", "earlier");
  runCommand({"dd", "if=/dev/zero", "of=" + dir.path() + "/mnt/filler", "bs=4096"});
  RunResult run = runKav({"-Dmnt/t.pdf", "a.txt"});
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.error.ends_with("Output mnt/t.pdf could not be written: No space left on device\n"))
      << run.error;
  EXPECT_EQ(dir.read("mnt/t.pdf"), "earlier");
  EXPECT_EQ(testing::entriesOf("mnt"), (std::vector<std::string>{"filler", "t.pdf"}));
  umount("mnt");
  // A limit on the size of files.
  dir.write("t.pdf", "earlier");
  run = runShell("ulimit -f 64 && exec \"$KAV\" -Dt.pdf a.txt");
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.error.ends_with("Output t.pdf could not be written: File too large\n"))
      << run.error;
  EXPECT_EQ(dir.read("t.pdf"), "earlier");
}

TEST(PdfOutput, ManyPagesHangFromASmallTreeInTheirOrder) {
  if (!haveProgram("pdftotext") || !haveProgram("qpdf") || !haveProgram("pdfinfo")) GTEST_SKIP();
  TempDir dir;
  // 1,201 pages, one form feed apart: 32 on the root, the rest in nodes of 32, which are more
  // than 32 and so hang from nodes of their own.
  std::string pages;
  for (int i = 1; i <= 1201; ++i) pages += "page " + std::to_string(i) + (i < 1201 ? "\n\f" : "\n");
  dir.write("pages.txt", pages);
  dir.write("after.txt", "after\n");
  ASSERT_EQ(runKav({"-Dtree.pdf", "pages.txt", "after.txt"}).status, 0);
  std::string report;
  EXPECT_TRUE(qpdfClean("tree.pdf", report)) << report;
  RunResult info = runCommand({"pdfinfo", "tree.pdf"});
  EXPECT_NE(info.output.find("Pages:           1202\n"), std::string::npos) << info.output;
  for (int page : {1, 32, 33, 64, 65, 1056, 1057, 1201}) {
    std::string number = std::to_string(page);
    RunResult text = runCommand({"pdftotext", "-f", number, "-l", number, "tree.pdf", "-"});
    EXPECT_NE(text.output.find("\npage " + number + "\n"), std::string::npos)
        << "page " << page << ": " << text.output;
  }
  EXPECT_EQ(outline("tree.pdf"),
            (std::vector<std::pair<std::string, int>>{{"pages.txt", 1}, {"after.txt", 1202}}));
  // The root holds 32 pages and the 2 nodes above the 37 nodes of pages; no node holds more
  // than 32 kids, but the root, which holds 34.
  std::string document = dir.read("tree.pdf");
  std::regex node("/Type /Pages[^>]*?/Kids \\[([^\\]]*)\\]");
  int nodes = 0;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), node);
       it != std::sregex_iterator(); ++it, ++nodes) {
    std::string kids = (*it)[1].str();
    size_t count = 0;
    for (size_t at = kids.find(" R"); at != std::string::npos; at = kids.find(" R", at + 1))
      ++count;
    EXPECT_LE(count, nodes == 0 ? 34u : 32u);
  }
  EXPECT_EQ(nodes, 1 + 2 + 37);
}

TEST(PdfOutput, BadInputGivesAValidDocument) {
  if (!haveProgram("qpdf")) GTEST_SKIP();
  TempDir dir;
  std::string report;
  // A name with parentheses, a newline and bytes that are no UTF-8, in the outline and the
  // title (a backslash is a directory's end in a name; the title above holds one).
  const std::string odd = "odd (name) \n\xff\xfe.txt";
  dir.write(odd, "text\n");
  RunResult run = runKav({"-Dodd.pdf", odd});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(qpdfClean("odd.pdf", report)) << report;
  // The newline in caret notation, as the header shows it; each other byte as Windows-1252.
  EXPECT_EQ(outline("odd.pdf"),
            (std::vector<std::pair<std::string, int>>{{"odd (name) ^J\u00ff\u00fe.txt", 1}}));
  EXPECT_NE(dir.read("odd.pdf").find(pdfTextString(testing::prefixOf(dir) + odd)),
            std::string::npos);
  // 490 files, each an entry of the outline; 10,000 are more than a list holds.
  mkdir("many", 0755);
  for (int i = 0; i < 10000; ++i) {
    std::FILE* f = std::fopen(("many/" + std::to_string(i) + ".txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("x\n", f);
    std::fclose(f);
  }
  run = runKav({"-Dmany.pdf", "many/*.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.error.ends_with("Too many files qualified.\n")) << run.error;
  EXPECT_FALSE(dir.exists("many.pdf"));
  run = runShell("exec \"$KAV\" -i4 -Dmany.pdf 'many/1??.txt' 'many/2??.txt' 'many/3??.txt' "
                 "'many/4??.txt' 'many/??.txt' 2>/dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(qpdfClean("many.pdf", report)) << report.substr(0, 500);
  std::vector<std::pair<std::string, int>> entries = outline("many.pdf");
  ASSERT_EQ(entries.size(), 490u);
  // Four files to a sheet, one page image each: file i on sheet i / 4 + 1.
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].second, static_cast<int>(i / 4 + 1)) << entries[i].first;
  }
  // No file that can be opened: a blank page, as no reader takes a PDF without one.
  symlink("/nonexistent", "dangling.txt");
  run = runKav({"-Dblank.pdf", "dangling.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(qpdfClean("blank.pdf", report)) << report;
  if (haveProgram("pdfinfo")) {
    RunResult info = runCommand({"pdfinfo", "blank.pdf"});
    EXPECT_EQ(info.error, "");
    EXPECT_NE(info.output.find("Pages:           1\n"), std::string::npos) << info.output;
  }
  // One line of 100 MB.
  {
    std::FILE* f = std::fopen("line.txt", "w");
    ASSERT_NE(f, nullptr);
    std::string block(1 << 20, 'y');
    for (int i = 0; i < 100; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  run = runKav({"-Dline.pdf", "line.txt"});
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_TRUE(qpdfClean("line.pdf", report)) << report;
  unlink("line.txt");
  unlink("line.pdf");
}

}  // namespace
}  // namespace kav
