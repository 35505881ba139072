#pragma once
// Handing a web address (or a file) to the desktop's default handler, as a player's double-click
// would: the browser opens a link page, the file manager a folder.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace quobe::platform {

// Starts `program` (xdg-open unless a test names another, looked up in PATH) with `target` as its
// one argument, never through a shell, and returns without waiting for it: the browser it starts
// may run for hours. The program starts with no signal blocked and every signal handled by
// default, whatever the calling thread had set up. An error only when it could not be started.
tl::expected<void, std::string> open_with_default_handler(const std::string& target,
                                                          const std::string& program = "xdg-open");

// The programs show_in_file_manager starts (looked up in PATH); tests name stand-ins.
struct FileManagerPrograms {
  std::string bus = "dbus-send";  // speaks to the session bus
  std::string opener = "xdg-open";
};

// Shows `file` selected in its folder, as "show in folder" does: asks the file manager through
// org.freedesktop.FileManager1's ShowItems on the session bus. When the bus tool cannot be
// started, or no file manager answers the call, the file's folder is opened with the default
// handler instead. Every program starts with an argument vector, never through a shell. Returns
// without waiting for the file manager; an error only when nothing could be started.
tl::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file,
                                                     const FileManagerPrograms& programs = {});

// The file:// address of an absolute path: every byte but the unreserved ones
// (A-Z a-z 0-9 - . _ ~) and "/" percent-encoded, so that nothing in a name can end the address
// or the list it stands in.
std::string file_address(const std::filesystem::path& path);

}  // namespace quobe::platform
