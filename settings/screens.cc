/*
 * Builds the texts that KAV shows about itself: the banner, the paged usage screen, the longer
 * help and the summary of the chosen options. The usage and the help share one table of lines; the
 * help swaps two of them and adds the extension lines, more examples and a note on defaults files.
 * The summary reads printSettings as it stands, so it belongs after the flags have been applied.
 */
#include "settings/screens.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ascii.h"
#include "platform/terminal.h"
#include "settings/number_text.h"
#include "settings/print_settings.h"

namespace kav {

// The 72 is repeated as the loop bound in printUsage, and the page breaks there depend on the
// position of each line. A count larger than the number of strings would leave null pointers at
// the end, which std::string must not be given. Two of these lines are also matched word for word
// in helpText.
const char* const usageLines[72] = {
    " ____________________________________________________________________________",
    "                  Print text files to a PostScript printer                  ",
    "",
    "    Useful for printing: source code files, ASCII data files,  database and",
    "    spreadsheet output files, as well as many others.",
    "",
    "    Allows selection of page header information,  line width,  page length,",
    "    margin sizes,  multiple page images per sheet, margins, tabs, and more.",
    " ____________________________________________________________________________",
    "",
    "  KAV Command Syntax:",
    "                         KAV [flags] filepattern ...                Defaults",
    "",
    "  Flags: -Hx    Print page headers.  x toggles options:                     ",
    "                   -    - enables/disables printing of headers           yes",
    "                   F    - print Filename                                 yes",
    "                   P    - print file Path (directory)                     no",
    "                   N    - print page Number                              yes",
    "                   B    - draw a Border around the header                yes",
    "                   Gx   - set background Gray level to x (0.0-1.0)       1.0",
    "                   T\"x\" - set header Title string to x                     -",
    "         -M#   Set all margins to # inches                               0.5",
    "         -Mx#  Set margin x (T-top,B-bottom,L-left,R-right) to # inches     ",
    "         -MI#  Set margin between page images to # inches               0.25",
    "         -W#   Set line width to # characters                               ",
    "         -L#   Set page length to # lines                                 66",
    "         -Ox   Select page orientation (OP-Portrait or OL-Landscape)      OP",
    "         -I#   Page Images per printed sheet (reduced size)                1",
    "         -IA#  Page Images Across printed sheet (reduced size)             1",
    "         -ID#  Page Images Down printed sheet (reduced size)               1",
    "         -B    Draw a border around (N-None,P-Page image,S-Sheet)          P",
    "         -Fx   Select print font (C-Courier,H-Helvetica,T-Times-Roman)     C",
    "         -Tx   Set tab expansion to every x spaces                         8",
    "         -Xx   Process environment string KAV_DEFx                         -",
    "         -?    Show selected print options                                no",
    "         -Ddev Send output to device (or file) (to screen if -D only)    PRN",
    "",
    "",
    "  Examples: KAV document.txt",
    "                 Will print the file \"DOCUMENT.TXT\" with page headers",
    "                 (the default), 80 characters per line (the default), and",
    "                 0.5 inch margins on all sides (the default).",
    "",
    "            KAV -hp -mt1.5 -w132 *.c *.h",
    "                 Will print all files with the extension \".C\" or \".H\" in",
    "                 the current directory with page headers (the default) which",
    "                 include the file path name.  A 1.5 inch top margin and 132",
    "                 characters per line override the defaults for these",
    "                 parameters.",
    "",
    "            KAV -ol -i4 -dpostf.ps data.prn",
    "                 Will print the file \"DATA.PRN\" in landscape mode with",
    "                 4 page images per sheet, and the PostScript output going",
    "                 to file POSTF.PS.",
    "",
    " Commonly used  flags can be  set in the MS-DOS  environment variable KAV_DEF",
    " using  the  SET command at a  DOS prompt or in AUTOEXEC.BAT.    Command line",
    " flags will override KAV_DEF flags.  The order of flag processing is:",
    "",
    "                 1) Default values",
    "                 2) KAV_DEF             (if defined)",
    "                 3) KAV_DEFx            (if defined and specified)",
    "                 4) Command line flags  (if specified)",
    "",
    "           e.g. SET KAV_DEF=-w80",
    "                SET KAV_DEFWIDE=-w132 -m1.0",
    "                KAV DOC.TXT                (prints 80 columns, 0.5\" margins)",
    "                KAV -xwide DOC.TXT         (prints 132 columns, 1.0\" margins)",
    " ____________________________________________________________________________",
    "",
    "    \"PostScript\" is a registered trademark of Adobe Systems Incorporated.",
    " ____________________________________________________________________________",
};

// Shown by the help alone, since printUsage stops at usageLines. kExtensionLineCount has to match
// the number of strings: a larger one leaves null pointers that helpText would turn into strings,
// a smaller one does not compile.
const char* const extensionLines[kExtensionLineCount] = {
    "         -Ex   Text encoding (N-Bytes,U-UTF-8,L-Latin-1,W-Windows-1252)    N",
    "         -Px   Paper (LETTER,LEGAL,A4,...,SYSTEM or WIDTHxHEIGHT[mm]) LETTER",
    "         -S    Structured document with DSC comments (-S- off)            no",
    "         -Dn.pdf Write a PDF document: a -D name that ends in .pdf        PS",
    "         -C    Continue long lines (-CW breaks at blanks, -C- off)        no",
    "         -N    Number the lines of each file (-N- off)                    no",
    "         -JQq  Print to queue q (Windows: printer q; not with -Ddev) default",
    "         -JC#  Ask for # copies (1 to 999)                                 1",
    "         -JD   Both sides, bound on the long edge (-JT short, -JS one)     -",
    "         -JOk=v Spooler option k=v (lp -o k=v), one for each -JO           -",
    "         -HD   Header shows the file's date of last change (toggle)       no",
    "         -HM   Header shows \"Page n of m\", m the file's pages (toggle)    no",
};

namespace {

// Two levels are needed because # takes its argument as written. The outer macro expands the
// argument first, so a __GNUC__ of 13 becomes "13"; the inner one alone would give "__GNUC__".
#define KAV_STRINGIFY2(x) #x
#define KAV_STRINGIFY(x) KAV_STRINGIFY2(x)
#if defined(__clang__)
// Clang defines __GNUC__ as well, so its own macro has to be tested first or it would be reported
// as GCC. The neighbouring literals join into one string at compile time.
constexpr const char* kCompiler = "Clang " KAV_STRINGIFY(__clang_major__) "." KAV_STRINGIFY(
    __clang_minor__) "." KAV_STRINGIFY(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr const char* kCompiler = "GCC " KAV_STRINGIFY(__GNUC__) "." KAV_STRINGIFY(
    __GNUC_MINOR__) "." KAV_STRINGIFY(__GNUC_PATCHLEVEL__);
#else
constexpr const char* kCompiler = "an unknown compiler";
#endif

char truth(bool flag) {
  return flag ? 'T' : 'F';
}

}  // namespace

// The leading std::string makes each + an append, as two plain character pointers cannot be added.
// The date is fixed text and does not follow the build.
std::string bannerText() {
  return std::string(" KAV -- Print to PostScript (v") + kVersion + "),  Compiled with " + kCompiler +
         " on 6/14/1990\n";
}

void printBanner(ConsoleStream stream) {
  writeConsole(stream, bannerText());
}

// Returns false when the reader leaves at a pause with Escape, true once the last line is written.
// Without a terminal there are no pauses, so the result is then true.
bool printUsage() {
  bool terminal = standardOutputIsTerminal();
  // With the output redirected, the banner goes to standard error as well, so it can still be seen
  // outside the redirected text.
  if (!terminal) printBanner(ConsoleStream::kStandardError);
  printBanner(ConsoleStream::kStandardOutput);
  for (int i = 0; i < 72; ++i) {
    if (terminal && (i + 2) % 24 == 0) {
      writeError("\t\t\t\t--- Press any key ---");
      // 27 is Escape in ASCII; any other key goes on. Leaving here skips the wipe below, so the
      // prompt stays on the screen.
      if (readKey() == 27) return false;
      // Goes back to the start of the row, tabs to the prompt and writes blanks over it, since
      // tabs move the cursor without erasing. The last carriage return lets the next usage line
      // begin at the left edge.
      writeError("\r\t\t\t\t                     \r");
    }
    writeOutput(std::string(usageLines[i]) + "\n");
  }
  return true;
}

// Returns the text rather than writing it, with the banner first, then the usage lines, the
// extension lines and the closing notes.
std::string helpText() {
  // The usage screen keeps its historical text; the help tells these lines as KAV runs.
  static constexpr std::pair<std::string_view, const char*> kToldOtherwise[] = {
      {"                 (the default), 80 characters per line (the default), and",
       "                 (the default), 66 lines per page (the default), and"},
      {"                 1) Default values",
       "                 1) Default values, then the defaults files (below)"},
  };
  std::string text = bannerText();
  for (const char* line : usageLines) {
    // Compares the whole text of the line, so a change of even one blank in usageLines must be
    // repeated in the table above, or the old line shows without notice. The first swap is there
    // because finishSettings lets the page length drive when neither -W nor -L is given.
    for (const auto& [usage, help] : kToldOtherwise) {
      // Changes only the loop's own copy of the pointer; usageLines keeps its text for printUsage.
      if (line == usage) line = help;
    }
    text += std::string(line) + "\n";
  }
  for (const char* line : extensionLines) text += std::string(line) + "\n";
  text += "\n";
  text += "  Examples: KAV -jqlaser -jc2 -jd report.txt\n";
  text += "                 Will print two copies of \"REPORT.TXT\" on both sides of\n";
  text += "                 the sheets, bound on the long edge, on the queue laser.\n";
  text += "\n";
  // The single quotes are for the shell, which would otherwise remove the double ones. KAV needs
  // those, because copyToken ends a token at the first blank outside double quotes.
  text += "            KAV '-jq\"Office B\"' -jt -jomedia=A4 -hd -hm *.txt\n";
  text += "                 Will print every \".TXT\" file on the queue \"Office B\",\n";
  text += "                 on both sides bound on the short edge, on A4 paper, with\n";
  text += "                 each file's date and \"Page n of m\" in its headers.\n";
  text += "\n";
  text += " Defaults files hold flags as KAV_DEF does, one flag string a line; a line\n";
  text += " beginning with # is a comment. The system's come before the user's:\n";
  text += "                 kav/defaults in $XDG_CONFIG_DIRS (/etc/xdg), then in\n";
  text += "                 $XDG_CONFIG_HOME (~/.config); on Windows kav\\defaults in\n";
  text += "                 %PROGRAMDATA%, then in %APPDATA%\n";
  return text;
}

// Writes everything in one piece, without the pauses of printUsage, even on a terminal.
void printHelp() {
  writeOutput(helpText());
}

// Collects the whole summary in one string and writes it once at the end. The lines down to the
// page border come in every summary; those after it appear only for options that were given or
// differ from their defaults.
void printSummary() {
  const PrintSettings& s = printSettings;
  bool documentOnStandardOutput = s.toStandardOutput;
  std::string text = "--------------------KAV Option Summary--------------------------------\n";
  text += "\tD\tOutput Device (or file)  = " +
          (documentOnStandardOutput ? "(standard output)" : shownText(s.outputName)) + "\n";
  // The std::string is needed here and in the like lines below: adding a char to a bare literal
  // would move the pointer instead of appending the letter.
  text += std::string("\tH-\tHeader enabled?          = ") + truth(s.headerEnabled) + "\n";
  // Tests whether there is a title, not whether it has text, so an empty title is not reported as
  // "(no title)".
  text += "\tHT\t  \"    title string      = " +
          (s.headerTitle ? shownText(*s.headerTitle) : "(no title)") + "\n";
  text += std::string("\tHF\t  \"    print file name   = ") + truth(s.headerShowFileName) + "\n";
  text += std::string("\tHP\t  \"    print path name   = ") + truth(s.headerShowPath) + "\n";
  text += std::string("\tHN\t  \"    print page #'s    = ") + truth(s.headerShowPageNumber) + "\n";
  text += std::string("\tHB\t  \"    border line       = ") + truth(s.headerBorder) + "\n";
  // The "%g" form drops trailing zeros, so a margin given as 1.0 shows as 1 and the default as
  // 0.5.
  text += "\tMT\tMargin Top    (inches)   = " + formatGeneral(s.topMargin) + "\n";
  text += "\tMB\t  \"    Bottom            = " + formatGeneral(s.bottomMargin) + "\n";
  text += "\tML\t  \"    Left              = " + formatGeneral(s.leftMargin) + "\n";
  text += "\tMR\t  \"    Right             = " + formatGeneral(s.rightMargin) + "\n";
  text += "\tMI\t  \"    page Images       = " + formatGeneral(s.imageMargin) + "\n";
  // Shows only the measure that drives. The other branch also fits when neither flag was given,
  // since the page length drives then.
  if (s.widthGiven) {
    text += "\tW\tCharacters per line      = " + std::to_string(s.lineWidth) + "\n";
  } else {
    text += "\tL\tLines per page           = " + std::to_string(s.pageLength) + "\n";
  }
  text += "\tT\tTab stops interval       = " + std::to_string(s.tabInterval) + "\n";
  text += "\tF\tFont name                = " + s.fontName + "\n";
  text += std::string("\tO\tOrientation (P or L)     = ") + s.orientation + "\n";
  // Shows the number requested, which can be less than the grid holds: -I5 grows the grid to 2
  // across and 3 down, so the three lines read 5, 2 and 3. After -IA or -ID it is the product of
  // the two.
  text += "\tI\tPage images per sheet    = " + std::to_string(s.imagesPerSheet) + "\n";
  text += "\tIA\t     images across       = " + std::to_string(s.imagesAcross) + "\n";
  text += "\tID\t     images down         = " + std::to_string(s.imagesDown) + "\n";
  text += std::string("\tB\tPage border (N,P or S)   = ") + s.borderMode + "\n";
  if (s.textEncoding != 'N') {
    // applyFlag accepts only N, U, L and W, so what is left here is W.
    const char* name = s.textEncoding == 'U'   ? "UTF-8"
                       : s.textEncoding == 'L' ? "ISO-8859-1"
                                               : "Windows-1252";
    text += std::string("\tE\tText encoding            = ") + name + "\n";
  }
  if (s.paperGiven) {
    std::string paper;
    for (char c : s.paperName) paper += upperAscii(c);
    // A paper given as a size has no name, so its sides are shown in inches even if they were
    // given in millimetres: -P210x297mm reads "8.26772x11.6929 in", while -PA4 reads "A4".
    if (paper.empty())
      paper = formatGeneral(s.paperWidth) + "x" + formatGeneral(s.paperHeight) + " in";
    text += "\tP\tPaper size               = " + paper + "\n";
  }
  if (s.structured) text += "\tS\tStructured (DSC)         = T\n";
  if (s.continueLines) {
    // -CW sets both fields and -C- clears both, so word wrap needs no line of its own outside this
    // test.
    text += std::string("\tC\tContinue long lines      = ") + (s.wordWrap ? 'W' : 'T') + "\n";
  }
  if (s.lineNumbers) text += "\tN\tLine numbers             = T\n";
  if (!s.printQueue.empty())
    text += "\tJ\tPrint queue              = " + shownText(s.printQueue) + "\n";
  // 0 means that no count was asked for, so -JC1 still gets a line although one copy is what the
  // usage gives as the default.
  if (s.copies != 0) text += "\tJ\tCopies                   = " + std::to_string(s.copies) + "\n";
  if (s.sides != '\0') {
    const char* sides = s.sides == 'D'   ? "two-sided long edge"
                        : s.sides == 'T' ? "two-sided short edge"
                                         : "one-sided";
    text += std::string("\tJ\tSides                    = ") + sides + "\n";
  }
  // One line for each option, in the order in which the list holds them.
  for (const std::string& option : s.spoolerOptions) {
    text += "\tJ\tSpooler option           = " + option + "\n";
  }
  if (s.headerShowDate) text += "\tH\tHeader date              = T\n";
  if (s.headerShowPageCount) text += "\tH\tHeader page count        = T\n";
  text += "----------------------------------------------------------------------\n";
  // When the document itself goes to standard output, the summary moves to standard error so that
  // its lines do not end up inside the document.
  writeConsole(
      documentOnStandardOutput ? ConsoleStream::kStandardError : ConsoleStream::kStandardOutput,
      text);
}

}  // namespace kav
