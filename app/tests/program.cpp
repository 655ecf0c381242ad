#include "app/tests/program.h"

#include <future>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "tests/support/environment.h"

namespace kelvane::testing {

ProgramRun run_kelvane(const std::vector<std::string>& args) {
#ifdef _WIN32
  const auto program = build_dir() / "app" / "kelvane.exe";
#else
  const auto program = build_dir() / "app" / "kelvane";
#endif
  platform::ChildOptions options;
  options.input = platform::Stream::Discard;
  options.output = platform::Stream::Pipe;
  options.error = platform::Stream::Pipe;
  ProgramRun run;
  auto child = platform::ChildProcess::spawn(program, args, options);
  EXPECT_TRUE(child.ok()) << "cannot start " << program << ": " << child.error().chain();
  if (!child.ok()) return run;
  // Both pipes at once: a program that fills one while the other is read would wait for ever.
  auto err = std::async(std::launch::async, [&] { return child->error().read_to_end(); });
  auto out = child->output().read_to_end();
  auto err_text = err.get();
  const auto code = child->wait();
  if (out.ok()) run.out = std::move(*out);
  if (err_text.ok()) run.err = std::move(*err_text);
  // A child ended by a signal (128 + its number) did not exit normally.
  if (code.ok() && *code < 128) run.exit_code = *code;
  return run;
}

}  // namespace kelvane::testing
