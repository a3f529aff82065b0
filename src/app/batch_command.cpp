#include "app/batch_command.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app/convert_options.h"
#include "app/output_plan.h"
#include "app/run_summary.h"
#include "app/table_export.h"
#include "app/table_messages.h"
#include "export/format_options.h"
#include "export/temporary_files.h"
#include "export/workers.h"
#include "inputs/table_inputs.h"
#include "platform/host/host_io.h"

namespace korvelin::app {

namespace fs = std::filesystem;

namespace {

// The run summary, to a file or standard output: false when it could not be written.
bool WriteRunSummary(const ConvertOptions& options, const std::vector<TableResult>& results,
                     int status) {
  const std::string_view format = exporter::Extension(options.format.format);
  if (*options.summary == "-") {
    WriteSummary(std::cout, format, results, status, options.times);
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(*options.summary, std::ios::binary | std::ios::trunc);
  WriteSummary(out, format, results, status, options.times);
  out.close();
  return static_cast<bool>(out);
}

// A table's place in the run for its progress line: " (3 of 40)", nothing for a run of one.
std::vector<std::string> ProgressLabels(const std::vector<inputs::TableInput>& tables) {
  std::size_t count = 0;
  for (const inputs::TableInput& input : tables) count += input.kind != inputs::InputKind::Problem;
  std::vector<std::string> labels(tables.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < tables.size() && count > 1; ++i) {
    if (tables[i].kind == inputs::InputKind::Problem) continue;
    labels[i] = " (" + std::to_string(++n) + " of " + std::to_string(count) + ")";
  }
  return labels;
}

// The tables one after the other on this thread; --fail-fast stops at the first failure.
void RunInOrder(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
                host::HostIo& io, const OutputPlan& plan,
                const std::vector<inputs::TableInput>& tables, std::vector<TableResult>& results,
                bool& failed, bool& usage) {
  SharedOutputs shared;
  BatchConverter converter(options, messages, onTerminal, io, shared, options.format.Workers());
  const std::vector<std::string> labels = ProgressLabels(tables);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    converter.Take(tables[i], plan, labels[i]);
    if (options.failFast && converter.Failed() && i + 1 < tables.size()) {
      TableMessages(messages, "korvelin convert")
          .Line("stopped",
                "a table failed and --fail-fast was given; the tables after it are not converted");
      break;
    }
  }
  converter.CloseSharedOutputs();
  results = std::move(converter.Results());
  failed = converter.Failed();
  usage = converter.UsageFailed();
}

// The export threads each of `jobs` tables at once may have beside its own: the cores are
// shared among the tables, and a table's share beyond its own thread goes to its workers
// (--threads, where it fits in the share; else as many as the share has, none below three).
unsigned WorkersBeside(const ConvertOptions& options, unsigned jobs) {
  const unsigned share = std::max(exporter::Cores() / jobs, 1u);
  if (options.format.threads) return std::min(*options.format.threads, share - 1);
  return share < 3 ? 0 : std::min(share - 1, 3u);
}

// The runs of tables that go in order on one thread: those whose outputs have one name, and
// the members of a compressed archive that are read on from one to the next; each run in the
// order of its first table.
std::vector<std::vector<std::size_t>> InOrderGroups(const OutputPlan& plan,
                                                    const std::vector<inputs::TableInput>& tables) {
  const std::size_t n = tables.size();
  std::vector<std::size_t> root(n);
  for (std::size_t i = 0; i < n; ++i) root[i] = i;
  auto find = [&root](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::map<std::string, std::size_t> firstOf;  // a key: the first table that has it
  auto join = [&](const std::string& key, std::size_t i) {
    const auto [at, fresh] = firstOf.emplace(key, i);
    if (!fresh) root[find(i)] = find(at->second);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (tables[i].kind == inputs::InputKind::Problem) continue;
    join("output:" + fs::path(plan.For(tables[i])).lexically_normal().string(), i);
    if (tables[i].readOn) join("archive:" + tables[i].path, i);
  }
  std::vector<std::vector<std::size_t>> groups;
  std::map<std::size_t, std::size_t> groupOf;  // root -> its group
  for (std::size_t i = 0; i < n; ++i) {
    const auto [at, fresh] = groupOf.emplace(find(i), groups.size());
    if (fresh) groups.emplace_back();
    groups[at->second].push_back(i);
  }
  return groups;
}

// The tables on `jobs` threads. The tables whose outputs have one name go in order on one
// thread, so that each finds what the one before it left, as in order; every table's messages
// are kept and written in the order of the run, so outputs, messages and summary are the same
// for any number of threads.
void RunAtOnce(const ConvertOptions& options, std::ostream& messages, host::HostIo& io,
               const OutputPlan& plan, const std::vector<inputs::TableInput>& tables, unsigned jobs,
               std::vector<TableResult>& results, bool& failed, bool& usage) {
  const std::size_t n = tables.size();
  const std::vector<std::vector<std::size_t>> groups = InOrderGroups(plan, tables);
  std::vector<std::ostringstream> texts(n);
  std::vector<std::vector<TableResult>> outcomes(n);
  std::vector<char> failures(n, 0), usages(n, 0);
  std::vector<bool> done(n, false);
  std::mutex lock;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  // No more threads than runs of tables, which share the cores among them.
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, groups.size()));
  const unsigned workers = WorkersBeside(options, jobs);
  auto work = [&] {
    // The signals that end the command are taken on the thread that waits.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    for (std::size_t g = next++; g < groups.size(); g = next++) {
      SharedOutputs shared;
      for (const std::size_t i : groups[g]) {
        BatchConverter converter(options, texts[i], false, io, shared, workers);
        converter.Take(tables[i], plan, {});
        outcomes[i] = std::move(converter.Results());
        failures[i] = converter.Failed();
        usages[i] = converter.UsageFailed();
        const std::lock_guard<std::mutex> hold(lock);
        done[i] = true;
        finished.notify_one();
      }
    }
  };
  std::vector<std::jthread> threads;
  for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work);
  for (std::size_t i = 0; i < n; ++i) {
    std::unique_lock<std::mutex> hold(lock);
    finished.wait(hold, [&] { return done[i]; });
    hold.unlock();
    messages << texts[i].str() << std::flush;
    for (TableResult& result : outcomes[i]) results.push_back(std::move(result));
    failed = failed || failures[i] != 0;
    usage = usage || usages[i] != 0;
  }
  threads.clear();
}

// The line a run of several tables ends with on a terminal: "korvelin convert: 40 tables, 39
// converted, 1 failed; 1200000 records written in 3.2 s".
std::string TotalLine(const std::vector<TableResult>& results, double seconds) {
  std::uint64_t failed = 0;
  std::uint64_t written = 0;
  for (const TableResult& result : results) {
    failed += result.errorNumber != 0 ? 1 : 0;
    written += result.written;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f", seconds);
  return "korvelin convert: " + std::to_string(results.size()) + " tables, " +
         std::to_string(results.size() - failed) + " converted, " + std::to_string(failed) +
         " failed; " + std::to_string(written) + " records written in " + time + " s\n";
}

// Converts every table of the run; the exit status.
int RunTables(const ConvertOptions& options, std::ostream& messages, bool onTerminal,
              host::HostIo& io, const OutputPlan& plan,
              const std::vector<inputs::TableInput>& tables) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<TableResult> results;
  bool failed = false;
  bool usage = false;
  // One database, server or file of --into, standard output, or a run that stops at a
  // failure: in order.
  const bool inOrder =
      options.jobs <= 1 || tables.size() <= 1 || options.failFast || plan.toStandardOutput ||
      options.into || (options.Sqlite() && plan.file) || plan.server ||
      std::ranges::any_of(tables, [&plan](const inputs::TableInput& input) {
        return input.kind != inputs::InputKind::Problem && plan.ToStandardOutput(input);
      });
  if (inOrder) {
    RunInOrder(options, messages, onTerminal, io, plan, tables, results, failed, usage);
  } else {
    RunAtOnce(options, messages, io, plan, tables, options.jobs, results, failed, usage);
  }
  int status = usage ? UsageExit : failed ? FailedExit : 0;
  if (options.summary && !WriteRunSummary(options, results, status)) {
    TableMessages(messages, "korvelin convert")
        .Line(*options.summary, "the run summary could not be written");
    if (status == 0) status = FailedExit;
  }
  if (onTerminal && !options.quiet && results.size() > 1) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    messages << TotalLine(results, seconds) << std::flush;
  }
  return status;
}

}  // namespace

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal, host::HostIo& io) {
  const ParsedConvert parsed = ParseConvertArguments(args);
  if (parsed.options.help) {
    std::cout << ConvertHelp();
    return 0;
  }
  if (!parsed.error.empty()) return UsageError(messages, parsed.error);
  const ConvertOptions& options = parsed.options;

  OutputPlan plan;
  if (const std::optional<int> status = PlanOutputs(options, io, messages, plan)) return *status;
  const std::vector<inputs::TableInput> tables =
      inputs::ExpandInputs(io, options.tables, options.inputs);
  if (const std::optional<int> status = PlanInto(options, tables, messages, plan)) return *status;
  if (const std::optional<int> status = CheckPlan(options, plan, tables, messages)) return *status;
  return RunTables(options, messages, messagesOnTerminal, io, plan, tables);
}

int RunConvertCommand(std::span<const std::string> args, std::ostream& messages,
                      bool messagesOnTerminal) {
  return RunConvertCommand(args, messages, messagesOnTerminal, host::SystemHostIo());
}

// The entry for a real command line. The signal handling is set up before any output is opened.
// The terminal test is on standard error because the bar is drawn there, so it can still show when
// -o - sends the records into a pipe.
int RunConvertCommand(std::span<const std::string> args) {
  // Ended by a signal, the command leaves no temporary output behind.
  exporter::RemoveTemporariesOnSignal();
  return RunConvertCommand(args, std::cerr, isatty(STDERR_FILENO) == 1);
}

}  // namespace korvelin::app
