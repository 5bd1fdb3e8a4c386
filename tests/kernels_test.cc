// The document is the same whichever kernels scan and escape its bytes: each run here caps the
// kernels with KAV_KERNELS, or runs the binary on an emulated processor that offers only the
// plainest of them, and compares its document with that of the byte loops.

#include "textio/kernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace kav {
namespace {

using testing::readFile;
using testing::runKav;
using testing::RunResult;
using testing::TempDir;
using testing::utf8;

using Flags = std::vector<std::string>;

const std::vector<Flags> kFlagSets = {{},     {"-C"},  {"-N"}, {"-C", "-N"}, {"-EU", "-C", "-N"},
                                      {"-S"}, {"-PA4"}};
const std::vector<std::string> kLevels = {"scalar", "sse2", "ssse3", "avx2"};

/// Lines of every length from 0 to 200 and from 499 to 530, of bytes that the escapes and scans
/// treat apart (parentheses, backslashes, tabs, carriage returns, bytes from 0x80 up), with
/// NULs and form feeds among them.
std::string byteText() {
  std::string text;
  const std::string alphabet = "abc(d)e\\f\tg h\ri\x85j\xe9k";
  auto line = [&](size_t length, size_t seed) {
    for (size_t i = 0; i < length; ++i) text += alphabet[(i * 7 + seed) % alphabet.size()];
    if (seed % 37 == 5) text += '\f';
    if (seed % 53 == 11) text += '\0';
    text += seed % 29 == 3 ? "\r\n" : "\n";
  };
  for (size_t length = 0; length <= 200; ++length) line(length, length);
  for (size_t length = 499; length <= 530; ++length) line(length, length);
  line(5000, 1);
  // Plain lines, the kind the scans take by the run.
  for (size_t length = 0; length <= 130; ++length) text += std::string(length, 'x') + "\n";
  return text;
}

/// UTF-8 lines of every length with wide and combining characters, Greek and Cyrillic letters,
/// and bytes that begin no UTF-8 sequence.
std::string decodedText() {
  std::string text;
  for (size_t length = 0; length <= 200; length += 3) {
    for (size_t i = 0; i < length; ++i) {
      switch ((i + length) % 9) {
        case 0:
          text += utf8(0x3B1 + i % 24);
          break;
        case 1:
          text += utf8(0x430 + i % 32);
          break;
        case 2:
          text += utf8(0x4E00 + i);
          break;  // wide
        case 3:
          text += "e" + utf8(0x301);
          break;  // combines into one letter
        case 4:
          text += utf8(0x308);
          break;  // combines with what is before it
        case 5:
          text += '\t';
          break;
        case 6:
          text += "\xe9";
          break;  // no UTF-8 sequence
        default:
          text += static_cast<char>('a' + i % 26);
      }
    }
    text += "\n";
  }
  return text;
}

/// The arguments of a run that prints both texts with `flags` into `output`.
std::vector<std::string> arguments(const Flags& flags, const std::string& output) {
  std::vector<std::string> result = flags;
  result.insert(result.end(), {"bytes.txt", "decoded.txt", "-D" + output});
  return result;
}

/// The flags as they stand on a command line, for the messages of a failure.
std::string shown(const Flags& flags) {
  std::string text;
  for (const std::string& flag : flags) text += (text.empty() ? "" : " ") + flag;
  return "flags \"" + text + "\"";
}

TEST(Kernels, CapsNeverOfferWhatTheProcessorLacks) {
  Kernels all{true, true, true};
  Kernels none = kernelsUpTo(KernelLevel::kScalar, all);
  EXPECT_FALSE(none.sse2 || none.ssse3 || none.avx2);
  Kernels sse2 = kernelsUpTo(KernelLevel::kSse2, all);
  EXPECT_TRUE(sse2.sse2 && !sse2.ssse3 && !sse2.avx2);
  Kernels ssse3 = kernelsUpTo(KernelLevel::kSsse3, all);
  EXPECT_TRUE(ssse3.sse2 && ssse3.ssse3 && !ssse3.avx2);
  Kernels withoutShuffles = kernelsUpTo(KernelLevel::kAvx2, Kernels{true, false, true});
  EXPECT_TRUE(withoutShuffles.sse2 && !withoutShuffles.ssse3 && !withoutShuffles.avx2);
}

TEST(Kernels, EveryKernelGivesTheDocumentOfTheByteLoops) {
  TempDir dir;
  dir.write("bytes.txt", byteText());
  dir.write("decoded.txt", decodedText());
  for (const Flags& flags : kFlagSets) {
    RunResult scalar = runKav(arguments(flags, "scalar.ps"), {"KAV_KERNELS=scalar"});
    ASSERT_EQ(scalar.status, 0) << shown(flags) << scalar.error;
    const std::string expected = readFile("scalar.ps");
    ASSERT_GT(expected.size(), 10000u) << shown(flags);
    for (const std::string& level : kLevels) {
      RunResult run = runKav(arguments(flags, level + ".ps"), {"KAV_KERNELS=" + level});
      EXPECT_EQ(run.status, 0) << shown(flags) << ", " << level;
      EXPECT_EQ(run.error, scalar.error) << shown(flags) << ", " << level;
      EXPECT_TRUE(readFile(level + ".ps") == expected) << shown(flags) << ", " << level;
    }
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{}, std::vector<std::string>{"KAV_KERNELS=avx512"}}) {
      RunResult uncapped = runKav(arguments(flags, "uncapped.ps"), environment);
      EXPECT_EQ(uncapped.error, scalar.error) << shown(flags);
      EXPECT_TRUE(readFile("uncapped.ps") == expected) << shown(flags);
    }
  }
  testing::expectRenders("scalar.ps");
}

/// The emulator on the PATH, or "" when there is none.
std::string emulator() {
  if (!testing::haveProgram("qemu-x86_64")) return "";
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= directories.size()) {
    size_t colon = directories.find(':', at);
    if (colon == std::string::npos) colon = directories.size();
    std::filesystem::path candidate =
        std::filesystem::path(directories.substr(at, colon - at)) / "qemu-x86_64";
    if (std::filesystem::exists(candidate)) return candidate.string();
    at = colon + 1;
  }
  return "";
}

#if defined(__x86_64__)
// A processor of the first x86-64 kind: SSE2 but neither SSSE3 nor AVX2.
TEST(Kernels, AnEmulatedPlainProcessorGivesTheNativeDocuments) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' shadow memory, reserved up front, takes many gigabytes under the emulator;
  // the static binary of the plain build is the one run here.
  GTEST_SKIP() << "runs the plain build's static binary, not a sanitized one";
#endif
  std::string qemu = emulator();
  if (qemu.empty()) GTEST_SKIP() << "qemu-x86_64 (Debian's qemu-user) is not installed";
  TempDir dir;
  dir.write("bytes.txt", byteText());
  dir.write("decoded.txt", decodedText());
  for (const Flags& flags : {Flags{}, Flags{"-C", "-N"}, Flags{"-EU", "-C", "-N"}, Flags{"-S"}}) {
    RunResult native = runKav(arguments(flags, "native.ps"));
    ASSERT_EQ(native.status, 0) << shown(flags) << native.error;
    std::vector<std::string> emulated = {"-cpu", "qemu64", KAV_BINARY};
    for (const std::string& argument : arguments(flags, "emulated.ps")) {
      emulated.push_back(argument);
    }
    RunResult run = testing::Process(qemu, emulated, testing::kavEnvironment({})).wait();
    EXPECT_EQ(run.status, 0) << shown(flags) << run.error;
    EXPECT_EQ(run.error, native.error) << shown(flags);
    EXPECT_TRUE(readFile("emulated.ps") == readFile("native.ps")) << shown(flags);
  }
}
#endif

}  // namespace
}  // namespace kav
