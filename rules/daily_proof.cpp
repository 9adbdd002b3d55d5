/*
 * Writes a daily game as a text proof, reads such a text back and checks it by playing the game
 * again. Parsing settles only that the text is complete, well formed and carries the seed of its
 * own date; whether the moves are legal and reach the claimed score is decided by the replay, on a
 * model seeded from the date. The remaining functions print a day's first deals and the line a
 * player shares.
 */
#include "rules/daily_proof.h"

#include <fmt/format.h>

#include <charconv>

#include "data/board.h"

namespace nf {
namespace {

// Written as the first line and compared whole when read, so changing it makes every earlier file
// unreadable.
constexpr std::string_view HEADER = "ninefold daily 1";
constexpr int MOVES_PER_LINE = 16;
constexpr int32_t MAX_SCORE = 1000000000;

// The whole text must be the number: "12x" stops at the x and fails, as do a leading space, a plus
// sign and a value too large for T.
template <class T>
bool Number(std::string_view text, T& out, int base = 10) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

// "1:40" gives slot 1, square 40. Splitting at the first colon leaves "4:0" as the square of
// "1:4:0", which Number refuses.
std::optional<DailyMove> ParseMove(std::string_view word) {
  size_t colon = word.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  DailyMove m;
  if (!Number(word.substr(0, colon), m.slot) || !Number(word.substr(colon + 1), m.anchor)) return std::nullopt;
  if (m.slot < 0 || m.slot > 2 || m.anchor < 0 || m.anchor >= Board::SQUARES) return std::nullopt;
  return m;
}

// Splits at spaces; empty words are skipped.
template <class F>
bool EachWord(std::string_view line, F&& f) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    // With trailing spaces i and j both reach the end, and no empty word is passed on.
    if (j > i && !f(line.substr(i, j - i))) return false;
    i = j;
  }
  // A line without words succeeds too, so an empty text parses as an empty move list.
  return true;
}

// "key value": the value, or nothing when the line does not start so.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  // The length test comes first because the last test reads the character just after the key.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') return std::nullopt;
  return line.substr(key.size() + 1);
}

}  // namespace

std::string DailyMovesText(const std::vector<DailyMove>& moves) {
  std::string out;
  // Five characters hold the longest move and its space, as in "2:80 ".
  out.reserve(moves.size() * 5);
  for (const DailyMove& m : moves) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}:{}", m.slot, m.anchor);
  }
  return out;
}

// All or nothing: one bad word, or one move beyond maxMoves, discards the moves already read.
std::optional<std::vector<DailyMove>> ParseDailyMoves(std::string_view text, size_t maxMoves) {
  std::vector<DailyMove> moves;
  bool ok = EachWord(text, [&](std::string_view word) {
    std::optional<DailyMove> m = ParseMove(word);
    if (!m || moves.size() >= maxMoves) return false;
    moves.push_back(*m);
    return true;
  });
  if (!ok) return std::nullopt;
  return moves;
}

std::string WriteDailyProof(const DailyProof& proof) {
  // The seed is padded to 16 digits because the reader accepts no other length.
  std::string out = fmt::format("{}\ndate {}\nseed {:016x}\nscore {}\nmoves {}\n", HEADER, proof.date.Text(),
                                DailySeed(proof.date), proof.score, proof.moves.size());
  // 40 moves make lines of 16, 16 and 8; with no moves, "end" follows the count directly.
  for (size_t i = 0; i < proof.moves.size(); i += MOVES_PER_LINE) {
    size_t end = std::min(proof.moves.size(), i + MOVES_PER_LINE);
    out += DailyMovesText(std::vector<DailyMove>(proof.moves.begin() + static_cast<std::ptrdiff_t>(i),
                                                 proof.moves.begin() + static_cast<std::ptrdiff_t>(end)));
    out += '\n';
  }
  out += "end\n";
  return out;
}

DailyProofRead ParseDailyProof(std::string_view text) {
  DailyProofRead read;
  // The reason is taken by value, so a caller may pass read.error itself: it is copied before the
  // field is assigned.
  auto fail = [&](std::string why) {
    read.proof.reset();
    read.error = std::move(why);
    return read;
  };
  // Checked before splitting, so the size limit also bounds the work and memory spent on lines.
  if (text.size() > DAILY_PROOF_MAX_BYTES)
    return fail(fmt::format("the file is larger than a daily game can be ({} bytes at most)", DAILY_PROOF_MAX_BYTES));
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final line break adds no empty line: "a\nb\n" gives two lines, since start then equals the
  // size.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Accepts files whose line breaks were turned into CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Past the end this gives an empty view, so a caller that must tell a missing line from a blank
  // one also compares the index with lines.size().
  auto line = [&](size_t i) -> std::string_view { return i < lines.size() ? lines[i] : std::string_view{}; };
  auto cut = [&](const char* what) { return fail(fmt::format("the file is cut short: it ends before its {}", what)); };

  if (lines.empty()) return fail("the file is empty");
  // A written file ends with a line break after "end": a last line without
  // one was cut, whatever it holds.
  if (text.back() != '\n' && lines.back() != "end")
    return fail(fmt::format("the file is cut short: its last line (line {}) is incomplete", lines.size()));
  if (line(0) != HEADER) return fail("not a ninefold daily game (its first line is not \"ninefold daily 1\")");
  DailyProof proof;
  if (lines.size() < 2) return cut("date");
  auto dateText = Field(line(1), "date");
  if (!dateText) return fail("line 2: no \"date YYYY-MM-DD\"");
  auto date = DailyDate::Parse(*dateText);
  if (!date) return fail(fmt::format("wrong date: '{}' is not a day of the calendar (YYYY-MM-DD)", *dateText));
  proof.date = *date;
  if (lines.size() < 3) return cut("seed");
  auto seedText = Field(line(2), "seed");
  uint64_t seed = 0;
  if (!seedText || seedText->size() != 16 || !Number(*seedText, seed, 16)) return fail("line 3: no \"seed\" of 16 hex digits");
  // The seed is derived again from the date, so changing only one of the two lines is caught here.
  if (seed != DailySeed(proof.date))
    return fail(fmt::format("wrong date: the game was not dealt on {} (its seed is another day's)", proof.date.Text()));
  if (lines.size() < 4) return cut("score");
  auto scoreText = Field(line(3), "score");
  if (!scoreText || !Number(*scoreText, proof.score) || proof.score < 0 || proof.score > MAX_SCORE)
    return fail("line 4: no \"score\" of 0 to 1000000000");
  if (lines.size() < 5) return cut("move count");
  auto countText = Field(line(4), "moves");
  // Being unsigned, the count also makes Number refuse a minus sign.
  size_t count = 0;
  if (!countText || !Number(*countText, count) || count > DAILY_PROOF_MAX_MOVES)
    return fail(fmt::format("line 5: no \"moves\" count of 0 to {}", DAILY_PROOF_MAX_MOVES));
  size_t i = 5;
  // Line breaks between moves carry no meaning: any number of moves may share a line, and blank
  // lines in between are skipped.
  for (; i < lines.size() && line(i) != "end"; ++i) {
    if (line(i).empty() && i + 1 == lines.size()) break;
    bool ok = EachWord(line(i), [&](std::string_view word) {
      std::optional<DailyMove> m = ParseMove(word);
      if (!m) {
        // Lines are reported from 1, and at most 20 characters of the bad word are quoted to keep
        // the message short.
        read.error = fmt::format("line {}: '{}' is not a move (slot 0 to 2, ':', square 0 to 80)", i + 1,
                                 word.substr(0, std::min<size_t>(word.size(), 20)));
        return false;
      }
      // Tested before the push, so the list never outgrows the declared count, itself already
      // limited.
      if (proof.moves.size() >= count) {
        read.error = fmt::format("line {}: more moves than the {} the file declares", i + 1, count);
        return false;
      }
      proof.moves.push_back(*m);
      return true;
    });
    if (!ok) return fail(read.error);
  }
  if (line(i) != "end" || i >= lines.size())
    return fail(fmt::format("the file is cut short: {} of its {} moves and no \"end\" line", proof.moves.size(), count));
  if (proof.moves.size() != count)
    return fail(fmt::format("the file is cut short: it declares {} moves and holds {}", count, proof.moves.size()));
  // Blank lines after "end" are allowed.
  for (size_t k = i + 1; k < lines.size(); ++k)
    if (!line(k).empty()) return fail(fmt::format("line {}: text after the \"end\" line", k + 1));
  // The proof is handed over only here, so its presence means every check above passed.
  read.proof = std::move(proof);
  return read;
}

// Each move is checked before it is played: the game still running, the slot filled, the piece
// fitting. On a refusal the verdict keeps the count and score of the moves accepted so far.
DailyVerdict ReplayDaily(const ShapeCatalog& catalog, const GameDataManager& data, const DailyProof& proof,
                         const DailyDate& today) {
  DailyVerdict v;
  // One day ahead is tolerated: on 2024-03-05 a game of the 6th is replayed and one of the 7th
  // refused.
  if (proof.date.DayNumber() > today.DayNumber() + 1) {
    v.reason = fmt::format("wrong date: the daily game of {} has not begun yet", proof.date.Text());
    return v;
  }
  GameModel game(catalog, data, GameModel::Daily{DailySeed(proof.date)});
  for (const DailyMove& m : proof.moves) {
    const int number = v.moves + 1;
    if (game.Over()) {
      v.reason = fmt::format("move {}: the game was already over after move {}", number, v.moves);
      return v;
    }
    if (!game.Slots().at(static_cast<size_t>(m.slot)).Waiting()) {
      v.reason = fmt::format("move {}: slot {} holds no piece (it was placed already)", number, m.slot);
      return v;
    }
    if (!game.GetBoard().Fits(game.ShapeIn(m.slot), m.anchor)) {
      v.reason = fmt::format("move {}: the piece in slot {} does not fit on square {}", number, m.slot, m.anchor);
      return v;
    }
    game.Play(m.slot, m.anchor);
    v.moves = number;
    v.score = game.Score();
  }
  v.score = game.Score();
  // A game stopped early is refused even when its score matches the claim.
  if (!game.Over()) {
    v.reason = fmt::format("the game is not over after its last move (move {})", v.moves);
    return v;
  }
  if (v.score != proof.score) {
    v.reason = fmt::format("the file claims {} points, but its moves reach {}", proof.score, v.score);
    return v;
  }
  v.valid = true;
  return v;
}

// Plays the day's game by a fixed rule, lowest slot that fits on its first fitting square, so
// later deals can be listed without a player. The first deal is described even when deals is 0,
// and fewer lines come back if the game ends early.
std::vector<std::string> DailyOpening(const ShapeCatalog& catalog, const GameDataManager& data, const DailyDate& date,
                                      int deals) {
  std::vector<std::string> lines;
  GameModel game(catalog, data, GameModel::Daily{DailySeed(date)});
  auto describe = [&] {
    std::string line = fmt::format("deal {}:", game.Deals() - 1);
    for (size_t i = 0; i < game.Slots().size(); ++i) {
      const GameModel::Slot& s = game.Slots()[i];
      line += i == 0 ? " " : " | ";
      line += s.Waiting() ? fmt::format("{} r{} c{}", catalog.Name(s.item), s.rotation, s.color) : "-";
    }
    lines.push_back(std::move(line));
  };
  describe();
  // Ends only because Over() turns true once no waiting piece fits; a pass that places nothing
  // would otherwise repeat forever.
  while (static_cast<int>(lines.size()) < deals && !game.Over()) {
    for (int slot = 0; slot < 3; ++slot) {
      if (!game.Slots()[static_cast<size_t>(slot)].Waiting()) continue;
      std::optional<int> at = game.GetBoard().FirstFit(game.ShapeIn(slot));
      if (!at) continue;
      // A line is added only when the move brought a new deal, keeping one line per deal.
      if (game.Play(slot, *at).dealt) describe();
      // One piece per pass: the board has changed, so the search starts again from slot 0 after
      // Over() is asked.
      break;
    }
  }
  return lines;
}

// The sign is set aside so it does not count as a digit: -123456 gives "-123 456".
std::string GroupedNumber(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A space goes where the digits left are a multiple of three: 1234567 breaks with 6 and 3
    // left, giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string DailyShareLine(const DailyDate& date, int32_t score, int moves) {
  return fmt::format("Ninefold daily {} \u2014 {} points in {} moves", date.Text(), GroupedNumber(score), moves);
}

}  // namespace nf
