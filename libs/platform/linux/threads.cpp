#include "quobe/platform/threads.hpp"

#include <array>
#include <exception>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace quobe::platform {
namespace {

std::string cut_name(std::string_view name) {
  if (name.size() <= max_thread_name_bytes) {
    return std::string(name);
  }
  std::size_t end = max_thread_name_bytes;
  // Step back over continuation bytes, so the cut never splits a character.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
    --end;
  }
  return std::string(name.substr(0, end));
}

}  // namespace

tl::expected<void, std::string> start_detached_thread(std::string_view name,
                                                      std::function<void()> body) {
  try {
    std::thread thread([name = cut_name(name), body = std::move(body)] {
      // The name only helps a developer; a thread without it works all the same.
      (void)::pthread_setname_np(::pthread_self(), name.c_str());
      body();
    });
    thread.detach();
    return {};
  } catch (const std::system_error& e) {
    return tl::unexpected(std::string(e.what()));
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

std::string current_thread_name() {
  std::array<char, 64> buffer{};
  if (::pthread_getname_np(::pthread_self(), buffer.data(), buffer.size()) != 0) {
    return {};
  }
  return std::string(buffer.data());
}

long current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace quobe::platform
