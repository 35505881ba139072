// quobe-web-service: the scripted web service of the tests as a process of its own, which the
// tracker finds through QUOBE_API_URL. It prints its base address as the first line.
//
// For the tests of the whole program (no arguments) it then prints every request it receives as
// one JSON line {"method","path","body"}. Each line on its standard input scripts a reply, and is
// answered with {"scripted":N} (N lines so far) once it holds:
//
//   {"method":"POST","path":"/api/v1/tracker/jobs","status":201,"body":"{...}"}
//
// becomes the path's standing reply; with "once":true it is queued for one request instead. It ends
// when its standard input closes, so it never outlives the test that started it.
//
// For a developer, --account answers as the web service of one driver's account would: linking
// (the verification page, opened in a browser or fetched with curl, approves the code), the
// account summary, jobs (a delivered one accepted with a new rank and an achievement, so the job
// popup shows them, a cancelled one as cancelled; each joins the summary's history) and positions
// (tools/web-service/account.cpp). It prints each request as "METHOD path", still takes script lines, and runs until
// Ctrl-C. --port N listens on that port instead of a free one.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "account.hpp"
#include "quobe/test/web_service.hpp"

namespace {

using quobe::test::RecordedRequest;
using quobe::test::ScriptedReply;
using quobe::test::WebService;

volatile std::sig_atomic_t stop_signal = 0;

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

int usage() {
  std::cerr << "usage: quobe-web-service [--account] [--port N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool account = false;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--account") {
      account = true;
    } else if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
      if (port <= 0 || port > 65535) return usage();
    } else {
      return usage();
    }
  }

  std::optional<WebService> listening;
  try {
    listening.emplace(port);
  } catch (const std::exception& error) {
    std::cerr << "quobe-web-service: " << error.what() << std::endl;
    return 1;
  }
  WebService& service = *listening;
  std::cout << service.base() << std::endl;
  if (account) {
    quobe::tools::script_account(service);
    std::signal(SIGINT, [](int) { stop_signal = 1; });
    std::signal(SIGTERM, [](int) { stop_signal = 1; });
    std::cout << "The web service of the driver Ana Lind, until Ctrl-C. Start the tracker with\n"
              << "  QUOBE_API_URL=" << service.base() << " make run\n"
              << "\"Link account\" shows the code; fetching " << service.base() << quobe::tools::link_page
              << " (in a browser, or with curl) approves it.\n"
              << "Delivered jobs are accepted with a new rank and an achievement, cancelled ones as cancelled;\n"
              << "each joins the account's history." << std::endl;
  }

  std::mutex output;
  std::atomic<bool> input_closed{false};
  // Left running at the end: it may wait on a terminal for a line that never comes.
  std::thread([&] {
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
  }).detach();

  std::size_t printed = 0;
  while (stop_signal == 0 && (account || !input_closed)) {
    service.wait_for_requests(printed + 1, std::chrono::milliseconds(100));
    const auto requests = service.requests();
    const std::lock_guard lock(output);
    for (; printed < requests.size(); ++printed) {
      const auto& request = requests[printed];
      if (account) {
        quobe::tools::follow_account(service, request);
        std::cout << request.method << ' ' << request.path << std::endl;
        continue;
      }
      const nlohmann::json line{{"method", request.method}, {"path", request.path}, {"body", request.body}};
      std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
    }
  }
  service.stop();
  std::cout.flush();
  std::_Exit(0);
}
