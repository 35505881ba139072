// The reader of Discord's frames over a real local socket, against a peer that answers the
// handshake with any bytes and hangs up: every frame it gives is whole and within the limit, it
// never takes more than was sent, and it ends with an error, never a crash or a wait for bytes
// that will not come.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "fuzz_checks.hpp"
#include "quobe/test/fake_discord.hpp"
#include "quobe/tracker/presence.hpp"

namespace {

using quobe::fuzz::check;
using namespace std::chrono_literals;

std::filesystem::path socket_path() {
  return std::filesystem::temp_directory_path() /
         ("quobe-fuzz-discord-" + std::to_string(::getpid())) / "discord-ipc-0";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quobe::test::FakeDiscord discord(socket_path());
  const std::string sent(quobe::fuzz::text_of(data, size));
  discord.answer_handshake_with(sent);

  auto socket = quobe::platform::connect_local_socket(socket_path(), 2s);
  check(socket.has_value());
  using quobe::tracker::IpcOpcode;
  check(socket->write_all(quobe::tracker::ipc_frame(IpcOpcode::handshake, "{}"), 2s).has_value());

  std::size_t taken = 0;
  for (;;) {
    const auto frame = quobe::tracker::read_ipc_frame(*socket, 2s);
    if (!frame) break;
    check(frame->payload.size() <= quobe::tracker::max_ipc_payload);
    taken += 8 + frame->payload.size();
    check(taken <= sent.size());
  }
  return 0;
}
