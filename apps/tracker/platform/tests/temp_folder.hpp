/*
 * Gives each test its own folder under the system temp directory, named from the process id and
 * the test's name. The folder is emptied on creation and deleted with the object. write puts a
 * file at a relative path inside it, making parent folders first.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace quobe::platform::testing {

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
  TempFolder() {
    // This is null outside a running test, so the object belongs inside a test body.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("quobe-platform-" + std::to_string(::getpid()) + "-" + test->name());
    // Clears anything left behind by an earlier run with the same pid and test name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::filesystem::path& relative,
                              std::string_view content) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

private:
  std::filesystem::path path_;
};

}  // namespace quobe::platform::testing
