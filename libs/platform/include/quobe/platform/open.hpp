#pragma once
// Handing a web address (or a file) to the desktop's default handler, as a player's double-click
// would: the browser opens a link page, the file manager a folder.
//
//   open_with_default_handler(address, [](OpenOutcome opened) {
//     if (!opened) show("Couldn't open " + address + ": " + opened.error());
//   });
//
// Nothing here waits: the outcome comes once the handler has ended, on a thread of its own.

#include <filesystem>
#include <functional>
#include <string>

#include <tl/expected.hpp>

namespace quobe::platform {

// Nothing when the handler took the target, else why not, as the system says it.
using OpenOutcome = tl::expected<void, std::string>;
// Called exactly once with the outcome: before the call that was given it returns when nothing
// could be started, otherwise on the thread that collected the handler's exit. May be empty.
using Opened = std::function<void(OpenOutcome)>;

// Starts `program` (xdg-open unless a test names another, looked up in PATH) with `target` as its
// one argument, never through a shell, and returns without waiting for it: the browser it starts
// may run for hours. The program starts with no signal blocked and every signal handled by
// default, whatever the calling thread had set up. Its output (xdg-open's search for a browser,
// and the browser's own when xdg-open runs it) is kept from the terminal. It has opened the
// target when it ends with status 0; otherwise the outcome is the last line it wrote (xdg-open's
// "no method available for opening ..."), or how it ended when it wrote nothing.
void open_with_default_handler(const std::string& target, Opened done,
                               const std::string& program = "xdg-open");

// The programs show_in_file_manager starts (looked up in PATH); tests name stand-ins.
struct FileManagerPrograms {
  std::string bus = "dbus-send";  // speaks to the session bus
  std::string opener = "xdg-open";
};

// Shows `file` selected in its folder, as "show in folder" does: asks the file manager through
// org.freedesktop.FileManager1's ShowItems on the session bus. When the bus tool cannot be
// started, or no file manager answers the call, the file's folder is opened with the default
// handler instead, whose outcome is then the outcome. Every program starts with an argument
// vector, never through a shell; nothing waits.
void show_in_file_manager(const std::filesystem::path& file, Opened done,
                          const FileManagerPrograms& programs = {});

// The file:// address of an absolute path: every byte but the unreserved ones
// (A-Z a-z 0-9 - . _ ~) and "/" percent-encoded, so that nothing in a name can end the address
// or the list it stands in.
std::string file_address(const std::filesystem::path& path);

}  // namespace quobe::platform
