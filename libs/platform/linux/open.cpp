#include "quobe/platform/open.hpp"

#include <vector>

#include <sys/wait.h>

#include "quobe/platform/programs.hpp"

namespace quobe::platform {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

tl::expected<void, std::string> open_with_default_handler(const std::string& target,
                                                          const std::string& program) {
  return start_program({program, target});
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

tl::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file,
                                                     const FileManagerPrograms& programs) {
  const std::string folder = file.parent_path().string();
  auto started = start_program({programs.bus, "--session", "--print-reply", "--reply-timeout=5000",
                                "--type=method_call", "--dest=org.freedesktop.FileManager1",
                                "/org/freedesktop/FileManager1",
                                "org.freedesktop.FileManager1.ShowItems",
                                "array:string:" + file_address(file), "string:"},
                               {.quiet = true,
                                // No session bus, or no file manager that speaks the call: the
                                // folder, as where there is none.
                                .on_exit = [folder, opener = programs.opener](int status) {
                                  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                                    (void)open_with_default_handler(folder, opener);
                                  }
                                }});
  if (!started) return open_with_default_handler(folder, programs.opener);
  return {};
}

}  // namespace quobe::platform
