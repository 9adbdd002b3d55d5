/*
 * A pool keeps its idle nodes as children of one node per template path, so child order and count
 * show what it holds. Each test writes a small template to a temporary directory, points Resources
 * there and then starts the pool service. Get takes the front child or builds a new node when none
 * is left, Recycle appends at the back, and ClearNodePool keeps the nodes at the back.
 */
#include "services/node_pool_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/res_mgr.h"
#include "tests/test_support.h"

namespace nf {
namespace {

// Pools of the real block template, checked by child order.
class NodePoolMgrTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's files.
    root = std::filesystem::temp_directory_path() / ("nf_pool_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "prefabs/test");
    std::ofstream(root / "prefabs/test/PoolItem.json") << R"({"name": "PoolItem", "children": [{"name": "child"}]})";
    Resources::SetRoot(root);
    pool = &NodePoolMgr::Instance();
    pool->Init();
  }
  void TearDown() override {
    EngineTest::TearDown();
    // The root is global state that outlives the fixture, so it is put back before the directory
    // it names is deleted.
    Resources::SetRoot(NINEFOLD_ASSET_DIR);
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  // The path has no .json ending. It is also the pool's key and the name of the node that holds
  // the pool.
  static constexpr const char* kPath = "prefabs/test/PoolItem";
  NodePoolMgr* pool = nullptr;
};

TEST_F(NodePoolMgrTest, BuildsItsHiddenRoots) {
  ASSERT_NE(pool->NodePoolRoot(), nullptr);
  EXPECT_EQ(pool->NodePoolRoot()->Name(), "NodePoolRoot");
  EXPECT_FALSE(pool->NodePoolRoot()->ActiveSelf());
  EXPECT_EQ(pool->TempItemRoot()->Parent(), pool->NodePoolRoot());
}

TEST_F(NodePoolMgrTest, AddNodePoolFillsOnceAndIgnoresLaterCounts) {
  pool->AddNodePool(kPath, 5);
  pool->AddNodePool(kPath, 3);
  ASSERT_NE(pool->PoolNode(kPath), nullptr);
  EXPECT_EQ(pool->PoolNode(kPath)->ChildCount(), 5u);
  EXPECT_EQ(pool->PoolNode(kPath)->Name(), kPath);
}

TEST_F(NodePoolMgrTest, GetAndRecycleAreFirstInFirstOut) {
  pool->AddNodePool(kPath, 2);
  SceneNode* a = pool->PoolNode(kPath)->GetChild(0);
  SceneNode* b = pool->PoolNode(kPath)->GetChild(1);
  EXPECT_EQ(pool->Get(kPath), a);
  EXPECT_EQ(a->Parent(), pool->TempItemRoot());
  // The pool held only b, so it becomes b, a, and the next Get returns b, not the node just handed
  // back.
  pool->Recycle(kPath, a);
  EXPECT_EQ(pool->PoolNode(kPath)->GetChild(0), b);
  EXPECT_EQ(pool->PoolNode(kPath)->GetChild(1), a);
  EXPECT_EQ(pool->Get(kPath), b);
}

TEST_F(NodePoolMgrTest, AnEmptyPoolMakesNewInstances) {
  pool->AddNodePool(kPath, 0);
  SceneNode* first = pool->Get(kPath);
  SceneNode* second = pool->Get(kPath);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->Name(), "PoolItem");
}

TEST_F(NodePoolMgrTest, ClearNodePoolKeepsTheLastOnes) {
  struct Case {
    int residue;
    // Out of 4 nodes, residue 1 leaves 1, a negative residue counts as 0, and 10 is more than
    // there are, so all 4 stay.
    size_t left;
  } cases[] = {{1, 1}, {-3, 0}, {10, 4}};
  for (const Case& c : cases) {
    std::string path = std::string(kPath);
    pool->Init();  // a fresh pool table each case
    pool->AddNodePool(path, 4);
    SceneNode* last = pool->PoolNode(path)->GetChild(3);
    pool->ClearNodePool(path, c.residue);
    EXPECT_EQ(pool->PoolNode(path)->ChildCount(), c.left) << c.residue;
    if (c.left > 0) {
      EXPECT_EQ(pool->PoolNode(path)->GetChild(c.left - 1), last);
    }
  }
}

TEST_F(NodePoolMgrTest, UnregisteredPathsAndMissingTemplates) {
  test::LogCapture log;
  EXPECT_EQ(pool->Get("nope"), nullptr);
  SceneNode* loose = engine->Root().CreateChild("loose");
  pool->Recycle("nope", loose);
  EXPECT_TRUE(log.Contains("obj not in nope Pool"));
  EXPECT_EQ(loose->Parent(), &engine->Root());
  pool->AddNodePool("empty", 0);
  pool->Recycle("empty", nullptr);  // a registered pool, no node: warned, not crashed
  EXPECT_TRUE(log.Contains("Recycle: no node to put back in the empty Pool"));
  EXPECT_EQ(pool->PoolNode("empty")->ChildCount(), 0u);
  // The path is registered even though its template does not load: its pool node exists with no
  // children, and Get returns null.
  pool->AddNodePool("prefabs/missing", 2);
  EXPECT_TRUE(log.Contains("加载资源不存在assetName=prefabs/missing"));
  EXPECT_EQ(pool->PoolNode("prefabs/missing")->ChildCount(), 0u);
  EXPECT_EQ(pool->Get("prefabs/missing"), nullptr);
}

}  // namespace
}  // namespace nf
