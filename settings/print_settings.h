// The settings of a print run and the list of its input files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kav {

class DocumentWriter;

/// Every choice a user can make about a run. One instance, `printSettings`, for the run.
/// The counts a flag reads (tab interval, line width, page length, images across and down) are
/// at least 1 and at most 32767; `imagesPerSheet` after -IA or -ID is the product of the grid and
/// so can reach 32767 × 32767. Margins are never negative.
struct PrintSettings {
  std::string outputName;                  // device or file that receives the document
  bool toStandardOutput;                   // a bare -D: the document goes to the standard output
  std::string fontName;                    // "Courier", "Helvetica" or "Times-Roman"
  int tabInterval;                         // tab stops every this many columns
  bool showSummary;                        // print the option summary after loading
  bool headerEnabled;                      // every page image carries a header box
  std::optional<std::string> headerTitle;  // right-aligned title; an empty text is a title too
  bool headerShowFileName;
  bool headerShowPath;  // directory prefix before the file name
  bool headerShowPageNumber;
  bool headerBorder;      // outline around the header box
  double headerGray;      // box background, 0.0 black to 1.0 white
  double headerTextGray;  // 0.0 or 1.0
  double topMargin;       // inches, as the sheet lies in portrait position
  double bottomMargin;
  double leftMargin;
  double rightMargin;
  double imageMargin;  // gap between neighbouring page images
  double paperHeight;  // inches, portrait position: 11 unless -P names another paper
  double paperWidth;   // 8.5 unless -P names another paper
  int lineWidth;       // characters per line when the width drives
  bool widthGiven;     // -W was the later of -W and -L
  int pageLength;      // body lines per page image; line slots after layout
  bool lengthGiven;    // the page length drives the font size
  char orientation;    // 'P' or 'L'
  int imagesPerSheet;  // as requested
  int imagesDown;      // rows of page images on a sheet
  int imagesAcross;    // columns of page images on a sheet
  char borderMode;     // 'N' none, 'P' each page image, 'S' the sheet
  bool titlePending;   // a bare -HT waits for its title
  char textEncoding;   // 'N' bytes as they are, 'U' UTF-8, 'L' ISO 8859-1, 'W' Windows-1252

  bool paperGiven;        // -P was given: the document asks the device for this paper
  std::string paperName;  // the paper's name as the table spells it; empty for a size
  bool structured;        // -S: the document follows the Document Structuring Conventions
  bool continueLines;     // -C: a body line wider than the page image goes on on the next one
  bool wordWrap;          // -CW: such a line breaks after the last blank that fits
  bool lineNumbers;       // -N: every line of a file begins with its number

  std::string printQueue;                   // -JQ: the spooler's queue; empty for its default
  int copies;                               // -JC: 1 to 999; 0 asks for no count
  char sides;                               // -JD long edge, -JT short edge, -JS one; 0 asks none
  std::vector<std::string> spoolerOptions;  // -JO: key=value options for the spooler, in order
  bool headerShowDate;                      // -HD: the file's date of last change in the header
  bool headerShowPageCount;                 // -HM: "Page n of m", m the file's page images
};

/// One input file: the prefix and name that messages and headers show, and the host path of the
/// file that the search found, which is the one opened; or the standard input, shown as the
/// name "(standard input)" with an empty prefix, since it lies in no directory.
struct FileEntry {
  std::string directoryPrefix;  // drive, colon and directory ending in a backslash, upper case
  std::string fileName;         // the name as the file system spells it
  std::string hostPath;
  bool standardInput = false;
};

/// The input files of the run, in the order in which they qualified.
struct FileList {
  static constexpr int kMaxFiles = 499;
  std::vector<FileEntry> entries;
  bool patternMissed = false;  // a file pattern named or matched no file (its message is written)
  int fileCount() const { return static_cast<int>(entries.size()); }
};

extern PrintSettings printSettings;
extern FileList fileList;

/// Gives every setting its default and empties the file list.
void setDefaults();

/// The width and height of a page image's cell in inches, as the settings give them: the paper
/// less both margins and the gaps, shared among the images across or down (before any turn).
struct CellSize {
  double width;
  double height;
};

/// Works out the cell size from the margins, the paper and the grid, in extended precision.
CellSize computeCellSize();

/// True when both cell sides are positive numbers, so that page images have room (exposed for
/// tests; `finishSettings` checks it).
bool cellsHaveRoom(const CellSize& cell);

/// Settles what the flags leave open once they have all been applied: when neither -W nor -L
/// was given, the page length drives. Returns whether the margins leave the page images room
/// (`cellsHaveRoom`); the caller reports it when they do not.
bool finishSettings();

}  // namespace kav
