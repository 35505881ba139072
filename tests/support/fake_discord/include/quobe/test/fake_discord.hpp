#pragma once
// A fake Discord desktop client for tests: listens on a local socket (discord-ipc-N in a test's
// own folder), records every frame each connection sends, answers the handshake the way a test
// asks (a real client's READY, or something broken or hostile) and can hang up on its clients.
//
//   quobe::test::FakeDiscord discord(temp / "discord-ipc-0");
//   ... the code under test connects and writes ...
//   ASSERT_TRUE(discord.wait_for_frames(0, 2));
//   EXPECT_EQ(discord.frames(0)[1].opcode, 1u);

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quobe::test {

struct IpcFrame {
  std::uint32_t opcode = 0;
  std::string payload;
  friend bool operator==(const IpcFrame&, const IpcFrame&) = default;
};

// The bytes of one frame: opcode and payload length (both 32-bit little-endian), then the payload.
std::string ipc_frame_bytes(std::uint32_t opcode, std::string_view payload);

// How the fake answers the first frame of a connection.
enum class HandshakeAnswer {
  ready,        // a READY frame with a JSON payload, as the real client sends
  oversized,    // a header announcing a payload of 4 GiB less one byte, then a few bytes
  over_64_kib,  // a whole frame whose JSON payload is 64 KiB and one byte long
  hang_up,      // closes the connection without a word
  silent,       // never answers, keeps the connection open
  not_json,     // a frame whose payload is no JSON
  broken_utf8,  // a frame whose payload is JSON with a byte that is no UTF-8
  scripted,     // the bytes given to answer_handshake_with, whatever they are
};

class FakeDiscord {
 public:
  explicit FakeDiscord(std::filesystem::path socket_path,
                       HandshakeAnswer answer = HandshakeAnswer::ready);
  ~FakeDiscord();
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  // From now on every frame after the handshake is answered with a frame of about `bytes` bytes,
  // written whole before the next frame is read, as a client that blocks on a full socket would;
  // such a frame counts as received only once its answer is written. 0: no answers (the
  // default).
  void answer_commands_with(std::size_t bytes);

  // How the handshakes of later connections are answered.
  void answer_handshakes(HandshakeAnswer answer);
  // Later handshakes are answered with exactly these bytes (HandshakeAnswer::scripted), after which
  // the connection is closed, unless `then_hang_up` is false.
  void answer_handshake_with(std::string bytes, bool then_hang_up = true);

  // Connections accepted so far, in order.
  std::size_t connections() const;
  // The frames that connection `index` has sent so far.
  std::vector<IpcFrame> frames(std::size_t index) const;
  // Waits until connection `index` has sent at least `count` frames; false after `timeout`.
  bool wait_for_frames(std::size_t index, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until connection `index` is closed, by the client or by this side; false after
  // `timeout`.
  bool wait_for_close(std::size_t index,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Closes every open connection from this side, as a Discord client that quits, and returns
  // once they are closed.
  void hang_up();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quobe::test
