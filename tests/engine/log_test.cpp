#include "engine/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/problem_file.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    dir = fs::temp_directory_path() /
          ("nf_log_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override {
    Log::CloseFile();
    Log::SetQuiet(false);
    fs::remove_all(dir);
  }
  static std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  fs::path dir;
};

TEST_F(LogFileTest, EveryLevelReachesTheFileWordForWordInAFolderItMakes) {
  std::string error;
  ASSERT_TRUE(Log::OpenFile(dir / "deep/ninefold.log", error)) << error;
  Log::Info("InitFramework ...");
  Log::Warning("missing resource");
  Log::Error("储存失败");
  auto lines = Lines(dir / "deep/ninefold.log");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with("] [info] InitFramework ...")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("] [warning] missing resource")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("] [error] 储存失败")) << lines[2];
  // Closed, the file gets nothing more, and the sinks still see lines.
  Log::CloseFile();
  test::LogCapture capture;
  Log::Info("after");
  EXPECT_EQ(Lines(dir / "deep/ninefold.log").size(), 3u);
  EXPECT_TRUE(capture.Contains("after"));
}

TEST_F(LogFileTest, TheFileRotatesIntoAFewFilesOfBoundedSize) {
  std::string error;
  ASSERT_TRUE(Log::OpenFile(dir / "ninefold.log", error)) << error;
  // Twice what the files together hold, in lines like a save's record.
  std::string record(1000, 'x');
  size_t total = 2 * Log::FILE_BYTES * (Log::FILE_COUNT + 1);
  for (size_t written = 0; written < total; written += record.size()) Log::Info(record);
  Log::Info("the newest line");
  Log::CloseFile();
  std::vector<fs::path> files;
  for (auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  EXPECT_EQ(files.size(), Log::FILE_COUNT + 1);
  for (auto& f : files) EXPECT_LE(fs::file_size(f), Log::FILE_BYTES) << f;
  for (size_t k = 1; k <= Log::FILE_COUNT; ++k)
    EXPECT_TRUE(fs::exists(dir / ("ninefold." + std::to_string(k) + ".log"))) << k;
  EXPECT_TRUE(Lines(dir / "ninefold.log").back().ends_with("] [info] the newest line"));
}

// A folder where the log cannot be rotated (here the names it would move to
// are taken by folders; elsewhere a folder that cannot be written while its
// file can) costs one warning of the log's own: nothing on stderr beside the
// terminal's lines, and the file keeps every line, the oldest too.
TEST_F(LogFileTest, ARotationThatCannotBeDoneIsOneWarningAndTheFileKeepsAppending) {
  for (const char* taken : {"ninefold.2.log", "ninefold.3.log"}) {
    fs::create_directories(dir / taken);
    std::ofstream(dir / taken / "in-the-way") << "x";  // a folder that is not empty is never replaced
  }
  std::string error;
  ASSERT_TRUE(Log::OpenFile(dir / "ninefold.log", error)) << error;
  test::LogCapture capture;
  ::testing::internal::CaptureStderr();
  Log::Info("the first line");
  std::string record(1000, 'x');
  for (size_t written = 0; written < 2 * Log::FILE_BYTES; written += record.size()) Log::Info(record);
  Log::Info("the newest line");
  std::string printed = ::testing::internal::GetCapturedStderr();
  Log::CloseFile();
  EXPECT_EQ(printed, "");
  int warnings = 0;
  for (auto& line : capture.Lines())
    if (line.level == LogLevel::Warning) {
      ++warnings;
      EXPECT_NE(line.text.find("the log file is no longer rotated: cannot move"), std::string::npos) << line.text;
    }
  EXPECT_EQ(warnings, 1);
  auto lines = Lines(dir / "ninefold.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().ends_with("] [info] the first line")) << lines.front();
  EXPECT_TRUE(lines.back().ends_with("] [info] the newest line")) << lines.back();
  EXPECT_GT(fs::file_size(dir / "ninefold.log"), 2 * Log::FILE_BYTES);
}

// The line that says saves fail is still there after the log has rotated
// it away: warnings and errors also go to a small file of their own, which
// keeps the newest of them across runs and nothing else.
TEST_F(LogFileTest, WarningsAndErrorsOutliveTheRotation) {
  std::string error;
  ASSERT_TRUE(Log::OpenFile(dir / "ninefold.log", error)) << error;
  Log::Error("store write failed: disk full");
  std::string record(1000, 'x');
  for (size_t written = 0; written < Log::FILE_BYTES * (Log::FILE_COUNT + 2); written += record.size()) Log::Info(record);
  Log::CloseFile();
  const fs::path problems = dir / "ninefold.problems.log";
  for (auto& entry : fs::directory_iterator(dir))
    if (entry.path() != problems) {
      for (const std::string& line : Lines(entry.path())) ASSERT_EQ(line.find("disk full"), std::string::npos) << entry.path();
    }
  ASSERT_EQ(Lines(problems).size(), 1u);
  EXPECT_TRUE(Lines(problems)[0].ends_with("] [error] store write failed: disk full")) << Lines(problems)[0];

  // A later run adds to it; it keeps the newest ProblemFile::LINES lines at
  // least and never grows past twice that.
  ASSERT_TRUE(Log::OpenFile(dir / "ninefold.log", error)) << error;
  const size_t more = 2 * ProblemFile::LINES + 5;
  for (size_t k = 0; k < more; ++k) {
    Log::Warning("warning " + std::to_string(k));
    ASSERT_LE(Lines(problems).size(), 2 * ProblemFile::LINES) << "after warning " << k;
  }
  Log::Info("not a problem");
  std::vector<std::string> kept = Lines(problems);
  ASSERT_GE(kept.size(), ProblemFile::LINES);
  EXPECT_EQ(kept.front().find("disk full"), std::string::npos) << "the oldest line was not dropped";
  EXPECT_TRUE(kept[kept.size() - ProblemFile::LINES].ends_with("] [warning] warning " + std::to_string(more - ProblemFile::LINES)));
  EXPECT_TRUE(kept.back().ends_with("] [warning] warning " + std::to_string(more - 1))) << kept.back();
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWhole) {
  std::string error;
  ASSERT_TRUE(Log::OpenFile(dir / "ninefold.log", error)) << error;
  constexpr int THREADS = 6, LINES = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([t] {
      std::string text = "thread " + std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t));
      for (int i = 0; i < LINES; ++i) Log::Info(text);
    });
  for (auto& t : threads) t.join();
  Log::CloseFile();
  auto lines = Lines(dir / "ninefold.log");
  ASSERT_EQ(lines.size(), static_cast<size_t>(THREADS * LINES));
  for (auto& line : lines) {
    size_t at = line.find("] [info] thread ");
    ASSERT_NE(at, std::string::npos) << line;
    int t = line[at + 16] - '0';
    EXPECT_TRUE(line.ends_with(std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t)))) << line;
  }
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedIsReportedAndNothingIsWritten) {
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "a file, not a folder";
  std::string error;
  EXPECT_FALSE(Log::OpenFile(dir / "plain/ninefold.log", error));
  EXPECT_FALSE(error.empty());
  test::LogCapture capture;
  Log::Info("still logged");
  EXPECT_TRUE(capture.Contains("still logged"));
}

}  // namespace
}  // namespace nf
