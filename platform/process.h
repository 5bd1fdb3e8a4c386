// What a run receives from the host when it starts: its standard streams, its arguments and
// its environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kav {

/// Readies the standard streams for a run: a closed one is filled so that using it fails as a
/// closed stream does, no file of the run takes its place and no name of it (`/dev/stdin`) is
/// an output; the streams carry bytes as they are (no newline conversion of the host's own).
void prepareStandardStreams();

/// The arguments of the command line, the program's name first, as the host's text (UTF-8 on
/// Windows, where the command line is wide text).
std::vector<std::string> commandArguments(int argc, char** argv);

/// The environment's `NAME=value` entries, in the same text as `commandArguments`.
std::vector<std::string> environmentEntries();

/// The directory that holds the running program's own file, or empty when it is not known.
std::string programDirectory();

/// Runs the program file `program` with `arguments` (its name first), the text `input` on its
/// standard input and its standard output taken into `output`; its standard error is the run's.
/// Returns its exit status, or -1 when it could not be started or was ended by a signal.
int runProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string_view input, std::string& output);

/// A program that runs beside the process and answers its requests: what is written to it goes
/// to its standard input, what it writes back is read from its standard output; its standard
/// error is the run's. Ended (its input closed, then waited for) when the object goes.
class Coprocess {
 public:
  Coprocess() = default;
  ~Coprocess();
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;

  /// Starts `program` with `arguments` (its name first); false when it cannot be started.
  bool start(const std::string& program, const std::vector<std::string>& arguments);
  bool running() const { return running_; }
  /// Writes all of `bytes` to the program; false when it no longer reads.
  bool send(std::string_view bytes);
  /// Reads exactly `size` bytes from the program into `bytes`; false when it ends first.
  bool receive(size_t size, std::string& bytes);
  /// Closes the program's input and waits for it to end.
  void stop();

 private:
  bool running_ = false;
  long long process_ = -1;  // the host's id of the program
  long long input_ = -1;    // the host's handles of the pipes
  long long output_ = -1;
};

/// The processors the process may run on (its affinity, as `taskset` sets it), at least 1.
int availableProcessors();

}  // namespace kav
