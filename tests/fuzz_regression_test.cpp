/*
 * Runs each file under the corpus folders through its fuzz target as an ordinary test, where a
 * failed check aborts the whole test process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/targets.h"

namespace nf {
namespace {

// Replays every kept fuzz input through its target: the faults they once
// found stay fixed.
TEST(FuzzRegressionTest, KeptInputsRunClean) {
  struct Target {
    const char* dir;
    void (*run)(const uint8_t*, size_t);
  } targets[] = {{"shapes", fuzz::ShapeTable}, {"csv", fuzz::CsvText}, {"record", fuzz::PlayerSlot}, {"tcp", fuzz::TcpStream}};
  std::filesystem::path root = std::filesystem::path(NINEFOLD_SOURCE_DIR) / "tests/fuzz/corpus";
  int replayed = 0;
  for (const Target& t : targets) {
    // Throws if a target's folder does not exist, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(root / t.dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      t.run(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  // Without this, empty corpus folders would pass with nothing replayed.
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace nf
