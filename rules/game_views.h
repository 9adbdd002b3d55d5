#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace nf {

enum class PanelName_Enum { HOME = 0, GAME = 1 };

// What the game rules announce and request of the screens, which sit above
// them: the screens implement it and install the way to reach them once,
// before main. The rules never name a view.
class GameViews {
 public:
  // How the rules reach the screens; may create the view stack on first use.
  using Finder = GameViews& (*)();

  // The installed screens. Throws std::logic_error when nothing is installed.
  static GameViews& Get() {
    if (!finder_) throw std::logic_error("no screens are installed for the game rules");
    return finder_();
  }
  // Called once, during static initialisation, by the screens.
  static void Install(Finder finder) { finder_ = finder; }

  // GAME: the game panel opens and the home panel closes; HOME: the reverse.
  virtual void ShowPanel(PanelName_Enum panel) = 0;
  // A new game begins with a best score to beat: the banner shows it.
  virtual void ShowBestScore(int32_t historyScore) = 0;
  // The score or the best score changed; an open game panel shows both.
  virtual void ScoreChanged(int32_t score, int32_t historyScore) = 0;
  // No waiting piece fits: the game-over dialog opens.
  virtual void GameOver() = 0;
  // The daily game's end: its result view opens (not the game-over dialog).
  struct DailyOutcome {
    std::string date;  // "YYYY-MM-DD"
    int32_t score = 0;
    int32_t moves = 0;
    std::string shareLine;
  };
  virtual void DailyOver(const DailyOutcome& outcome) = 0;
  // Whether anything is open on the view layer (a dialog, a banner) above
  // the panels.
  virtual bool ViewOpen() const = 0;

 protected:
  GameViews() = default;
  GameViews(const GameViews&) = default;
  GameViews& operator=(const GameViews&) = default;
  ~GameViews() = default;

 private:
  static inline Finder finder_ = nullptr;
};

}  // namespace nf
