#include "pdf/pdf_document.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if KAV_HAVE_ZLIB
#include <zlib.h>
#endif

#include "faces/document_faces.h"
#include "pdf/page_content.h"
#include "pdf/pdf_fonts.h"
#include "platform/bidi.h"
#include "platform/process.h"
#include "postscript/fallback_fonts.h"
#include "postscript/glyphs.h"
#include "postscript/prolog.h"
#include "postscript/sheets.h"
#include "settings/flags.h"
#include "settings/print_settings.h"
#include "settings/screens.h"

namespace kav {
namespace {

// The mark of a file's start among the sheets' commands: a comment, which no sheet holds.
constexpr std::string_view kFileMark = "%%KavFile: ";
// The start of a page image's frame.
constexpr std::string_view kFrameStart = "/PTM exch def";
// The end of a sheet, on a line of its own.
constexpr std::string_view kSheetEnd = "\nshowpage\r\n";

// The most threads that make pages: each takes one job of sheets at a time, and four more jobs
// may wait (fewer kept the threads waiting for work), so that the memory they hold stays small.
constexpr int kMostWorkers = 8;

// The objects whose numbers are fixed; the others are numbered as they are written.
// The most kids of a node of the page tree.
constexpr size_t kNodeKids = 32;

constexpr int kCatalog = 1, kPages = 2, kInfo = 3, kResources = 4, kOutlines = 5, kFirstFree = 6;

// How hard the streams are deflated: zlib's level 2, which deflates the page contents to about
// a fifth of the PostScript's commands at several times the speed of its default level.
constexpr int kDeflateLevel = 2;
// zlib's whole window, with a smaller table of matches and of pending symbols: a state of
// about 144 KB instead of 256 KB, for streams as small and as fast to make. (A smaller window
// made the European text's PDF a tenth larger and slower.)
constexpr int kDeflateWindowBits = 15;
constexpr int kDeflateMemoryLevel = 5;

/// Deflates streams (zlib's format) with one state, kept from stream to stream: a state takes
/// a quarter of a megabyte, which is costly to ask for and clear again for each page.
class Deflater {
 public:
  Deflater() {
#if KAV_HAVE_ZLIB
    ready_ = deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, kDeflateWindowBits,
                          kDeflateMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
#endif
  }
  ~Deflater() {
#if KAV_HAVE_ZLIB
    if (ready_) deflateEnd(&stream_);
#endif
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  /// `data` deflated into `packed`; false, `packed` empty, when it cannot be (or where there
  /// is no zlib).
  bool deflate(std::string_view data, std::string& packed) {
    packed.clear();
#if KAV_HAVE_ZLIB
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    size_t bound = deflateBound(&stream_, static_cast<uLong>(data.size()));
    if (room_.size() < bound) room_.resize(bound);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream_.avail_in = static_cast<uInt>(data.size());
    stream_.next_out = reinterpret_cast<Bytef*>(room_.data());
    stream_.avail_out = static_cast<uInt>(room_.size());
    if (::deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    packed.assign(room_.data(), room_.size() - stream_.avail_out);
    return true;
#else
    (void)data;
    return false;
#endif
  }

 private:
#if KAV_HAVE_ZLIB
  z_stream stream_{};
#endif
  bool ready_ = false;
  std::string room_;
};

/// A few sheets on their way: their commands, then their pages' contents (deflated when they
/// could be).
struct SheetJob {
  std::string commands;
  std::vector<size_t> ends;  // where each sheet's commands end
  size_t size = 0;           // their length
  std::vector<std::string> contents;
  bool packed = false;
  std::vector<bool> fonts;
  bool taken = false;
  bool done = false;
};

// A job takes sheets until their commands are this long: one wakes a thread for each.
constexpr size_t kJobCommands = 64 * 1024;
// The most commands on their way at once.
constexpr size_t kMostQueuedBytes = 1536 * 1024;
// What the document's bytes gather in before they go to the output.
constexpr size_t kOutputBuffer = 64 * 1024;
// A sheet longer than this (one of very many page images) is made in parts of about this
// length, in order, on the writer's thread: a thread that makes pages holds a few times the
// sheet it makes.
constexpr size_t kLongSheet = 512 * 1024;

std::string hexOf(unsigned value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = kHex[value & 15];
  return text;
}

std::string utf16Hex(char32_t c) {
  if (c < 0x10000) return hexOf(static_cast<unsigned>(c), 4);
  char32_t v = c - 0x10000;
  return hexOf(0xD800 + static_cast<unsigned>(v >> 10), 4) +
         hexOf(0xDC00 + static_cast<unsigned>(v & 0x3FF), 4);
}

/// The name of a font resource or glyph in a PDF name: what is not a regular character as #xx.
std::string pdfName(std::string_view name) {
  std::string text = "/";
  for (unsigned char c : name) {
    if (c < 33 || c > 126 ||
        std::string_view("#()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos) {
      text += '#';
      text += hexOf(c, 2);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

class PdfSink : public DocumentSink {
 public:
  explicit PdfSink(std::unique_ptr<DocumentSink> sink)
      : sink_(std::move(sink)), numbers_(prologNumbers()) {
    const PrintSettings& s = printSettings;
    mediaWidth_ = std::llround(static_cast<long double>(s.paperWidth) * 72.0L);
    mediaHeight_ = std::llround(static_cast<long double>(s.paperHeight) * 72.0L);
    append("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    int processors = availableProcessors();
    workers_ = std::clamp(processors - 1, 0, kMostWorkers);
  }
  ~PdfSink() override { stopWorkers(); }

  bool write(const char* data, size_t size) override {
    if (failed_) return false;
    pending_.append(data, size);
    size_t from = 0;
    while (true) {
      // A sheet's end may have begun in the bytes looked at before.
      size_t start = scanned_ + 1 > kSheetEnd.size() ? scanned_ + 1 - kSheetEnd.size() : 0;
      start = std::max(start, from);
      auto found =
          std::search(pending_.begin() + static_cast<long>(start), pending_.end(), sheetEnd_);
      if (found == pending_.end()) break;
      size_t at = static_cast<size_t>(found - pending_.begin());
      size_t end = at + kSheetEnd.size();
      std::string_view sheet = std::string_view(pending_).substr(from, end - from);
      if (long_) {
        continueLongSheet(sheet, true);
      } else {
        queueSheet(sheet);
      }
      from = end;
      scanned_ = from;
      if (failed_) return false;
    }
    pending_.erase(0, from);
    if (pending_.size() > kLongSheet) {
      // A sheet of very many page images goes on in parts of whole lines (no command of a sheet
      // runs past its line), so that it is not held whole.
      size_t cut = pending_.rfind('\n');
      if (cut != std::string::npos) {
        continueLongSheet(std::string_view(pending_).substr(0, cut + 1), false);
        pending_.erase(0, cut + 1);
      }
    }
    scanned_ = pending_.size();
    return !failed_;
  }

  bool close(bool complete) override {
    if (complete && !failed_) {
      // What follows the last sheet shows nothing (a structured document's trailer), but for a
      // sheet of parts, which ends with it.
      if (long_) {
        continueLongSheet(pending_, true);
      } else {
        noteMarks(pending_, sheets_);
      }
      pending_.clear();
      finishSheets();
      if (!failed_) writeTrailerObjects();
      if (!failed_) deliver();
    }
    stopWorkers();
    bool closed = sink_->close(complete && !failed_);
    if (failed_) return false;
    if (!closed) return fail(sink_->failure());
    return true;
  }

 private:
  // --- bytes out ---
  void append(std::string_view bytes) {
    offset_ += bytes.size();
    if (buffer_.size() + bytes.size() > kOutputBuffer) {
      deliver();
      // A long stream goes out as it is, not through the buffer.
      if (bytes.size() >= kOutputBuffer) {
        writeOut(bytes);
        return;
      }
    }
    if (buffer_.capacity() < kOutputBuffer) buffer_.reserve(kOutputBuffer);
    buffer_ += bytes;
  }
  /// Hands what is buffered to the output.
  void deliver() {
    writeOut(buffer_);
    buffer_.clear();
  }
  void writeOut(std::string_view bytes) {
    if (bytes.empty() || failed_) return;
    if (!sink_->write(bytes.data(), bytes.size())) {
      failed_ = true;
      fail(sink_->failure());
    }
  }
  int newObject() { return nextObject_++; }
  void beginObject(int number) {
    if (static_cast<size_t>(number) >= offsets_.size())
      offsets_.resize(static_cast<size_t>(number) + 1, 0);
    offsets_[static_cast<size_t>(number)] = offset_;
    append(std::to_string(number) + " 0 obj\n");
  }
  void writeObject(int number, std::string_view body) {
    beginObject(number);
    append(body);
    append("\nendobj\n");
  }
  /// A stream object of `data`, deflated here unless `packed` says it is already.
  void writeStream(int number, std::string dictionary, std::string_view data, bool packed) {
    std::string packedData;
    if (!packed && deflater_.deflate(data, packedData)) {
      packed = true;
      data = packedData;
    }
    beginObject(number);
    append("<< /Length " + std::to_string(data.size()) + (packed ? " /Filter /FlateDecode" : "") +
           dictionary + " >>\nstream\n");
    append(data);
    append("\nendstream\nendobj\n");
  }

  // --- sheets ---
  void startWorkers() {
    if (started_) return;
    started_ = true;
    for (int i = 0; i < workers_; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  void stopWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  static void makePages(SheetJob& job, const PrologNumbers& numbers, Deflater& deflater) {
    PageContent page(numbers);
    std::string content;
    size_t from = 0;
    job.packed = true;
    for (size_t end : job.ends) {
      std::string_view commands = std::string_view(job.commands).substr(from, end - from);
      from = end;
      content.clear();
      content.reserve(commands.size());
      page.translate(commands, content, job.fonts);
      std::string packed;
      if (job.packed && deflater.deflate(content, packed)) {
        job.contents.push_back(std::move(packed));
      } else {
        job.packed = false;
        job.contents.push_back(content);
      }
    }
    std::string().swap(job.commands);
  }
  void work() {
    Deflater deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      SheetJob* job = nullptr;
      wake_.wait(lock, [&] {
        if (stopping_) return true;
        for (auto& j : jobs_) {
          if (!j->taken) {
            job = j.get();
            return true;
          }
        }
        return false;
      });
      if (job == nullptr) return;
      job->taken = true;
      lock.unlock();
      makePages(*job, numbers_, deflater);
      lock.lock();
      job->done = true;
      doneSignal_.notify_all();
    }
  }
  void queueSheet(std::string_view commands) {
    noteMarks(commands, sheets_);
    ++sheets_;
    if (!job_) {
      job_ = std::make_unique<SheetJob>();
      // Room for the job and the end of its last sheet, so that it seldom grows twice over.
      job_->commands.reserve(kJobCommands + kJobCommands / 4);
    }
    job_->commands.append(commands.data(), commands.size());
    job_->ends.push_back(job_->commands.size());
    if (job_->commands.size() >= kJobCommands) queueJob();
  }
  void queueJob() {
    if (!job_) return;
    std::unique_ptr<SheetJob> job = std::move(job_);
    if (workers_ > 0) startWorkers();
    if (threads_.empty()) {
      makePages(*job, numbers_, deflater_);
      writePages(*job);
      return;
    }
    queuedBytes_ += job->commands.size();
    job->size = job->commands.size();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    writeDone(threads_.size() + 4);
  }
  /// Writes the pages that are made, in order, waiting while more than `most` jobs, or more
  /// than `kMostQueuedBytes` of their commands, are on their way.
  void writeDone(size_t most) {
    while (true) {
      std::unique_ptr<SheetJob> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (jobs_.empty()) return;
        if (!jobs_.front()->done) {
          if (jobs_.size() <= most && queuedBytes_ <= kMostQueuedBytes) return;
          doneSignal_.wait(lock, [&] { return jobs_.front()->done; });
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      queuedBytes_ -= job->size;
      writePages(*job);
    }
  }
  void finishSheets() {
    queueJob();
    writeDone(0);
  }
  void noteFonts(const std::vector<bool>& fonts) {
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (!fonts[i]) continue;
      if (fontsUsed_.size() <= i) fontsUsed_.resize(i + 1, false);
      fontsUsed_[i] = true;
    }
  }
  /// The page whose content is `contents` (a reference, or an array of them).
  void writePageObject(const std::string& contents) {
    // The first pages hang from the root of the page tree; each further run of `kNodeKids`
    // pages from a node of its own, placed in the tree at the end.
    size_t index = pages_.size();
    int parent = kPages;
    if (index >= kNodeKids) {
      if ((index - kNodeKids) % kNodeKids == 0) pageNodes_.push_back(newObject());
      parent = pageNodes_.back();
    }
    int page = newObject();
    pages_.push_back(page);
    std::string body =
        "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " + contents;
    if (!numbers_.portrait) body += " /Rotate 90";
    body += " >>";
    writeObject(page, body);
  }
  void writePages(SheetJob& job) {
    noteFonts(job.fonts);
    for (const std::string& content : job.contents) {
      int contents = newObject();
      writeStream(contents, "", content, job.packed || content.empty());
      writePageObject(std::to_string(contents) + " 0 R");
      if (failed_) return;
    }
  }
  /// Goes on with the sheet of parts: `commands` of whole lines, made into a stream of the
  /// page's content here, in order; with `ends` the sheet ends with them.
  void continueLongSheet(std::string_view commands, bool ends) {
    if (!long_) {
      // The sheets before it take their places first.
      queueJob();
      writeDone(0);
      long_ = std::make_unique<PageContent>(numbers_);
      longContent_.clear();
      longFonts_.clear();
      long_->begin(longContent_, longFonts_);
    }
    noteMarks(commands, sheets_);
    long_->feed(commands);
    if (ends) long_->finish();
    int stream = newObject();
    writeStream(stream, "", longContent_, false);
    longContent_.clear();
    longStreams_ += std::to_string(stream) + " 0 R ";
    if (!ends) return;
    ++sheets_;
    noteFonts(longFonts_);
    writePageObject("[" + longStreams_ + "]");
    long_.reset();
    longStreams_.clear();
  }
  /// The files that begin in the commands of sheet `sheet`: each at the sheet of the first page
  /// image after its mark.
  void noteMarks(std::string_view commands, size_t sheet) {
    size_t at = 0;
    while (true) {
      size_t mark = commands.find(kFileMark, at);
      size_t frame = waiting_.empty() ? std::string_view::npos : commands.find(kFrameStart, at);
      if (frame != std::string_view::npos && (mark == std::string_view::npos || frame < mark)) {
        for (int file : waiting_) starts_.emplace_back(file, sheet);
        waiting_.clear();
        at = frame + kFrameStart.size();
        continue;
      }
      if (mark == std::string_view::npos) return;
      at = mark + kFileMark.size();
      waiting_.push_back(std::atoi(std::string(commands.substr(at, 12)).c_str()));
    }
  }

  // --- the end ---
  std::string fontObjects(const PdfFontResource& font, int number);
  void writePageTree();
  void writeTrailerObjects();

  std::unique_ptr<DocumentSink> sink_;
  Deflater deflater_;  // the writer's own: the sheets made here, the fonts
  const PrologNumbers numbers_;
  const std::boyer_moore_horspool_searcher<std::string_view::const_iterator> sheetEnd_{
      kSheetEnd.begin(), kSheetEnd.end()};
  long long mediaWidth_ = 612, mediaHeight_ = 792;
  std::string pending_;  // commands of the sheet not yet ended
  size_t scanned_ = 0;   // of them looked at for a sheet's end
  std::string buffer_;
  unsigned long long offset_ = 0;
  std::vector<unsigned long long> offsets_;
  int nextObject_ = kFirstFree;
  std::vector<int> pages_;
  std::vector<int> pageNodes_;  // the nodes of the page tree that hold pages, in order
  std::vector<bool> fontsUsed_;
  size_t sheets_ = 0;
  std::vector<int> waiting_;                    // files whose first page image is to come
  std::vector<std::pair<int, size_t>> starts_;  // each file and the sheet it begins on
  bool failed_ = false;

  int workers_ = 0;
  bool started_ = false;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, doneSignal_;
  std::deque<std::unique_ptr<SheetJob>> jobs_;
  std::unique_ptr<SheetJob> job_;  // the sheets not yet queued
  size_t queuedBytes_ = 0;         // the commands of the jobs on their way
  // A sheet longer than those, made in parts here: its content so far and its streams.
  std::unique_ptr<PageContent> long_;
  std::string longContent_;
  std::vector<bool> longFonts_;
  std::string longStreams_;
  bool stopping_ = false;
};

/// The ToUnicode map of a face's CIDs.
std::string toUnicodeMap(const std::map<unsigned, std::u32string>& characters) {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = characters.begin();
  while (it != characters.end()) {
    size_t count = 0;
    std::string block;
    for (; it != characters.end() && count < 100; ++it, ++count) {
      std::string text;
      for (char32_t c : it->second) text += utf16Hex(c);
      block += "<" + hexOf(it->first, 4) + "> <" + text + ">\n";
    }
    map += std::to_string(count) + " beginbfchar\n" + block + "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

std::string PdfSink::fontObjects(const PdfFontResource& font, int number) {
  const std::string base = pdfName(printSettings.fontName);
  auto differences = [](const std::vector<std::string>& names, int from) {
    std::string text = "[";
    int expected = -1;
    for (int code = from; code < static_cast<int>(names.size()); ++code) {
      const std::string& name = names[static_cast<size_t>(code)];
      if (name.empty()) continue;
      if (code != expected) text += (text.size() > 1 ? " " : "") + std::to_string(code);
      text += pdfName(name);
      expected = code + 1;
    }
    return text + "]";
  };
  // The widths of the codes, as the page's text advances by them.
  auto widthsOf = [](const uint16_t* widths) {
    std::string text = " /FirstChar 0 /LastChar 255 /Widths [";
    for (int code = 0; code < 256; ++code) {
      text += std::to_string(widths[code]);
      text += code % 16 == 15 ? "\n" : " ";
    }
    return text + "]";
  };
  switch (font.kind) {
    case PdfFontResource::Kind::kBody: {
      std::string body = "<< /Type /Font /Subtype /Type1 /BaseFont " + base;
      if (pdfFonts.bodyReencoded()) {
        body += " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences " +
                differences(pdfFonts.bodyNames(), 32) + " >>";
      }
      return body + widthsOf(pdfFonts.bodyWidths()) + " >>";
    }
    case PdfFontResource::Kind::kNamed:
    case PdfFontResource::Kind::kResident:
      return "<< /Type /Font /Subtype /Type1 /BaseFont " + base +
             " /Encoding << /Type /Encoding /Differences " + differences(font.names, 0) + " >>" +
             widthsOf(font.widths.data()) + " >>";
    case PdfFontResource::Kind::kFace:
      break;
  }
  const EmbeddedFace& face = runDocumentFaces.faces()[static_cast<size_t>(font.face)];
  const FaceSubset& subset = face.subset;
  const bool cff = subset.outlines == Outlines::kCff;
  // The subset's name: a tag of six letters from its number, and its family without blanks.
  std::string name;
  for (int i = 0, n = number; i < 6; ++i, n /= 26) name += static_cast<char>('A' + n % 26);
  name += '+';
  for (char c : face.system.family + "-" + face.system.style) {
    if (c != ' ') name += c;
  }
  const std::string fontName = pdfName(name);
  double scale = subset.unitsPerEm > 0 ? 1000.0 / subset.unitsPerEm : 1.0;
  auto scaled = [&](int v) {
    return std::to_string(static_cast<long long>(std::lround(v * scale)));
  };
  // Each CID, its character and its advance as the document sets it.
  std::map<unsigned, std::u32string> characters;
  std::map<unsigned, unsigned> widths;
  for (const auto& [c, glyph] : subset.glyphs) {
    unsigned cid = cff ? (glyph < subset.cids.size() ? subset.cids[glyph] : 0) : glyph;
    characters.emplace(cid, std::u32string(1, c));
  }
  // The glyphs that shaping makes (forms, ligatures) give back the characters they show. A
  // reader spreads a glyph's characters over its width from the left: those of a right-to-left
  // ligature go in the order they stand, the last one read first.
  for (size_t glyph = 0; glyph < subset.glyphTexts.size() && !cff; ++glyph) {
    std::u32string text = subset.glyphTexts[glyph];
    if (text.empty()) continue;
    if (text.size() > 1 && needsReordering(text[0])) std::reverse(text.begin(), text.end());
    characters.emplace(static_cast<unsigned>(glyph), std::move(text));
  }
  for (int n = 1;; ++n) {
    const PdfPageFont* page = pdfFonts.pageFont(n);
    if (page == nullptr) break;
    if (&pdfFonts.resources()[static_cast<size_t>(page->resource)] != &font) continue;
    for (const PdfCode& code : page->codes) {
      if (code.shown) widths.emplace(code.code, code.width);
    }
  }
  std::string w = "[";
  for (const auto& [cid, width] : widths) {
    w += std::to_string(cid) + " [" + std::to_string(width) + "] ";
  }
  w += "]";
  int descendant = newObject(), descriptor = newObject(), file = newObject(), unicode = newObject();
  writeObject(descendant, std::string("<< /Type /Font /Subtype ") +
                              (cff ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont " + fontName +
                              " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                              "/Supplement 0 >> /FontDescriptor " +
                              std::to_string(descriptor) + " 0 R /DW 1000 /W " + w +
                              (cff ? "" : " /CIDToGIDMap /Identity") + " >>");
  writeObject(descriptor,
              "<< /Type /FontDescriptor /FontName " + fontName + " /Flags 4 /FontBBox [" +
                  scaled(subset.bbox[0]) + " " + scaled(subset.bbox[1]) + " " +
                  scaled(subset.bbox[2]) + " " + scaled(subset.bbox[3]) +
                  "] /ItalicAngle 0 /Ascent " + scaled(subset.bbox[3]) + " /Descent " +
                  scaled(subset.bbox[1]) + " /CapHeight " + scaled(subset.bbox[3]) + " /StemV 80 " +
                  (cff ? "/FontFile3 " : "/FontFile2 ") + std::to_string(file) + " 0 R >>");
  if (cff) {
    writeStream(file, " /Subtype /CIDFontType0C", sfntTable(subset.font, "CFF "), false);
  } else {
    writeStream(file, " /Length1 " + std::to_string(subset.font.size()), subset.font, false);
  }
  writeStream(unicode, "", toUnicodeMap(characters), false);
  return "<< /Type /Font /Subtype /Type0 /BaseFont " + fontName +
         " /Encoding /Identity-H /DescendantFonts [" + std::to_string(descendant) +
         " 0 R] /ToUnicode " + std::to_string(unicode) + " 0 R >>";
}

long long runTime() {
  for (const std::string& entry : savedEnvironment) {
    std::string_view text(entry);
    constexpr std::string_view kName = "SOURCE_DATE_EPOCH=";
    if (text.substr(0, kName.size()) != kName) continue;
    std::string value(text.substr(kName.size()));
    char* end = nullptr;
    long long seconds = std::strtoll(value.c_str(), &end, 10);
    if (!value.empty() && end == value.c_str() + value.size() && seconds >= 0) return seconds;
  }
  return static_cast<long long>(std::time(nullptr));
}

void PdfSink::writePageTree() {
  // The nodes that hold pages, then the levels above them, each node of at most `kNodeKids`
  // kids, until the root can hold the top level beside its own pages: a reader finds any page
  // through a few small nodes, however many there are.
  struct Node {
    int object;
    std::vector<int> kids;
    size_t count;
    int parent = kPages;
  };
  std::vector<Node> nodes;
  std::vector<size_t> level;
  for (size_t i = 0; i < pageNodes_.size(); ++i) {
    size_t from = kNodeKids * (i + 1);
    size_t to = std::min(from + kNodeKids, pages_.size());
    nodes.push_back(
        {pageNodes_[i],
         {pages_.begin() + static_cast<long>(from), pages_.begin() + static_cast<long>(to)},
         to - from});
    level.push_back(i);
  }
  while (level.size() > kNodeKids) {
    std::vector<size_t> above;
    for (size_t i = 0; i < level.size(); i += kNodeKids) {
      Node node{newObject(), {}, 0};
      for (size_t k = i; k < level.size() && k < i + kNodeKids; ++k) {
        nodes[level[k]].parent = node.object;
        node.kids.push_back(nodes[level[k]].object);
        node.count += nodes[level[k]].count;
      }
      above.push_back(nodes.size());
      nodes.push_back(std::move(node));
    }
    level = std::move(above);
  }
  auto kidsOf = [](const std::vector<int>& kids) {
    std::string text;
    for (int kid : kids) text += std::to_string(kid) + " 0 R ";
    return text;
  };
  std::vector<int> rootKids(pages_.begin(),
                            pages_.begin() + static_cast<long>(std::min(pages_.size(), kNodeKids)));
  for (size_t i : level) rootKids.push_back(nodes[i].object);
  writeObject(kPages, "<< /Type /Pages /Kids [" + kidsOf(rootKids) + "] /Count " +
                          std::to_string(pages_.size()) + " /MediaBox [0 0 " +
                          std::to_string(mediaWidth_) + " " + std::to_string(mediaHeight_) +
                          "] /Resources 4 0 R >>");
  for (const Node& node : nodes) {
    writeObject(node.object, "<< /Type /Pages /Parent " + std::to_string(node.parent) +
                                 " 0 R /Kids [" + kidsOf(node.kids) + "] /Count " +
                                 std::to_string(node.count) + " >>");
  }
}

void PdfSink::writeTrailerObjects() {
  const PrintSettings& s = printSettings;
  // The fonts the pages show.
  const std::vector<PdfFontResource>& fonts = pdfFonts.resources();
  std::string fontDictionary;
  for (size_t i = 0; i < fonts.size() && i < fontsUsed_.size(); ++i) {
    if (!fontsUsed_[i]) continue;
    int number = newObject();
    std::string body = fontObjects(fonts[i], number);
    writeObject(number, body);
    fontDictionary += " /F" + std::to_string(i) + " " + std::to_string(number) + " 0 R";
  }
  std::string forms;
  if (s.continueLines) {
    int mark = newObject();
    writeStream(mark,
                std::string(" /Type /XObject /Subtype /Form /BBox [-1 -1 1 1] /Matrix [") +
                    numbers_.ptSize + " 0 0 " + numbers_.ptSize + " 0 0]",
                kContinuationMark, false);
    forms = " /XObject << /CM " + std::to_string(mark) + " 0 R >>";
  }
  writeObject(kResources,
              "<< /Font <<" + fontDictionary + " >>" + forms + " /ProcSet [/PDF /Text] >>");
  if (pages_.empty()) {
    // A document without a sheet (no file could be printed) is one blank page: readers refuse
    // a PDF of none.
    SheetJob blank;
    blank.contents.emplace_back();
    writePages(blank);
  }
  writePageTree();
  // One outline entry for each file, at the sheet it begins on.
  for (int file : waiting_) starts_.emplace_back(file, sheets_ > 0 ? sheets_ - 1 : 0);
  waiting_.clear();
  std::vector<std::pair<int, size_t>> entries;
  for (const auto& start : starts_) {
    if (start.first >= 0 && start.first < fileList.fileCount() && start.second < pages_.size()) {
      entries.push_back(start);
    }
  }
  bool outlined = !entries.empty();
  if (outlined) {
    int first = nextObject_;
    nextObject_ += static_cast<int>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const FileEntry& entry = fileList.entries[static_cast<size_t>(entries[i].first)];
      std::string title =
          s.headerShowPath ? entry.directoryPrefix + entry.fileName : entry.fileName;
      std::string body = "<< /Title " + pdfTextString(title) + " /Parent 5 0 R";
      if (i > 0) body += " /Prev " + std::to_string(first + static_cast<int>(i) - 1) + " 0 R";
      if (i + 1 < entries.size())
        body += " /Next " + std::to_string(first + static_cast<int>(i) + 1) + " 0 R";
      body += " /Dest [" + std::to_string(pages_[entries[i].second]) + " 0 R /Fit] >>";
      writeObject(first + static_cast<int>(i), body);
    }
    writeObject(kOutlines, "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " +
                               std::to_string(first + static_cast<int>(entries.size()) - 1) +
                               " 0 R /Count " + std::to_string(entries.size()) + " >>");
  }
  // The document's information.
  std::string title;
  if (s.headerTitle) {
    title = *s.headerTitle;
  } else if (!fileList.entries.empty()) {
    title = fileList.entries.front().directoryPrefix + fileList.entries.front().fileName;
  }
  std::string date = pdfDate(runTime());
  writeObject(kInfo, "<< /Title " + pdfTextString(title) + " /Creator " +
                         pdfTextString(std::string("KAV ") + kVersion) + " /Producer " +
                         pdfTextString(std::string("KAV ") + kVersion) + " /CreationDate (" + date +
                         ") >>");
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (outlined) catalog += " /Outlines 5 0 R /PageMode /UseOutlines";
  std::string preferences;
  if (s.sides == 'D') preferences += " /Duplex /DuplexFlipLongEdge";
  if (s.sides == 'T') preferences += " /Duplex /DuplexFlipShortEdge";
  if (s.sides == 'S') preferences += " /Duplex /Simplex";
  if (s.copies > 0) preferences += " /NumCopies " + std::to_string(s.copies);
  if (!preferences.empty()) catalog += " /ViewerPreferences <<" + preferences + " >>";
  writeObject(kCatalog, catalog + " >>");
  // The cross-reference table.
  unsigned long long table = offset_;
  int size = nextObject_;
  offsets_.resize(static_cast<size_t>(size), 0);
  std::string xref = "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n";
  for (int i = 1; i < size; ++i) {
    char line[48];
    unsigned long long at = offsets_[static_cast<size_t>(i)];
    if (at == 0) {
      std::snprintf(line, sizeof line, "0000000000 65535 f\r\n");
    } else {
      std::snprintf(line, sizeof line, "%010llu 00000 n\r\n", at);
    }
    xref += line;
    if (xref.size() > 64 * 1024) {
      append(xref);
      xref.clear();
    }
  }
  append(xref);
  append("trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n");
}

}  // namespace

bool isPdfName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && (end[1] | 0x20) == 'p' && (end[2] | 0x20) == 'd' &&
         (end[3] | 0x20) == 'f';
}

bool writesPdf() {
  return !printSettings.toStandardOutput && isPdfName(printSettings.outputName);
}

void startPdfDocument(DocumentWriter& out) {
  prepareDocument();
  // The prolog is not written, but what writing it sets up is (the line layout, the glyphs).
  {
    DocumentWriter prolog(makeNullSink());
    writeProlog(prolog);
    prolog.close();
  }
  pdfFonts.prepare();
  out.wrapSink(makePdfSink);
  if (!printSettings.structured) beginSheet(out);
}

void markPdfFile(DocumentWriter& out, int fileIndex) {
  out.write(kFileMark);
  out.writeNumber(fileIndex);
  out.put('\n');
}

std::unique_ptr<DocumentSink> makePdfSink(std::unique_ptr<DocumentSink> sink) {
  return std::make_unique<PdfSink>(std::move(sink));
}

std::string pdfTextString(std::string_view bytes) {
  ShownLine line;
  decodeText(bytes, 'U', 0, line);
  std::string text = "<FEFF";
  for (const ShownCharacter& c : line.characters) text += utf16Hex(c.character);
  return text + ">";
}

std::string pdfDate(long long seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &when);
#else
  gmtime_r(&when, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &parts);
  return text;
}

}  // namespace kav
