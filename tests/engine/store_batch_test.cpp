#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/log.h"
#include "engine/store.h"

namespace nf {
namespace {

// A batch commits as a whole: another connection (a later process) sees
// none of its writes until the commit, the writer sees them at once.
TEST(StoreBatchTest, WritesOfABatchCommitTogether) {
  Log::SetQuiet(true);
  auto dir = std::filesystem::temp_directory_path() / ("nf_batch_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "store.sqlite";
  {
    auto writer = KeyValueStore::Open(file);
    auto reader = KeyValueStore::Open(file);
    writer->SetInt("a", 1);
    writer->BeginBatch();
    writer->SetInt("a", 2);
    writer->SetString("b", "two");
    EXPECT_EQ(writer->GetInt("a"), 2);
    EXPECT_EQ(reader->GetInt("a"), 1);
    EXPECT_FALSE(reader->HasKey("b"));
    writer->CommitBatch();
    EXPECT_EQ(reader->GetInt("a"), 2);
    EXPECT_EQ(reader->GetString("b"), "two");
    // An empty batch writes nothing and leaves the store usable.
    writer->BeginBatch();
    writer->CommitBatch();
    writer->SetInt("c", 3);
    EXPECT_EQ(reader->GetInt("c"), 3);
  }
  std::filesystem::remove_all(dir);
  Log::SetQuiet(false);
}

}  // namespace
}  // namespace nf
