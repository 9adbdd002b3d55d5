/*
 * Checks the bookkeeping of open views on two levels: the manager's own list, seen through GetView
 * and OpenCount, and the nodes hanging on the Panel and View layers. The two can differ for a
 * while, because a view closed with its effect leaves the list before its node goes, so the tests
 * look at both.
 */
#include "screens/ui_mgr.h"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <vector>

#include "tests/game_support.h"
#include "tests/test_support.h"

namespace nf {
namespace {

class UiMgrTest : public test::GameTest {
 protected:
  static UIMgr& Ui() { return UIMgr::Instance(); }
};

TEST_F(UiMgrTest, ASecondShowOfAnOpenViewIsRefused) {
  Boot();
  test::LogCapture log;
  ASSERT_NE(Ui().ShowView("SetView"), nullptr);
  // The refusal is a null result, so a caller that uses the returned view has to check it.
  EXPECT_EQ(Ui().ShowView("SetView"), nullptr);
  EXPECT_EQ(log.Count("view SetView is has"), 1);
  EXPECT_EQ(Ui().View()->ChildCount(), 1u);
  EXPECT_EQ(UIMgr::OpenCount(), 2u);  // HomePanel and SetView
}

TEST_F(UiMgrTest, AViewClosedWithTheEffectLeavesTheStackAtOnceAndTheLayerAfterwards) {
  Boot();
  UICtrl* view = Ui().ShowView("SetView");
  ASSERT_NE(view, nullptr);
  Frames(30);
  Ui().CloseView("SetView", true);
  EXPECT_EQ(Ui().GetView("SetView"), nullptr);
  Frames(2);
  EXPECT_EQ(Ui().View()->ChildCount(), 1u) << "the node goes only when the shrinking ends";
  EXPECT_TRUE(Ui().CheckCanvasViewIsHasChild());
  Frames(30);
  EXPECT_EQ(Ui().View()->ChildCount(), 0u);
  EXPECT_FALSE(Ui().CheckCanvasViewIsHasChild());
}

TEST_F(UiMgrTest, ViewsOpenAgainAfterCloseAllViews) {
  Boot();
  ASSERT_NE(Ui().ShowView("SetView"), nullptr);
  Ui().CloseAllViews();
  EXPECT_EQ(UIMgr::OpenCount(), 0u);
  EXPECT_EQ(Ui().GetView("HomePanel"), nullptr);
  // Closing everything empties the layers but must leave them standing, as the views shown next
  // are hung on them.
  ASSERT_NE(Ui().View(), nullptr);
  ASSERT_NE(Ui().Panel(), nullptr);
  EXPECT_EQ(Ui().View()->ChildCount() + Ui().Panel()->ChildCount(), 0u);
  EXPECT_NE(Ui().ShowView("HomePanel"), nullptr);
  EXPECT_NE(Ui().ShowView("SetView"), nullptr);
  EXPECT_EQ(Ui().Panel()->ChildCount(), 1u);
  EXPECT_EQ(Ui().View()->ChildCount(), 1u);
}

TEST_F(UiMgrTest, ABestScoreBannerWithoutItsScoreRaisesAndClosesItself) {
  Boot();
  // Two ways for the score to be absent: no data at all, and a list with nothing in it.
  for (const UserDatas& missing : {UserDatas(), UserDatas(std::vector<std::any>{})}) {
    EXPECT_THROW(Ui().ShowView("BestScoreView", missing), std::runtime_error);
    EXPECT_EQ(Ui().GetView("BestScoreView"), nullptr);
    // The node of the failed view may need a frame to leave the layer.
    Frames(1);
    EXPECT_FALSE(Ui().CheckCanvasViewIsHasChild()) << "the banner would block every drag";
  }
  // With its score it opens as usual.
  EXPECT_NE(Ui().ShowView("BestScoreView", std::vector<std::any>{int32_t{5}}), nullptr);
}

}  // namespace
}  // namespace nf
