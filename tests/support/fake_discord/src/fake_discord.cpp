/*
 * Runs a fake Discord IPC server on a Unix-domain socket. The constructor binds and listens, then
 * one background thread runs an asio io_context in which accept_loop takes connections and spawns
 * a serve coroutine for each. serve reads length-prefixed frames, records them in its connection's
 * slot, and writes the answer chosen by the settings the public setters change. The connection
 * list, frames, closed flags and answer settings are guarded by one mutex. Every change to them
 * notifies one condition variable, which wait_for_frames and wait_for_close sleep on.
 */
#include "quobe/test/fake_discord.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace quobe::test {

using asio::local::stream_protocol;

// Bytes are appended lowest first, so the layout does not depend on the machine's byte order:
// opcode 1 with payload "ab" gives 01 00 00 00 02 00 00 00 'a' 'b'.
std::string ipc_frame_bytes(std::uint32_t opcode, std::string_view payload) {
  std::string out;
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(opcode);
  put(static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

namespace {

// Reads the little-endian word at offset `at`, which is 0 for the opcode and 4 for the length:
// bytes 05 01 00 00 give 5 + 256 = 261.
std::uint32_t read_u32(const std::array<unsigned char, 8>& header, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(header[at + i]) << (8 * i);
  return v;
}

// hang_up, silent and scripted get an empty string because serve handles them itself, and an empty
// reply is never written.
std::string handshake_bytes(HandshakeAnswer answer) {
  switch (answer) {
    case HandshakeAnswer::ready:
      return ipc_frame_bytes(
          1, R"({"cmd":"DISPATCH","data":{"config":{"api_endpoint":"//discord.com/api"},)"
             R"("user":{"id":"1","username":"driver"},"v":1},"evt":"READY","nonce":null})");
    case HandshakeAnswer::oversized: {
      std::string bytes = ipc_frame_bytes(1, "");
      // The zero length field becomes FF FF FF FF, announcing 4294967295 payload bytes, yet only
      // the 17 bytes of JSON start that follow are ever sent.
      bytes[4] = bytes[5] = bytes[6] = bytes[7] = '\xFF';
      return bytes + R"({"cmd":"DISPATCH")";
    }
    case HandshakeAnswer::over_64_kib: {
      const std::string start = R"({"evt":"READY","pad":")", end = R"("})";
      // The padding makes the payload exactly 65537 bytes: the 22-byte start plus the 2-byte end
      // leave 65537 - 24 = 65513 'x'.
      return ipc_frame_bytes(
          1, start + std::string(64 * 1024 + 1 - start.size() - end.size(), 'x') + end);
    }
    case HandshakeAnswer::not_json:
      return ipc_frame_bytes(1, "READY");
    case HandshakeAnswer::broken_utf8:
      return ipc_frame_bytes(1, "{\"evt\":\"READY\xFF\"}");
    case HandshakeAnswer::hang_up:
    case HandshakeAnswer::silent:
    case HandshakeAnswer::scripted:
      break;
  }
  return {};
}

}  // namespace

// `answer` and every member after `mutex` are read or written only under that mutex; the sockets
// are used on the io thread.
struct FakeDiscord::Impl {
  struct Connection {
    std::shared_ptr<stream_protocol::socket> socket;
    std::vector<IpcFrame> frames;
    bool closed = false;
  };

  std::filesystem::path path;
  HandshakeAnswer answer;
  asio::io_context io;
  stream_protocol::acceptor acceptor{io};

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Connection> connections;
  std::size_t answer_bytes = 0;
  std::string scripted_bytes;
  bool scripted_hang_up = true;

  std::thread thread;

  // The index is taken from the vector's size under the same lock as the push, so each serve
  // coroutine owns the slot it was given even as the vector grows.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = std::make_shared<stream_protocol::socket>(io);
      co_await acceptor.async_accept(*socket, asio::use_awaitable);
      std::size_t index;
      {
        std::lock_guard lock(mutex);
        index = connections.size();
        connections.push_back({socket, {}, false});
      }
      changed.notify_all();
      asio::co_spawn(io, serve(socket, index), asio::detached);
    }
  }

  // Any read or write error, including one caused by closing the socket, lands in the catch. The
  // handshake answer is chosen when the first frame arrives, not at accept, so a setter called in
  // between still applies.
  asio::awaitable<void> serve(std::shared_ptr<stream_protocol::socket> socket, std::size_t index) {
    try {
      for (bool first = true;; first = false) {
        std::array<unsigned char, 8> header{};
        co_await asio::async_read(*socket, asio::buffer(header), asio::use_awaitable);
        IpcFrame frame{read_u32(header, 0), std::string(read_u32(header, 4), '\0')};
        co_await asio::async_read(*socket, asio::buffer(frame.payload), asio::use_awaitable);

        std::string reply;
        bool hang_up_after = false;
        if (first) {
          // Recorded on arrival: a client may rightly hang up in the middle of a bad answer.
          record(index, std::move(frame));
          HandshakeAnswer now;
          {
            std::lock_guard lock(mutex);
            now = answer;
            if (now == HandshakeAnswer::scripted) {
              reply = scripted_bytes;
              hang_up_after = scripted_hang_up;
            }
          }
          if (now == HandshakeAnswer::hang_up) break;
          // silent gives an empty reply, so nothing is written and the loop reads on, treating
          // later frames as commands.
          if (now != HandshakeAnswer::scripted) reply = handshake_bytes(now);
        } else {
          std::size_t size = 0;
          {
            std::lock_guard lock(mutex);
            size = answer_bytes;
          }
          // answer_commands_with(100) gives a payload of 30 + 100 + 2 = 132 bytes.
          if (size > 0) {
            reply = ipc_frame_bytes(1, R"({"cmd":"SET_ACTIVITY","data":")" +
                                           std::string(size, 'x') + R"("})");
          }
        }
        if (!reply.empty()) {
          co_await asio::async_write(*socket, asio::buffer(reply), asio::use_awaitable);
        }
        if (hang_up_after) break;
        // A command is recorded only after its answer is written, so wait_for_frames cannot see
        // one whose answer is still blocked on a full socket.
        if (!first) record(index, std::move(frame));
      }
    } catch (const std::system_error&) {
      // The client closed the connection, or hang_up() did.
    }
    {
      std::lock_guard lock(mutex);
      std::error_code ignored;
      // The close error is ignored because hang_up may have closed the socket already; either way
      // the slot is marked, which is what wait_for_close looks for.
      socket->close(ignored);
      connections[index].closed = true;
    }
    changed.notify_all();
  }

  void record(std::size_t index, IpcFrame frame) {
    {
      std::lock_guard lock(mutex);
      connections[index].frames.push_back(std::move(frame));
    }
    changed.notify_all();
  }

  // The predicate runs with the mutex held. The result is its value when the wait ends, so it is
  // false at timeout unless it has just come true.
  template <class Predicate>
  bool wait(std::chrono::milliseconds timeout, Predicate done) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, done);
  }
};

FakeDiscord::FakeDiscord(std::filesystem::path socket_path, HandshakeAnswer answer)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(socket_path);
  impl_->answer = answer;
  std::filesystem::create_directories(impl_->path.parent_path());
  // Binding fails while a file exists at the path, so any leftover one is removed first.
  std::filesystem::remove(impl_->path);
  stream_protocol::endpoint endpoint(impl_->path.string());
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeDiscord::~FakeDiscord() {
  // The coroutines are abandoned mid-wait; joining before Impl is destroyed keeps the io thread
  // off freed state.
  impl_->io.stop();
  impl_->thread.join();
  std::error_code ignored;
  std::filesystem::remove(impl_->path, ignored);
}

void FakeDiscord::answer_commands_with(std::size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer_bytes = bytes;
}

void FakeDiscord::answer_handshakes(HandshakeAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer = answer;
}

void FakeDiscord::answer_handshake_with(std::string bytes, bool then_hang_up) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer = HandshakeAnswer::scripted;
  impl_->scripted_bytes = std::move(bytes);
  impl_->scripted_hang_up = then_hang_up;
}

std::size_t FakeDiscord::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size();
}

std::vector<IpcFrame> FakeDiscord::frames(std::size_t index) const {
  std::lock_guard lock(impl_->mutex);
  // An index not yet accepted gives an empty vector. The frames are copied, so the caller can read
  // them while the io thread appends.
  if (index >= impl_->connections.size()) return {};
  return impl_->connections[index].frames;
}

bool FakeDiscord::wait_for_frames(std::size_t index, std::size_t count,
                                  std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] {
    return index < impl_->connections.size() && impl_->connections[index].frames.size() >= count;
  });
}

bool FakeDiscord::wait_for_close(std::size_t index, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] {
    return index < impl_->connections.size() && impl_->connections[index].closed;
  });
}

void FakeDiscord::hang_up() {
  std::promise<void> done;
  // The sockets are closed on the io thread, which alone runs the coroutines using them. Each
  // serve then fails its pending read and marks its slot closed later, so the flags may lag this
  // return; tests use wait_for_close.
  asio::post(impl_->io, [&] {
    std::lock_guard lock(impl_->mutex);
    for (auto& connection : impl_->connections) {
      std::error_code ignored;
      connection.socket->close(ignored);
    }
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace quobe::test
