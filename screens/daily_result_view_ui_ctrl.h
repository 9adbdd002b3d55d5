#pragma once

#include <string>

#include "screens/ui_mgr.h"

namespace nf {

// The daily game's end: the day, the score and the moves, the line to share
// with a button that copies it to the clipboard, and home. Opened with four
// values: the day ("YYYY-MM-DD"), the score and the moves (int32_t) and the
// share line (std::string).
class DailyResultView_UICtrl : public UICtrl {
 public:
  void OnShowView(const UserDatas& userDatas) override;
  void OnCloseView() override {}
  void Start() override;
  void OnCopyCallBack();
  void OnHomeCallBack();
  const std::string& ShareLine() const { return shareLine_; }

 private:
  std::string shareLine_;
};

}  // namespace nf
