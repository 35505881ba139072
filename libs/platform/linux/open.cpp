/*
 * Hands a target to the desktop's default handler program, and shows a file in the file manager
 * through a session-bus call, falling back to opening its folder. Each starts a program and
 * reports the outcome through the optional callback from that program's exit handler, or at once
 * if the program could not start. A failure is described by the program's last output line, or
 * else by how it ended.
 */
#include "quobe/platform/open.hpp"

#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "quobe/platform/programs.hpp"

namespace quobe::platform {

namespace {

// The unreserved characters of URIs; they need no percent-encoding.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A handler that did not end with status 0: what it said last, else how it ended.
std::string failure_text(const std::string& program, int status, std::string last_line) {
  if (!last_line.empty()) return last_line;
  return program + " " + exit_text(status);
}

// A program ended by a signal counts as failed.
bool succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

void report(const Opened& done, OpenOutcome outcome) {
  if (done) done(std::move(outcome));
}

}  // namespace

void open_with_default_handler(const std::string& target, Opened done, const std::string& program) {
  auto started = start_program(
      {program, target},
      {.output = StartOptions::Output::last_line,
       .on_exit = [program, done](int status, std::string last_line) {
         if (succeeded(status)) return report(done, {});
         report(done, tl::unexpected(failure_text(program, status, std::move(last_line))));
       }});
  // When the start fails, done receives the start error.
  if (!started) report(done, tl::unexpected(std::move(started.error())));
}

std::string file_address(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path.string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte) || c == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
  }
  return out;
}

void show_in_file_manager(const std::filesystem::path& file, Opened done,
                          const FileManagerPrograms& programs) {
  // The folder is computed up front because both fallbacks open it.
  const std::string folder = file.parent_path().string();
  auto started = start_program({programs.bus, "--session", "--print-reply", "--reply-timeout=5000",
                                "--type=method_call", "--dest=org.freedesktop.FileManager1",
                                "/org/freedesktop/FileManager1",
                                "org.freedesktop.FileManager1.ShowItems",
                                "array:string:" + file_address(file), "string:"},
                               {.output = StartOptions::Output::discard,
                                // No session bus, or no file manager that speaks the call: the
                                // folder, as where there is none.
                                .on_exit = [folder, done, opener = programs.opener](int status, std::string) {
                                  // The bus call names a single item and an empty startup id. If
                                  // the call fails, the folder is opened instead and done reports
                                  // that outcome.
                                  if (succeeded(status)) return report(done, {});
                                  open_with_default_handler(folder, done, opener);
                                }});
  if (!started) open_with_default_handler(folder, std::move(done), programs.opener);
}

}  // namespace quobe::platform
