// quobe-fake-web-service: the scripted web service as a process of its own, for tests that run the
// whole program (which finds it through QUOBE_API_URL). It prints its base address as the first
// line, then every request it receives as one JSON line {"method","path","body"}. Each line on its
// standard input scripts a reply, and is answered with {"scripted":N} (N lines so far) once it
// holds:
//
//   {"method":"POST","path":"/api/v1/tracker/jobs","status":201,"body":"{...}"}
//
// becomes the path's standing reply; with "once":true it is queued for one request instead. It ends
// when its standard input closes, so it never outlives the test that started it.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "quobe/testing/web_service.hpp"

namespace {

using quobe::testing::ScriptedReply;
using quobe::testing::WebService;

bool script(WebService& service, const std::string& line) {
  const auto entry = nlohmann::json::parse(line, nullptr, false);
  if (!entry.is_object() || !entry.contains("method") || !entry.contains("path")) return false;
  ScriptedReply reply(entry.value("status", 200), entry.value("body", std::string("{}")));
  const std::string method = entry["method"].get<std::string>();
  const std::string path = entry["path"].get<std::string>();
  if (entry.value("once", false)) {
    service.push(method, path, std::move(reply));
  } else {
    service.set_reply(method, path, std::move(reply));
  }
  return true;
}

}  // namespace

int main() {
  WebService service;
  std::cout << service.base() << std::endl;

  std::mutex output;
  std::atomic<bool> input_closed{false};
  std::thread input([&] {
    std::size_t scripted = 0;
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      if (!script(service, line)) {
        std::cerr << "not a reply: " << line << std::endl;
        continue;
      }
      const std::lock_guard lock(output);
      std::cout << nlohmann::json{{"scripted", ++scripted}}.dump() << std::endl;
    }
    input_closed = true;
  });

  std::size_t printed = 0;
  while (!input_closed) {
    service.wait_for_requests(printed + 1, std::chrono::milliseconds(100));
    const auto requests = service.requests();
    const std::lock_guard lock(output);
    for (; printed < requests.size(); ++printed) {
      const auto& request = requests[printed];
      const nlohmann::json line{{"method", request.method}, {"path", request.path}, {"body", request.body}};
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    }
  }
  input.join();
  service.stop();
  return 0;
}
