// Documents written from the fuzzing corpus, with each text encoding in each font, keep the
// document invariants (also where the reads of the input fail part-way), and Ghostscript renders
// each of them under the operand-stack limit of common printers.

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "fuzz/fuzz_cases.h"
#include "tests/test_support.h"

namespace kav {
namespace {

std::vector<std::string> corpusFiles(const std::string& directory) {
  std::vector<std::string> paths;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') paths.push_back(directory + "/" + entry->d_name);
    }
    closedir(dir);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The operand stack of common printers.
const char* const kStackLimit = "<< /MaxOpStack 500 >> setuserparams";

TEST(FuzzCorpus, DocumentsKeepTheirInvariantsAndRender) {
  std::vector<std::string> files = corpusFiles(std::string(KAV_SOURCE_DIR) + "/fuzz/corpus/text");
  ASSERT_FALSE(files.empty());
  bool render = testing::haveProgram("gs");
  testing::TempDir dir;
  for (const std::string& file : files) {
    std::string input = contents(file);
    for (const char* encoding : fuzz::kEncodingFlags) {
      // The fonts in turn, as the fuzz target runs them; their documents render side by side.
      std::vector<std::pair<std::string, std::unique_ptr<testing::Process>>> renders;
      for (const char* font : fuzz::kFontFlags) {
        std::string flags = std::string(encoding) + " " + font;
        std::string problems;
        std::string document = fuzz::documentForCase(reinterpret_cast<const uint8_t*>(input.data()),
                                                     input.size(), &problems, encoding, font);
        EXPECT_EQ(problems, "") << file << " " << flags;
        EXPECT_EQ(fuzz::documentProblems(document), "") << file << " " << flags;
        if (!render || document.empty()) continue;
        std::string name = std::string("case") + font + ".ps";
        dir.write(name, document);
        renders.emplace_back(flags, testing::startRendering(name, kStackLimit));
      }
      for (auto& [flags, process] : renders) {
        testing::RunResult run = process->wait();
        EXPECT_EQ(run.status, 0) << file << " " << flags << ": " << run.output.substr(0, 300);
      }
    }
  }
}

TEST(FuzzCorpus, FlagCasesKeepSettingsInBounds) {
  for (const std::string& file : corpusFiles(std::string(KAV_SOURCE_DIR) + "/fuzz/corpus/flags")) {
    std::string input = contents(file);
    EXPECT_EQ(fuzz::flagCaseProblems(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
              "")
        << file;
  }
}

TEST(DocumentProblems, CatchesBrokenDocuments) {
  // The fonts of the prolog that the lines of decoded text below name.
  std::string fonts;
  for (const char* font : {"X1", "X2", "X3", "X12"}) {
    fonts += std::string("/") + font + " [ /KAVPage" + (font + 1) +
             " findfont dup PtSize scalefont exch HeaderPtSize scalefont ] def\r\n";
  }
  struct Case {
    std::string document;
    std::string problem;
  } cases[] = {
      {"GS\r\n(a) putl\r\nGR\r\npop\r\nshowpage\r\n", ""},
      {"GS\r\nGR\r\nshowpage\r\n", "a showpage without pop before it"},
      {"GS\r\npop\r\nshowpage\r\n", "a showpage inside a page image"},
      {"(a(b) putl\r\n", "an unescaped parenthesis in a string"},
      {"(ab putl\r\n", "an unclosed string"},
      {"(a\\) putl\r\n", "an unclosed string"},
      {"(a) show\r\n", "a string followed by ' show'"},
      {"CM (a) (12) 5 putn\r\nCM (b) 5 NW putt\r\n(c) 6 NW putt\r\nCM (d) putl\r\n", ""},
      {"(a) (1x) 5 putn\r\n", "a string followed by ' (1x) 5 putn'"},
      {"(a) 5 putt\r\n", "a string followed by ' 5 putt'"},
      {"CM (a(b) putl\r\n", "an unescaped parenthesis in a string"},
      // Decoded text: arrays of strings in the fonts of the prolog go with the procedures that
      // show them.
      {fonts + "CM [(a)/X1(!)] (12) 5 putgn\r\nCM [/X2<0123>] 5 NW putgt\r\n"
       "[[/X1(a)(b)][(c)]] putgl\r\nCM [(x)/X12(y)/X3<00410042>] putgl\r\n",
       ""},
      {fonts + "[(a)/X1(b)] putl\r\n", "an array followed by ' putl'"},
      {"(a) putgl\r\n", "a string followed by ' putgl'"},
      {fonts + "[(a)/X1(b)] (1) 5 putn\r\n", "an array followed by ' (1) 5 putn'"},
      {"(a) 5 NW putgt\r\n", "a string followed by ' 5 NW putgt'"},
      {"CM (a) puthl\r\n", "a string followed by ' puthl'"},
      {fonts + "CM [(a)/X1(b) putgl\r\n", "junk in a line's operand: [(a)/X1(b) putgl"},
      {fonts + "[(a)/X1 (b)] putgl\r\n", "a font without its codes: [(a)/X1 (b)] putgl"},
      {fonts + "[/X1<012>] putgl\r\n", "a string of codes of bad length"},
      {fonts + "[/X1<0123] putgl\r\n", "a code that is not hexadecimal"},
      {fonts + "[/X1<0123>(a)] putgl\r\n", ""},
      {"x\n", "a line feed without CR"},
      {"GS\r\n", "page images left open at the end"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fuzz::documentProblems(c.document), c.problem) << c.document;

  // Structured documents: lines of at most 255 characters, folded lines taken whole again, and
  // no line that a tool would take for a comment.
  const std::string structured = "%!PS-Adobe-3.0\r\n%%Title: (a\\nb)\r\n%%+ c\r\n";
  const std::string a253(253, 'a');
  struct StructuredCase {
    std::string document;
    std::string problem;
  } structuredCases[] = {
      {structured + fonts + "(" + a253 + "\\\r\nb) putl\r\n[/X1(a)\r\n(b)] putgl\r\n", ""},
      {structured + "(" + a253 + "a)\r\n", "a line of 256"},
      {structured + "(" + a253 + "\\\r\nb( putl\r\n", "an unescaped parenthesis in a string"},
      {structured + "(a\\\r\n%%EOF) putl\r\n", "a line taken for a comment: %%EOF) putl"},
      {"%!PS-Adobe-\r\n%%Page: 1 2\r\n", "a line taken for a comment: %%Page: 1 2"},
      {"%!PS-Adobe-\r\n%%+ a\r\n", "a line taken for a comment: %%+ a"},
  };
  for (const StructuredCase& c : structuredCases) {
    EXPECT_EQ(fuzz::documentProblems(c.document), c.problem) << c.document;
  }
}

}  // namespace
}  // namespace kav
