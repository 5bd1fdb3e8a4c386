#include "platform/printer-win32.h"

#include <errno.h>
#include <io.h>
#include <windows.h>
#include <winspool.h>

#include <memory>

#include "platform/descriptors.h"
#include "platform/interruption.h"
#include "platform/output_file.h"
#include "platform/printer.h"
#include "platform/wide_text.h"

namespace kav {
namespace {

// The job that an event ending the run must abort: the user asked for the run to end, so the
// printer must not print what the spooler has of it.
HANDLE volatile runningJob = nullptr;

void abortJob() {
  HANDLE job = runningJob;
  if (job != nullptr) AbortPrinter(job);
}

/// The name of the default printer, or empty text when there is none.
std::wstring defaultPrinter() {
  DWORD size = 0;
  GetDefaultPrinterW(nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetDefaultPrinterW(name.data(), &size)) return {};
  name.resize(size > 0 ? size - 1 : 0);
  return name;
}

std::string windowsReason(const char* call) {
  return std::string(call) + " failed with error " + std::to_string(GetLastError());
}

/// The printer's own settings for documents with `copies` copies, or an empty buffer when the
/// printer `name` does not give them.
std::unique_ptr<char[]> settingsWithCopies(std::wstring& name, int copies) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;
  std::unique_ptr<char[]> settings;
  LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  if (size > 0) {
    settings.reset(new char[static_cast<size_t>(size)]());
    auto* mode = reinterpret_cast<DEVMODEW*>(settings.get());
    if (DocumentPropertiesW(nullptr, printer, name.data(), mode, nullptr, DM_OUT_BUFFER) == IDOK) {
      mode->dmFields |= DM_COPIES;
      mode->dmCopies = static_cast<short>(copies);
    } else {
      settings.reset();
    }
  }
  ClosePrinter(printer);
  return settings;
}

bool spoolRaw(int fd, const PrintJob& job, std::string& reason) {
  std::wstring name = job.queue.empty() ? defaultPrinter() : widen(job.queue);
  HANDLE printer = nullptr;
  // A copy count goes into the settings that the job takes from the printer's handle.
  std::unique_ptr<char[]> settings;
  if (!name.empty() && job.copies > 0) settings = settingsWithCopies(name, job.copies);
  PRINTER_DEFAULTSW defaults = {nullptr, reinterpret_cast<DEVMODEW*>(settings.get()),
                                PRINTER_ACCESS_USE};
  if (name.empty() || !OpenPrinterW(name.data(), &printer, &defaults)) {
    reason = windowsReason("OpenPrinterW");
    return false;
  }
  DOC_INFO_1W document = {};
  document.pDocName = const_cast<wchar_t*>(L"KAV");
  document.pDatatype = const_cast<wchar_t*>(L"RAW");
  {
    HeldInterruptions held;
    if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&document)) == 0) {
      reason = windowsReason("StartDocPrinterW");
      ClosePrinter(printer);
      return false;
    }
    runningJob = printer;
    addCleanUp(abortJob);
  }
  constexpr unsigned kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  bool sent = true;
  while (sent) {
    int got = _read(fd, buffer.get(), kChunk);
    if (got < 0) {
      reason = strerror(errno);
      sent = false;
    }
    if (got <= 0) break;
    DWORD written = 0;
    if (!WritePrinter(printer, buffer.get(), static_cast<DWORD>(got), &written) ||
        written != static_cast<DWORD>(got)) {
      reason = windowsReason("WritePrinter");
      sent = false;
    }
  }
  {
    HeldInterruptions held;
    removeCleanUp(abortJob);
    runningJob = nullptr;
  }
  if (!sent) {
    AbortPrinter(printer);
  } else if (!EndDocPrinter(printer)) {
    reason = windowsReason("EndDocPrinterW");
    sent = false;
  }
  ClosePrinter(printer);
  return sent;
}

RawPrint spooler = nullptr;

/// The printer: the document is held in a file that goes when it closes and handed whole to
/// the spooler when it closes complete.
class PrinterSink : public DocumentSink {
 public:
  PrinterSink(int fd, RawPrint spool, const PrintJob& job) : fd_(fd), spool_(spool), job_(job) {}
  ~PrinterSink() override {
    if (fd_ >= 0) _close(fd_);
  }
  bool write(const char* data, size_t size) override {
    return writeAll(fd_, data, size) || fail(errno);
  }
  bool close(bool complete) override {
    if (fd_ < 0) return false;
    bool printed = complete && print();
    _close(fd_);
    fd_ = -1;
    return printed;
  }

 private:
  bool print() {
    if (_lseeki64(fd_, 0, SEEK_SET) != 0) return fail(errno);
    std::string reason;
    return spool_(fd_, job_, reason) || fail(reason);
  }

  int fd_;
  RawPrint spool_;
  PrintJob job_;
};

}  // namespace

void replaceSpoolerForTesting(RawPrint print) {
  spooler = print;
}

std::unique_ptr<DocumentSink> openPrinter(const PrintJob& job) {
  RawPrint print = spooler != nullptr ? spooler : spoolRaw;
  // A printer that the job names is looked for when the document is handed over: it fails
  // then as any refusal of the spooler does.
  if (spooler == nullptr && job.queue.empty() && defaultPrinter().empty()) return nullptr;
  int fd = openUnnamedFile(temporaryDirectory(), 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<PrinterSink>(fd, print, job);
}

}  // namespace kav
