// Holds the single-instance lock in a process of its own, as a running tracker does, for the
// guard's tests:
//
//   quobe-lock-holder <folder> <key> [--for=<ms>] [--deaf]
//
// Once it holds the lock it writes the file <folder>/<key>.held. With --for it lets go after that
// many milliseconds and ends with 0; without it, it holds on until it is ended. --deaf ignores the
// request to end (SIGTERM), as a copy that hangs on its way out would.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "quobe/desktop/single_instance.hpp"

int main(int argc, char** argv) {
  using quobe::desktop::Claim;
  if (argc < 3) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString key = QString::fromLocal8Bit(argv[2]);
  std::optional<std::chrono::milliseconds> hold_for;
  for (int i = 3; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--deaf") std::signal(SIGTERM, SIG_IGN);
    if (argument.starts_with("--for=")) hold_for = std::chrono::milliseconds(std::atol(argv[i] + 6));
  }
  quobe::desktop::SingleInstance guard(folder, key);
  if (guard.claim() != Claim::ours) return 3;
  std::ofstream((folder + "/" + key + ".held").toStdString()) << "held\n";
  if (hold_for) {
    std::this_thread::sleep_for(*hold_for);
    return 0;
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
