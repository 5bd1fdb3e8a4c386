#include "pdf/page_content.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/pdf_fonts.h"

namespace kav {
namespace {

/// A transformation as PostScript holds it: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  void apply(double x, double y, double& X, double& Y) const {
    X = a * x + c * y + e;
    Y = b * x + d * y + f;
  }
  void applyLinear(double x, double y, double& X, double& Y) const {
    X = a * x + c * y;
    Y = b * x + d * y;
  }
  void invert(double X, double Y, double& x, double& y) const {
    double det = a * d - b * c;
    if (det == 0) {
      x = y = 0;
      return;
    }
    double u = X - e, v = Y - f;
    x = (d * u - c * v) / det;
    y = (-b * u + a * v) / det;
  }
  /// This after `t`: what concat does to the current matrix.
  void concat(const Matrix& t) {
    Matrix m;
    m.a = t.a * a + t.b * c;
    m.b = t.a * b + t.b * d;
    m.c = t.c * a + t.d * c;
    m.d = t.c * b + t.d * d;
    m.e = t.e * a + t.f * c + e;
    m.f = t.e * b + t.f * d + f;
    *this = m;
  }
};

/// Appends `value` with at most four decimals, as PDF numbers are written.
void appendNumber(std::string& out, double value) {
  double scaled = std::round(value * 10000.0);
  if (!(std::fabs(scaled) < 9e15)) scaled = 0;  // no page holds such a number
  long long units = static_cast<long long>(scaled);
  if (units < 0) {
    out += '-';
    units = -units;
  }
  char digits[24];
  int n = 0;
  long long whole = units / 10000;
  int fraction = static_cast<int>(units % 10000);
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  while (n > 0) out += digits[--n];
  if (fraction == 0) return;
  out += '.';
  char decimals[4];
  for (int i = 3; i >= 0; --i, fraction /= 10) decimals[i] = static_cast<char>('0' + fraction % 10);
  int last = 3;
  while (decimals[last] == '0') --last;
  out.append(decimals, static_cast<size_t>(last + 1));
}

/// Appends `bytes` as a PDF hexadecimal string.
void appendHex(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '<';
  for (char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  out += '>';
}

/// Appends `values` as `appendNumber` does, a blank between each and the next.
void appendNumbers(std::string& out, std::initializer_list<double> values) {
  const char* blank = "";
  for (double value : values) {
    out += blank;
    appendNumber(out, value);
    blank = " ";
  }
}

double round4(double value) { return std::round(value * 10000.0) / 10000.0; }

enum class Op {
  kNone, kPI, kH, kPHm, kSPP, kHB, kHF, kPageRight, kPageDown, kPageTop, kHLnDn, kHLineUp,
  kLnDn, kSetF, kSetHF, kGsave, kGrestore, kPuthl, kPutl, kTox, kPutcntr, kPutright, kPutgl,
  kPuthgl, kPutrightg, kCM, kNW, kPutt, kPutn, kPutgt, kPutgn, kSetlinewidth, kSetgray,
  kSetlinecap, kSetlinejoin, kNewpath, kMoveto, kLineto, kRmoveto, kRlineto, kClosepath,
  kStroke, kFill, kClip, kCurrentpoint, kDef, kExch, kPop, kDup, kAdd, kSub, kMul, kDiv, kNeg,
  kTranslate, kRotate, kScale, kShow, kStringwidth, kShowpage, kSave, kRestore,
  kKR, kKM, kKY, kKA, kKE,
};

const std::unordered_map<std::string_view, Op>& operators() {
  static const std::unordered_map<std::string_view, Op> table = {
      {"PI", Op::kPI}, {"H", Op::kH}, {"PHm", Op::kPHm}, {"SPP", Op::kSPP}, {"HB", Op::kHB},
      {"HF", Op::kHF}, {"PageRight", Op::kPageRight}, {"PageDown", Op::kPageDown},
      {"PageTop", Op::kPageTop}, {"HLnDn", Op::kHLnDn}, {"HLineUp", Op::kHLineUp},
      {"LnDn", Op::kLnDn}, {"SetF", Op::kSetF}, {"SetHF", Op::kSetHF}, {"GS", Op::kGsave},
      {"gsave", Op::kGsave}, {"GR", Op::kGrestore}, {"grestore", Op::kGrestore},
      {"puthl", Op::kPuthl}, {"putl", Op::kPutl}, {"tox", Op::kTox}, {"putcntr", Op::kPutcntr},
      {"putright", Op::kPutright}, {"putgl", Op::kPutgl}, {"puthgl", Op::kPuthgl},
      {"putrightg", Op::kPutrightg}, {"CM", Op::kCM}, {"NW", Op::kNW}, {"putt", Op::kPutt},
      {"putn", Op::kPutn}, {"putgt", Op::kPutgt}, {"putgn", Op::kPutgn},
      {"setlinewidth", Op::kSetlinewidth}, {"setgray", Op::kSetgray},
      {"setlinecap", Op::kSetlinecap}, {"setlinejoin", Op::kSetlinejoin},
      {"newpath", Op::kNewpath}, {"moveto", Op::kMoveto}, {"lineto", Op::kLineto},
      {"rmoveto", Op::kRmoveto}, {"rlineto", Op::kRlineto}, {"closepath", Op::kClosepath},
      {"stroke", Op::kStroke}, {"fill", Op::kFill}, {"clip", Op::kClip},
      {"currentpoint", Op::kCurrentpoint}, {"def", Op::kDef}, {"exch", Op::kExch},
      {"pop", Op::kPop}, {"dup", Op::kDup}, {"add", Op::kAdd}, {"sub", Op::kSub},
      {"mul", Op::kMul}, {"div", Op::kDiv}, {"neg", Op::kNeg}, {"translate", Op::kTranslate},
      {"rotate", Op::kRotate}, {"scale", Op::kScale}, {"show", Op::kShow},
      {"stringwidth", Op::kStringwidth}, {"showpage", Op::kShowpage}, {"save", Op::kSave},
      {"restore", Op::kRestore}, {"KR", Op::kKR}, {"KM", Op::kKM}, {"KY", Op::kKY},
      {"KA", Op::kKA}, {"KE", Op::kKE},
  };
  return table;
}

struct PathPoint {
  char op;  // 'm', 'l' or 'h'
  double x, y;  // in device space
};

/// The font of the graphics state: the body font (x 0) or the prolog's font `/X`x, at `size`.
struct FontRef {
  int x = -1;  // -1: none set
  double size = 0;
  bool operator==(const FontRef& o) const { return x == o.x && size == o.size; }
};

}  // namespace

struct PageContent::Value {
  enum Kind : uint8_t { kNumber, kString, kName, kMark, kArray, kProcedure, kOther };
  Kind kind = kOther;
  double number = 0;
  std::string_view raw;      // a string: its text between the parentheses, escapes and all;
                             // a procedure: its text between the braces
  std::string text;          // a name
  std::vector<Value> items;  // an array's
};

namespace {

/// Calls `take` with each byte of the PostScript string whose text between the parentheses
/// is `raw`, its escapes undone.
template <class Take>
void forEachByte(std::string_view raw, Take take) {
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (p < end) {
    char d = *p++;
    if (d == '\\') {
      if (p >= end) break;
      char e = *p++;
      switch (e) {
        case 'n': take('\n'); break;
        case 'r': take('\r'); break;
        case 't': take('\t'); break;
        case 'b': take('\b'); break;
        case 'f': take('\f'); break;
        case '\r':
          if (p < end && *p == '\n') ++p;
          break;
        case '\n':
          break;
        default:
          if (e >= '0' && e <= '7') {
            int code = e - '0';
            for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i) {
              code = code * 8 + (*p++ - '0');
            }
            take(static_cast<char>(code & 0xFF));
          } else {
            take(e);
          }
      }
      continue;
    }
    if (d == '\r') {  // an end of line in a string is a line feed
      if (p < end && *p == '\n') ++p;
      d = '\n';
    }
    take(d);
  }
}

std::string decodedString(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  forEachByte(raw, [&](char c) { bytes += c; });
  return bytes;
}

/// Where the string whose text begins at `p` ends: at its closing parenthesis, or `end`.
const char* stringEnd(const char* p, const char* end) {
  int depth = 1;
  while (p < end) {
    char c = *p;
    if (c == '\\') {
      p += 2;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return p;
    }
    ++p;
  }
  return end;
}

}  // namespace

/// The interpreter's state over one sheet, and the page content it writes.
struct PageContent::State {
  struct Graphics {
    Matrix ctm;
    bool hasPoint = false;
    double px = 0, py = 0;  // the current point, in device space
    std::vector<PathPoint> path;
    FontRef font;
    // What the PDF's graphics state holds, which its q and Q save and restore as these are.
    int pdfResource = -1;
    double pdfSize = 0;
    double leading = 0;
  };

  PageContent& owner;
  std::string& out;
  std::vector<bool>& fontsUsed;
  Graphics g;
  std::vector<Graphics> saved;
  std::vector<Value> stack;
  std::vector<size_t> marks;  // where each open array begins on the stack
  std::unordered_map<std::string, Value> names;
  bool inText = false;
  double lineX = 0, lineY = 0;  // the text line's origin, as the PDF has it
  int headerSizes = 0;  // above 0 while a header's glyph line is shown: its fonts at that size
  int spans = 0;        // the runs of text begun (`KA`) and not yet ended

  State(PageContent& o, std::string& content, std::vector<bool>& used)
      : owner(o), out(content), fontsUsed(used) {}

  void fault() { ++owner.faults_; }

  // --- the operand stack ---
  bool popNumber(double& value) {
    if (stack.empty() || stack.back().kind != Value::kNumber) {
      fault();
      if (!stack.empty()) stack.pop_back();
      value = 0;
      return false;
    }
    value = stack.back().number;
    stack.pop_back();
    return true;
  }
  Value popValue() {
    if (stack.empty()) {
      fault();
      return Value{};
    }
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
  }
  void pushNumber(double value) {
    Value v;
    v.kind = Value::kNumber;
    v.number = value;
    stack.push_back(std::move(v));
  }
  double constant(const char* name) {
    auto found = names.find(name);
    return found != names.end() && found->second.kind == Value::kNumber ? found->second.number
                                                                        : 0.0;
  }

  // --- the PDF side ---
  void endSpan() {
    if (spans == 0) return;
    endText();
    out += "EMC\n";
    --spans;
  }
  void endText() {
    if (!inText) return;
    out += "ET\n";
    inText = false;
  }
  void userPoint(double& x, double& y) const { g.ctm.invert(g.px, g.py, x, y); }

  // --- points and paths ---
  void moveTo(double x, double y) {
    g.ctm.apply(x, y, g.px, g.py);
    g.hasPoint = true;
    addMove();
  }
  /// A move ends the path's subpath; one after another moves the same one.
  void addMove() {
    if (!g.path.empty() && g.path.back().op == 'm') {
      g.path.back().x = g.px;
      g.path.back().y = g.py;
    } else {
      g.path.push_back({'m', g.px, g.py});
    }
  }
  void lineTo(double x, double y) {
    if (!g.hasPoint) return fault();
    g.ctm.apply(x, y, g.px, g.py);
    g.path.push_back({'l', g.px, g.py});
  }
  void relative(double dx, double dy, char op) {
    if (!g.hasPoint) return fault();
    double X, Y;
    g.ctm.applyLinear(dx, dy, X, Y);
    g.px += X;
    g.py += Y;
    if (op == 'm') {
      addMove();
    } else {
      g.path.push_back({op, g.px, g.py});
    }
  }
  void currentPoint(double& x, double& y) {
    if (!g.hasPoint) fault();
    userPoint(x, y);
  }
  void writePath() {
    endText();
    for (const PathPoint& p : g.path) {
      double x, y;
      if (p.op == 'h') {
        out += "h\n";
        continue;
      }
      g.ctm.invert(p.x, p.y, x, y);
      appendNumbers(out, {x, y});
      out += p.op == 'm' ? " m\n" : " l\n";
    }
  }
  void paint(const char* op, bool clears) {
    writePath();
    out += op;
    if (clears) {
      g.path.clear();
      g.hasPoint = false;
    }
  }
  void closePath() {
    if (g.path.empty()) return;
    // The current point goes back to the subpath's start.
    for (size_t i = g.path.size(); i-- > 0;) {
      if (g.path[i].op == 'm') {
        g.px = g.path[i].x;
        g.py = g.path[i].y;
        break;
      }
    }
    g.path.push_back({'h', g.px, g.py});
  }
  void transform(const Matrix& t) {
    endText();
    g.ctm.concat(t);
    appendNumbers(out, {t.a, t.b, t.c, t.d, t.e, t.f});
    out += " cm\n";
  }
  void gsave() {
    endText();
    out += "q\n";
    saved.push_back(g);
  }
  void grestore() {
    if (saved.empty()) return fault();
    endText();
    out += "Q\n";
    g = std::move(saved.back());
    saved.pop_back();
  }

  // --- text ---
  /// The widths of `bytes` in font `font` and the PDF codes that show them, in `codes` as the
  /// bytes of a PDF string (two a code for a composite font). Returns the advance in points.
  struct Run {
    int resource = 0;
    bool composite = false;
    bool literal = false;  // `raw` is the string, as PostScript and PDF both write it
    std::string_view raw;
    std::string codes;
    double advance = 0;
  };
  /// The run of the PostScript string `raw` in `font`; its advance only when `advance`.
  void stringRun(std::string_view raw, const FontRef& font, bool advance, Run& run) {
    run = Run{};
    if (font.x <= 0) {
      run.literal = true;
      run.raw = raw;
      if (advance) {
        const uint16_t* widths = pdfFonts.bodyWidths();
        long long total = 0;
        forEachByte(raw, [&](char c) { total += widths[static_cast<unsigned char>(c)]; });
        run.advance = static_cast<double>(total) * font.size / 1000.0;
      }
      return;
    }
    const std::string bytes = decodedString(raw);
    const PdfPageFont* page = pdfFonts.pageFont(font.x);
    if (page == nullptr) return fault();
    run.resource = page->resource;
    run.composite = page->composite;
    long long total = 0;
    size_t step = page->twoByteCodes ? 2 : 1;
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
      size_t code = static_cast<unsigned char>(bytes[i]);
      if (step == 2) code = code << 8 | static_cast<unsigned char>(bytes[i + 1]);
      const PdfCode& shown = page->codes[code];
      if (!shown.shown) continue;  // a code the PostScript font leaves empty shows nothing
      total += shown.width;
      if (run.composite) run.codes += static_cast<char>(shown.code >> 8);
      run.codes += static_cast<char>(shown.code & 0xFF);
    }
    run.advance = static_cast<double>(total) * font.size / 1000.0;
  }

  void writeString(const Run& run) {
    if (run.literal) {
      out += '(';
      out += run.raw;
      out += ')';
      return;
    }
    if (run.composite) {
      appendHex(out, run.codes);
      return;
    }
    out += '(';
    for (char c : run.codes) {
      auto code = static_cast<unsigned char>(c);
      if (c == '(' || c == ')' || c == '\\') {
        out += '\\';
        out += c;
      } else if (code < 32) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", code);
        out += octal;
      } else {
        out += c;
      }
    }
    out += ')';
  }

  /// Shows `run` at the current point in size `size` and moves the point past it.
  void showRun(const Run& run, double size) {
    if (!g.hasPoint) return fault();
    if (!run.codes.empty() || !run.raw.empty()) {
      if (!inText) {
        out += "BT\n";
        inText = true;
        lineX = lineY = 0;
      }
      if (static_cast<size_t>(run.resource) >= fontsUsed.size()) {
        fontsUsed.resize(static_cast<size_t>(run.resource) + 1);
      }
      fontsUsed[static_cast<size_t>(run.resource)] = true;
      if (g.pdfResource != run.resource || g.pdfSize != size) {
        out += "/F";
        out += std::to_string(run.resource);
        out += ' ';
        appendNumber(out, size);
        out += " Tf\n";
        g.pdfResource = run.resource;
        g.pdfSize = size;
      }
      double x, y;
      userPoint(x, y);
      double exactX = x - lineX, exactY = y - lineY;
      double dx = round4(exactX), dy = round4(exactY);
      // A line below the last by the leading, or a few leadings (after empty lines), is the
      // next line of text, as T* and ' move. The leading is the line spacing of the prolog,
      // written whole, so that the lines it moves by stay where the point is (within the
      // rounding of the line's start).
      auto linesOf = [&](double leading) {
        if (std::fabs(exactX) > 1e-4 || exactY >= 0 || leading <= 0) return 0;
        int k = static_cast<int>(std::lround(-exactY / leading));
        return k >= 1 && k <= 8 && std::fabs(k * leading + exactY) <= 1e-4 ? k : 0;
      };
      int lines = linesOf(g.leading);
      for (double leading : {owner.ptSize_, owner.headerPtSize_}) {
        if (lines != 0) break;
        lines = linesOf(leading);
        if (lines == 0) continue;
        char text[40];
        int n = std::snprintf(text, sizeof text, "%.10g", leading);
        out.append(text, static_cast<size_t>(n));
        out += " TL\n";
        g.leading = leading;
      }
      if (lines > 0) {
        for (int i = 1; i < lines; ++i) out += "T*\n";
        lineY -= lines * g.leading;
        writeString(run);
        out += "'\n";
      } else {
        appendNumbers(out, {dx, dy});
        out += " Td ";
        lineX += dx;
        lineY += dy;
        writeString(run);
        out += "Tj\n";
      }
    }
    double X, Y;
    g.ctm.applyLinear(run.advance, 0, X, Y);
    g.px += X;
    g.py += Y;
  }

  void show(std::string_view raw, bool advance = true) {
    Run run;
    stringRun(raw, g.font, advance, run);
    showRun(run, g.font.size);
  }

  double stringWidth(std::string_view raw) {
    Run run;
    stringRun(raw, g.font, true, run);
    return run.advance;
  }

  /// The glyph of the body font named by the first of `names` that it has.
  void showNamed(const Value& glyphs, bool measureOnly, double& width) {
    std::string text = "[";
    for (const Value& name : glyphs.items) text += "/" + name.text;
    text += "]";
    Run run;
    PdfCode code = pdfFonts.namedGlyph(text, run.resource);
    run.codes = std::string(1, static_cast<char>(code.code));
    run.advance = code.width * g.font.size / 1000.0;
    width += run.advance;
    if (!measureOnly) showRun(run, g.font.size);
  }

  /// The strings of a line (`KS`): each in the body font, one after a font's name in that
  /// font, glyph-name arrays by name, groups of them in turn. With `measureOnly` nothing is
  /// shown and the width is summed.
  void showArray(const Value& array, bool measureOnly, double& width) {
    FontRef body = g.font;
    for (const Value& item : array.items) {
      if (item.kind == Value::kString) {
        if (measureOnly) {
          width += stringWidth(item.raw);
        } else {
          show(item.raw);
        }
        g.font = body;
      } else if (item.kind == Value::kName) {
        int x = item.text.size() > 1 && item.text[0] == 'X' ? std::atoi(item.text.c_str() + 1) : 0;
        if (x <= 0) {
          fault();
          continue;
        }
        g.font.x = x;
        g.font.size = headerSizes > 0 ? owner.headerPtSize_ : owner.ptSize_;
      } else if (item.kind == Value::kArray) {
        if (!item.items.empty() && item.items[0].kind == Value::kName) {
          showNamed(item, measureOnly, width);
        } else {
          showArray(item, measureOnly, width);
        }
      } else if (item.kind == Value::kProcedure) {
        // A shaped run's moves and placed glyphs, in the font named before it; the body font
        // after it. Only body lines hold them, which nothing measures.
        if (!measureOnly) interpret(item.raw);
        g.font = body;
      }
    }
  }
  /// The size of a shaped run's units, thousandths of the line's font size (`KQ`).
  double runUnit() const {
    return (headerSizes > 0 ? owner.headerPtSize_ : owner.ptSize_) / 1000.0;
  }
  /// `xyshow` of a shaped run: each glyph of `raw` at the point, which then moves by the
  /// glyph's pair of `moves` (in the run's units) rather than by its advance.
  void showPlaced(std::string_view raw, const Value& moves) {
    const std::string bytes = decodedString(raw);
    const PdfPageFont* page = g.font.x > 0 ? pdfFonts.pageFont(g.font.x) : nullptr;
    size_t step = page != nullptr && page->twoByteCodes ? 2 : 1;
    const double unit = runUnit();
    size_t move = 0;
    for (size_t i = 0; i + step <= bytes.size(); i += step) {
      std::string escaped;
      for (size_t k = i; k < i + step; ++k) {
        char c = bytes[k];
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
      }
      const double px = g.px, py = g.py;
      show(escaped, false);
      double dx = 0, dy = 0;
      if (move + 1 < moves.items.size() && moves.items[move].kind == Value::kNumber &&
          moves.items[move + 1].kind == Value::kNumber) {
        dx = moves.items[move].number;
        dy = moves.items[move + 1].number;
      } else {
        fault();
      }
      move += 2;
      g.px = px;
      g.py = py;
      relative(dx * unit, dy * unit, 'm');
    }
  }
  double arrayWidth(const Value& array) {
    Graphics keep = g;
    double width = 0;
    showArray(array, true, width);
    g = std::move(keep);
    return width;
  }
  /// Shows a string or an array of them; the point moves past it only when `advance`.
  void showOperand(const Value& v, bool advance = true) {
    double width = 0;
    if (v.kind == Value::kString) {
      show(v.raw, advance);
    } else if (v.kind == Value::kArray) {
      showArray(v, false, width);
    } else {
      fault();
    }
  }
  double operandWidth(const Value& v) {
    if (v.kind == Value::kString) return stringWidth(v.raw);
    if (v.kind == Value::kArray) return arrayWidth(v);
    fault();
    return 0;
  }

  // --- the prolog's procedures ---
  void setPointSaved() {  // SPP: currentpoint /Cppt exch def
    double x, y;
    currentPoint(x, y);
    pushNumber(x);
    Value v;
    v.kind = Value::kNumber;
    v.number = y;
    names["Cppt"] = std::move(v);
  }
  void toSaved() {  // Cppt moveto
    double y = constant("Cppt"), x;
    popNumber(x);
    moveTo(x, y);
  }
  void lineDown(double size) { relative(0, -size, 'm'); }
  /// putl and its kin: shows `v` at the current point, back to it, a line down.
  void putLine(const Value& v, double size) {
    double x, y;
    currentPoint(x, y);
    showOperand(v, false);
    moveTo(x, y);
    lineDown(size);
  }
  void headerBox(const char* op) {
    double plm = constant("PLM"), ptm = constant("PTM"), pw = owner.numbers_.pw,
           phb = owner.numbers_.phb;
    g.path.clear();
    moveTo(plm, ptm);
    relative(pw, 0, 'l');
    relative(0, -phb, 'l');
    relative(-pw, 0, 'l');
    closePath();
    paint(op, true);
  }
  void setGray(double gray) {
    appendNumber(out, gray);
    out += " g ";
    appendNumber(out, gray);
    out += " G\n";
  }
  /// CM: a gray hooked arrow at the right edge of the line, drawn by the document's form of it
  /// (`kContinuationMark`) at the line's height.
  void continuationMark() {
    double x, y;
    currentPoint(x, y);
    endText();
    out += "q 1 0 0 1 ";
    appendNumbers(out, {constant("PRM"), y});
    out += " cm /CM Do Q\n";
  }
  double numberWidth(double digits) {  // NW
    return digits * stringWidth("0") + stringWidth(" ");
  }
  /// The current point and path, which the procedures below keep with a gsave and grestore of
  /// their own around what they show: nothing else of the graphics state changes there, so
  /// that the PDF needs no q and Q of its own for them.
  struct KeptPoint {
    bool hasPoint;
    double px, py;
    std::vector<PathPoint> path;
  };
  KeptPoint keepPoint() const { return {g.hasPoint, g.px, g.py, g.path}; }
  void restorePoint(KeptPoint& kept) {
    g.hasPoint = kept.hasPoint;
    g.px = kept.px;
    g.py = kept.py;
    g.path.swap(kept.path);
  }
  /// putt and putgt: the text `v` `width` to the right, a line down.
  void putAfterNumber(const Value& v, double width) {
    KeptPoint kept = keepPoint();
    relative(width, 0, 'm');
    showOperand(v, false);
    restorePoint(kept);
    lineDown(owner.ptSize_);
  }
  /// putn and putgn: the line number `number` right-aligned in the number column, then the text.
  void putNumbered(const Value& v, const Value& number, double digits) {
    double width = numberWidth(digits);
    KeptPoint kept = keepPoint();
    relative(width - stringWidth(" "), 0, 'm');
    relative(-operandWidth(number), 0, 'm');
    showOperand(number, false);
    restorePoint(kept);
    putAfterNumber(v, width);
  }

  void execute(Op op);
  void run(std::string_view sheet);
  /// Carries out `commands` (a sheet's, or a procedure's of a line) without ending the text.
  void interpret(std::string_view commands);
};

void PageContent::State::execute(Op op) {
  const PrologNumbers& n = owner.numbers_;
  double a, b;
  switch (op) {
    case Op::kNone:
      fault();
      break;
    case Op::kH:
      moveTo(0, 0);
      break;
    case Op::kPI:
      moveTo(0, 0);
      if (!n.portrait) {
        transform({0, 1, -1, 0, 0, 0});
        moveTo(0, 0);
        transform({1, 0, 0, 1, 0, -static_cast<double>(n.paperWidth)});
        moveTo(0, 0);
      }
      break;
    case Op::kPHm:
      moveTo(n.lm, n.tm);
      setPointSaved();
      break;
    case Op::kSPP:
      setPointSaved();
      break;
    case Op::kHB:
      headerBox("S\n");
      break;
    case Op::kHF:
      headerBox("f\n");
      break;
    case Op::kPageRight:
      toSaved();
      relative(n.pw + n.im, 0, 'm');
      setPointSaved();
      break;
    case Op::kPageDown:
      toSaved();
      relative(0, -(n.ph + n.im), 'm');
      setPointSaved();
      break;
    case Op::kPageTop:
      toSaved();
      currentPoint(a, b);
      moveTo(a, n.tm);
      setPointSaved();
      break;
    case Op::kHLnDn:
      lineDown(owner.headerPtSize_);
      break;
    case Op::kHLineUp:
      relative(0, owner.headerPtSize_, 'm');
      break;
    case Op::kLnDn:
      lineDown(owner.ptSize_);
      break;
    case Op::kSetF:
      g.font = {0, owner.ptSize_};
      break;
    case Op::kSetHF:
      g.font = {0, owner.headerPtSize_};
      break;
    case Op::kGsave:
      gsave();
      break;
    case Op::kGrestore:
      grestore();
      break;
    case Op::kPuthl:
      putLine(popValue(), owner.headerPtSize_);
      break;
    case Op::kPutl:
    case Op::kPutgl:
      putLine(popValue(), owner.ptSize_);
      break;
    case Op::kPuthgl: {
      ++headerSizes;
      putLine(popValue(), owner.headerPtSize_);
      --headerSizes;
      break;
    }
    case Op::kTox:
      popNumber(a);
      {
        double x;
        currentPoint(x, b);
        moveTo(a, b);
      }
      break;
    case Op::kPutcntr: {
      Value v = popValue();
      relative(-operandWidth(v) / 2, 0, 'm');
      showOperand(v);
      break;
    }
    case Op::kPutright:
    case Op::kPutrightg: {
      Value v = popValue();
      if (op == Op::kPutrightg) ++headerSizes;
      relative(-operandWidth(v), 0, 'm');
      showOperand(v);
      if (op == Op::kPutrightg) --headerSizes;
      break;
    }
    case Op::kCM:
      continuationMark();
      break;
    case Op::kNW:
      popNumber(a);
      pushNumber(numberWidth(a));
      break;
    case Op::kPutt:
    case Op::kPutgt: {
      popNumber(a);
      Value v = popValue();
      putAfterNumber(v, a);
      break;
    }
    case Op::kPutn:
    case Op::kPutgn: {
      popNumber(a);
      Value number = popValue();
      Value v = popValue();
      putNumbered(v, number, a);
      break;
    }
    case Op::kSetlinewidth:
      popNumber(a);
      endText();
      appendNumber(out, a);
      out += " w\n";
      break;
    case Op::kSetgray:
      popNumber(a);
      setGray(a);
      break;
    case Op::kSetlinecap:
    case Op::kSetlinejoin:
      popNumber(a);
      endText();
      appendNumber(out, a);
      out += op == Op::kSetlinecap ? " J\n" : " j\n";
      break;
    case Op::kNewpath:
      g.path.clear();
      g.hasPoint = false;
      break;
    case Op::kMoveto:
      popNumber(b);
      popNumber(a);
      moveTo(a, b);
      break;
    case Op::kLineto:
      popNumber(b);
      popNumber(a);
      lineTo(a, b);
      break;
    case Op::kRmoveto:
      popNumber(b);
      popNumber(a);
      relative(a, b, 'm');
      break;
    case Op::kKR: {  // n KR: to n units left of the page image's right text edge
      popNumber(a);
      double x, y;
      currentPoint(x, y);
      moveTo(constant("PRM") - a * runUnit(), y);
      break;
    }
    case Op::kKM:  // dx dy KM: a move in units
      popNumber(b);
      popNumber(a);
      relative(a * runUnit(), b * runUnit(), 'm');
      break;
    case Op::kKY: {  // (glyphs) [moves] dx dy KY: a move, then the glyphs placed
      popNumber(b);
      popNumber(a);
      Value moves = popValue();
      Value glyphs = popValue();
      relative(a * runUnit(), b * runUnit(), 'm');
      if (glyphs.kind != Value::kString || moves.kind != Value::kArray) {
        fault();
        break;
      }
      showPlaced(glyphs.raw, moves);
      break;
    }
    case Op::kKA: {  // (text) KA: a run's text in logical order, for a reader that copies it
      Value text = popValue();
      if (text.kind != Value::kString) {
        fault();
        break;
      }
      // A span of marked content begins and ends outside the text objects it holds.
      endText();
      out += "/Span <</ActualText ";
      appendHex(out, decodedString(text.raw));
      out += ">> BDC\n";
      ++spans;
      break;
    }
    case Op::kKE:
      endSpan();
      break;
    case Op::kRlineto:
      popNumber(b);
      popNumber(a);
      relative(a, b, 'l');
      break;
    case Op::kClosepath:
      closePath();
      break;
    case Op::kStroke:
      paint("S\n", true);
      break;
    case Op::kFill:
      paint("f\n", true);
      break;
    case Op::kClip:
      paint("W n\n", false);
      break;
    case Op::kCurrentpoint:
      currentPoint(a, b);
      pushNumber(a);
      pushNumber(b);
      break;
    case Op::kDef: {
      Value v = popValue();
      Value name = popValue();
      if (name.kind != Value::kName) {
        fault();
        break;
      }
      names[name.text] = std::move(v);
      break;
    }
    case Op::kExch:
      if (stack.size() < 2) {
        fault();
        break;
      }
      std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
      break;
    case Op::kPop:
      popValue();
      break;
    case Op::kDup:
      if (stack.empty()) {
        fault();
        break;
      }
      stack.push_back(stack.back());
      break;
    case Op::kAdd:
    case Op::kSub:
    case Op::kMul:
    case Op::kDiv:
      popNumber(b);
      popNumber(a);
      pushNumber(op == Op::kAdd   ? a + b
                 : op == Op::kSub ? a - b
                 : op == Op::kMul ? a * b
                 : b != 0         ? a / b
                                  : 0);
      break;
    case Op::kNeg:
      popNumber(a);
      pushNumber(-a);
      break;
    case Op::kTranslate:
      popNumber(b);
      popNumber(a);
      transform({1, 0, 0, 1, a, b});
      break;
    case Op::kScale:
      popNumber(b);
      popNumber(a);
      transform({a, 0, 0, b, 0, 0});
      break;
    case Op::kRotate: {
      popNumber(a);
      double radians = a * 3.14159265358979323846 / 180.0;
      double c = std::fmod(a, 90.0) == 0 ? std::round(std::cos(radians)) : std::cos(radians);
      double s = std::fmod(a, 90.0) == 0 ? std::round(std::sin(radians)) : std::sin(radians);
      transform({c, s, -s, c, 0, 0});
      break;
    }
    case Op::kShow:
      showOperand(popValue());
      break;
    case Op::kStringwidth: {
      Value v = popValue();
      pushNumber(operandWidth(v));
      pushNumber(0);
      break;
    }
    case Op::kShowpage:
      endText();
      break;
    case Op::kSave: {
      Value v;
      v.kind = Value::kOther;
      stack.push_back(std::move(v));
      break;
    }
    case Op::kRestore:
      popValue();
      break;
  }
}

void PageContent::State::run(std::string_view sheet) {
  interpret(sheet);
  endText();
  while (spans > 0) endSpan();
}

void PageContent::State::interpret(std::string_view commands) {
  const char* p = commands.data();
  const char* end = p + commands.size();
  const auto& table = operators();
  auto delimiter = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0' ||
           c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
  };
  while (p < end) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0') {
      ++p;
      continue;
    }
    if (c == '%') {
      while (p < end && *p != '\n' && *p != '\r') ++p;
      continue;
    }
    if (c == '(') {
      const char* text = p + 1;
      const char* close = stringEnd(text, end);
      Value v;
      v.kind = Value::kString;
      v.raw = std::string_view(text, static_cast<size_t>(close - text));
      p = close < end ? close + 1 : end;
      // The usual body line, "(...) putl", is shown straight away.
      if (end - p >= 5 && p[0] == ' ' && std::memcmp(p + 1, "putl", 4) == 0 &&
          (end - p == 5 || delimiter(p[5]))) {
        p += 5;
        putLine(v, owner.ptSize_);
        continue;
      }
      stack.push_back(std::move(v));
      continue;
    }
    if (c == '[') {
      marks.push_back(stack.size());
      ++p;
      continue;
    }
    if (c == ']') {
      ++p;
      if (marks.empty()) {
        fault();
        continue;
      }
      size_t from = marks.back();
      marks.pop_back();
      if (from > stack.size()) from = stack.size();
      Value v;
      v.kind = Value::kArray;
      v.items.assign(std::make_move_iterator(stack.begin() + static_cast<long>(from)),
                     std::make_move_iterator(stack.end()));
      stack.resize(from);
      stack.push_back(std::move(v));
      continue;
    }
    if (c == '{') {  // a procedure: of a line's strings (a shaped run's moves and glyphs)
      const char* body = p + 1;
      int depth = 0;
      while (p < end) {
        if (*p == '(') {  // a string's braces are its own
          p = stringEnd(p + 1, end);
          if (p < end) ++p;
          continue;
        }
        if (*p == '{') ++depth;
        if (*p == '}' && --depth == 0) break;
        ++p;
      }
      Value v;
      v.kind = Value::kProcedure;
      v.raw = std::string_view(body, static_cast<size_t>((p < end ? p : end) - body));
      if (p < end) {
        ++p;
      } else {
        fault();
      }
      stack.push_back(std::move(v));
      continue;
    }
    if (c == '<' || c == '>' || c == ')' || c == '}') {
      ++p;
      fault();
      continue;
    }
    bool literal = c == '/';
    if (literal) ++p;
    const char* start = p;
    while (p < end && !delimiter(*p)) ++p;
    std::string_view token(start, static_cast<size_t>(p - start));
    if (literal) {
      Value v;
      v.kind = Value::kName;
      v.text = std::string(token);
      stack.push_back(std::move(v));
      continue;
    }
    if (token.empty()) {
      ++p;
      continue;
    }
    char first = token[0];
    if ((first >= '0' && first <= '9') || first == '-' || first == '+' || first == '.') {
      std::string text(token);
      char* stop = nullptr;
      double value = std::strtod(text.c_str(), &stop);
      if (stop == text.c_str() + text.size()) {
        pushNumber(value);
        continue;
      }
    }
    auto found = table.find(token);
    if (found != table.end()) {
      execute(found->second);
      continue;
    }
    auto defined = names.find(std::string(token));
    if (defined != names.end()) {
      stack.push_back(defined->second);
      continue;
    }
    fault();
  }
}

PageContent::PageContent(const PrologNumbers& numbers)
    : numbers_(numbers),
      ptSize_(std::strtod(numbers.ptSize, nullptr)),
      headerPtSize_(std::strtod(numbers.headerPtSize, nullptr)) {}

PageContent::~PageContent() = default;

void PageContent::translate(std::string_view sheet, std::string& content,
                            std::vector<bool>& fontsUsed) {
  begin(content, fontsUsed);
  feed(sheet);
  finish();
}

void PageContent::begin(std::string& content, std::vector<bool>& fontsUsed) {
  state_ = std::make_unique<State>(*this, content, fontsUsed);
  auto define = [&](const char* name, double value) {
    Value v;
    v.kind = Value::kNumber;
    v.number = value;
    state_->names[name] = std::move(v);
  };
  define("LM", numbers_.lm);
  define("TM", numbers_.tm);
  define("RM", numbers_.rm);
  define("BM", numbers_.bm);
  define("IM", numbers_.im);
  define("PW", numbers_.pw);
  define("PH", numbers_.ph);
  define("PHB", numbers_.phb);
  define("PHPA", numbers_.phpa);
  define("PtSize", ptSize_);
  define("HeaderPtSize", headerPtSize_);
}

void PageContent::feed(std::string_view commands) {
  if (state_) state_->run(commands);
}

void PageContent::finish() {
  if (state_) state_->endText();
  state_.reset();
}

}  // namespace kav
