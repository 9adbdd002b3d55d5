#include "player/player_data.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace nf {

PlayerData::PlayerData(int32_t score, int32_t historyScore, int32_t comboCount, int32_t difficultyLevel,
                       std::optional<std::vector<int32_t>> boardData, std::optional<ShapeSet> baseAllBlockGroupData,
                       std::optional<ShapeSet> totalAllBlockGroupData, std::optional<ShapeSet> tempBlockGroupData,
                       std::optional<std::vector<int32_t>> tempBlockGroupRotateData,
                       std::optional<std::array<int32_t, 81>> boardDataColor,
                       std::optional<std::array<int32_t, 3>> tempBlockGroupDataColor)
    : Score(score),
      HistoryScore(historyScore),
      ComboCount(comboCount),
      DifficultyLevel(difficultyLevel),
      BoardData(boardData ? std::move(boardData) : std::vector<int32_t>{}),
      BoardDataColor(boardDataColor),
      BaseAllBlockGroupData(std::move(baseAllBlockGroupData)),
      TotalAllBlockGroupData(std::move(totalAllBlockGroupData)),
      TempBlockGroupData(std::move(tempBlockGroupData)),
      TempBlockGroupDataColor(tempBlockGroupDataColor),
      TempBlockGroupRotateData(std::move(tempBlockGroupRotateData)) {}

PlayerData DefaultPlayerData() {
  return PlayerData(0, 0, 0, 0, std::vector<int32_t>{}, ShapeSet{}, ShapeSet{}, ShapeSet{}, std::vector<int32_t>{},
                    std::array<int32_t, 81>{}, std::array<int32_t, 3>{});
}

namespace {

template <class Json, class T>
void PutOptional(Json& j, const char* key, const std::optional<T>& value) {
  if (value)
    j[key] = *value;
  else
    j[key] = nullptr;
}

template <class Json>
void WriteRecord(Json& j, const PlayerData& p) {
  j = Json::object();
  j["Score"] = p.Score;
  j["HistoryScore"] = p.HistoryScore;
  j["ComboCount"] = p.ComboCount;
  j["DifficultyLevel"] = p.DifficultyLevel;
  PutOptional(j, "BoardData", p.BoardData);
  PutOptional(j, "BoardDataColor", p.BoardDataColor);
  PutOptional(j, "BaseAllBlockGroupData", p.BaseAllBlockGroupData);
  PutOptional(j, "TotalAllBlockGroupData", p.TotalAllBlockGroupData);
  PutOptional(j, "TempBlockGroupData", p.TempBlockGroupData);
  PutOptional(j, "TempBlockGroupDataColor", p.TempBlockGroupDataColor);
  PutOptional(j, "TempBlockGroupRotateData", p.TempBlockGroupRotateData);
}

[[noreturn]] void Fail(const char* key, const std::string& what) {
  throw PlayerDataFormatError(std::string("\"") + key + "\": " + what);
}

// Only JSON integers that fit 32 bits: no floats, booleans or strings.
template <class Json>
int32_t ReadInt(const Json& v, const char* key) {
  if (v.is_number_unsigned()) {
    auto u = v.template get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<int32_t>(u);
  } else if (v.is_number_integer()) {
    auto s = v.template get<int64_t>();
    if (s >= std::numeric_limits<int32_t>::min() && s <= std::numeric_limits<int32_t>::max())
      return static_cast<int32_t>(s);
  } else {
    Fail(key, std::string("expected an integer, found ") + v.type_name());
  }
  Fail(key, "integer out of range");
}

template <class Json>
const Json& ExpectArray(const Json& v, const char* key) {
  if (!v.is_array()) Fail(key, std::string("expected an array, found ") + v.type_name());
  return v;
}

template <class Json>
std::vector<int32_t> ReadIntList(const Json& v, const char* key) {
  std::vector<int32_t> out;
  out.reserve(ExpectArray(v, key).size());
  for (const auto& e : v) out.push_back(ReadInt(e, key));
  return out;
}

template <size_t N, class Json>
std::array<int32_t, N> ReadIntArray(const Json& v, const char* key) {
  if (ExpectArray(v, key).size() != N)
    Fail(key, "expected " + std::to_string(N) + " entries, found " + std::to_string(v.size()));
  std::array<int32_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = ReadInt(v[i], key);
  return out;
}

template <class Json>
ShapeSet ReadShapeSet(const Json& v, const char* key) {
  ShapeSet set;
  set.reserve(ExpectArray(v, key).size());
  for (const auto& shape : v) {
    ShapeGrid& grid = set.emplace_back();
    grid.reserve(ExpectArray(shape, key).size());
    for (const auto& row : shape) {
      auto& cells = grid.emplace_back();
      cells.reserve(ExpectArray(row, key).size());
      for (const auto& cell : row) {
        if (!cell.is_string()) Fail(key, std::string("expected a cell text, found ") + cell.type_name());
        cells.push_back(cell.template get<std::string>());
      }
    }
  }
  return set;
}

// Calls read(value) when `key` is present; null counts as absent for lists.
template <class Json, class T, class F>
void ReadOptional(const Json& j, const char* key, std::optional<T>& out, F read) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  out = read(*it, key);
}

template <class Json>
void ReadNumber(const Json& j, const char* key, int32_t& out) {
  auto it = j.find(key);
  if (it != j.end()) out = ReadInt(*it, key);
}

template <class Json>
void ReadRecord(const Json& j, PlayerData& p) {
  if (!j.is_object()) throw PlayerDataFormatError(std::string("expected an object, found ") + j.type_name());
  p = PlayerData();
  ReadNumber(j, "Score", p.Score);
  ReadNumber(j, "HistoryScore", p.HistoryScore);
  ReadNumber(j, "ComboCount", p.ComboCount);
  ReadNumber(j, "DifficultyLevel", p.DifficultyLevel);
  ReadOptional(j, "BoardData", p.BoardData, ReadIntList<Json>);
  ReadOptional(j, "BoardDataColor", p.BoardDataColor, ReadIntArray<81, Json>);
  ReadOptional(j, "BaseAllBlockGroupData", p.BaseAllBlockGroupData, ReadShapeSet<Json>);
  ReadOptional(j, "TotalAllBlockGroupData", p.TotalAllBlockGroupData, ReadShapeSet<Json>);
  ReadOptional(j, "TempBlockGroupData", p.TempBlockGroupData, ReadShapeSet<Json>);
  ReadOptional(j, "TempBlockGroupDataColor", p.TempBlockGroupDataColor, ReadIntArray<3, Json>);
  ReadOptional(j, "TempBlockGroupRotateData", p.TempBlockGroupRotateData, ReadIntList<Json>);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const PlayerData& p) { WriteRecord(j, p); }
void to_json(nlohmann::json& j, const PlayerData& p) { WriteRecord(j, p); }
void from_json(const nlohmann::ordered_json& j, PlayerData& p) { ReadRecord(j, p); }
void from_json(const nlohmann::json& j, PlayerData& p) { ReadRecord(j, p); }

namespace {

// ToJsonText runs on every save. It must give exactly the text that dumping
// the ordered_json form gives (compact, UTF-8 kept, invalid UTF-8 replaced);
// a test compares the two. It writes through a raw pointer into a buffer
// that grows when a piece might not fit; a record with a cell that needs
// escaping or UTF-8 checking goes through the mapper instead (NotPlain).
// The write positions are kept in locals and parameters: stores through
// char* may alias any member, which would then be reloaded after every byte.
constexpr auto DUMP_ERRORS = nlohmann::ordered_json::error_handler_t::replace;

struct NotPlain {};

// Bytes that the mapper would escape or check as UTF-8.
constexpr std::array<bool, 256> NEEDS_MAPPER = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return t;
}();

// Room kept beyond each check in WriteShapeSet, for the brackets and commas
// written before the next check.
constexpr size_t SLACK = 16;

// Every item is written with a comma after it; the last one's becomes the
// closing bracket. Returns the position after the bracket.
char* CloseList(char* at) {
  if (at[-1] == ',') --at;
  *at++ = ']';
  return at;
}

// Writes the set and returns the position after it, or nullptr when `end`
// is too close. Checks: room for SLACK at each shape, four bytes a cell at
// each row, and the extra bytes of a longer cell.
char* WriteShapeSet(char* at, const char* end, const ShapeSet& set) {
  auto room = [end](const char* from) { return static_cast<size_t>(end - from); };
  if (room(at) < SLACK) return nullptr;
  *at++ = '[';
  for (const ShapeGrid& grid : set) {
    if (room(at) < SLACK) return nullptr;
    *at++ = '[';
    for (const auto& row : grid) {
      size_t cells = 4 * row.size();
      if (room(at) < cells + SLACK) return nullptr;
      *at++ = '[';
      bool bad = false;
      for (const std::string& cell : row) {
        const char* text = cell.data();
        size_t n = cell.size();
        if (n == 1) {  // the usual cell: "o" or the empty mark
          bad |= NEEDS_MAPPER[static_cast<unsigned char>(text[0])];
          char quoted[4] = {'"', text[0], '"', ','};
          std::memcpy(at, quoted, 4);
          at += 4;
          continue;
        }
        // An empty cell takes three bytes, within its four.
        if (n > 1 && room(at) < n + 3 + cells + SLACK) return nullptr;
        *at++ = '"';
        for (size_t i = 0; i < n; ++i) {
          bad |= NEEDS_MAPPER[static_cast<unsigned char>(text[i])];
          at[i] = text[i];
        }
        at += n;
        at[0] = '"';
        at[1] = ',';
        at += 2;
      }
      if (bad) throw NotPlain{};
      at = CloseList(at);
      *at++ = ',';
    }
    at = CloseList(at);
    *at++ = ',';
  }
  return CloseList(at);
}

// Enough room for WriteShapeSet to succeed.
size_t ShapeSetRoom(const ShapeSet& set) {
  size_t n = 2 + SLACK;
  for (const ShapeGrid& grid : set) {
    n += 3 + SLACK;
    for (const auto& row : grid) {
      n += 3 + SLACK + 4 * row.size();
      for (const std::string& cell : row) n += cell.size() + 3 + 4 * row.size();
    }
  }
  return n;
}

class Writer {
 public:
  // Writes after the text already in `out`; Finish() cuts it to what was written.
  explicit Writer(std::string& out) : buffer_(out), start_(out.size()) {
    buffer_.resize(start_ + 4096);
    at_ = buffer_.data() + start_;
    end_ = buffer_.data() + buffer_.size();
  }
  void Finish() { buffer_.resize(static_cast<size_t>(at_ - buffer_.data())); }
  // Drops what was written.
  void Abandon() { buffer_.resize(start_); }

  // Room for `n` more bytes.
  void Reserve(size_t n) {
    if (static_cast<size_t>(end_ - at_) >= n) return;
    size_t used = static_cast<size_t>(at_ - buffer_.data());
    buffer_.resize(buffer_.size() * 2 + n);
    at_ = buffer_.data() + used;
    end_ = buffer_.data() + buffer_.size();
  }
  void Raw(std::string_view text) {
    Reserve(text.size());
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void Int(int32_t value) {
    Reserve(11);
    at_ = std::to_chars(at_, at_ + 11, value).ptr;
  }
  // `,"key":`, without the comma for the first key.
  void Key(std::string_view key) {
    Reserve(key.size() + 4);
    char* at = at_;
    if (at[-1] != '{') *at++ = ',';
    *at++ = '"';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    at[0] = '"';
    at[1] = ':';
    at_ = at + 2;
  }
  template <class Seq>
  void IntSeq(const Seq& seq) {
    Reserve(2 + 12 * seq.size());
    char* at = at_;
    *at++ = '[';
    for (int32_t v : seq) {
      at = std::to_chars(at, at + 11, v).ptr;
      *at++ = ',';
    }
    at_ = CloseList(at);
  }
  void Shapes(const ShapeSet& set) {
    char* next = WriteShapeSet(at_, end_, set);
    if (!next) {
      Reserve(ShapeSetRoom(set));
      next = WriteShapeSet(at_, end_, set);
      if (!next) throw NotPlain{};  // cannot happen with that room; the mapper is the safe way out
    }
    at_ = next;
  }
  template <class T, class F>
  void Optional(const std::optional<T>& value, F write) {
    if (value)
      write(*value);
    else
      Raw("null");
  }

 private:
  std::string& buffer_;
  size_t start_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace

void AppendJsonText(std::string& out, const PlayerData& p) {
  Writer w(out);
  auto ints = [&w](const auto& seq) { w.IntSeq(seq); };
  auto shapes = [&w](const ShapeSet& set) { w.Shapes(set); };
  try {
    w.Raw("{");
    w.Key("Score");
    w.Int(p.Score);
    w.Key("HistoryScore");
    w.Int(p.HistoryScore);
    w.Key("ComboCount");
    w.Int(p.ComboCount);
    w.Key("DifficultyLevel");
    w.Int(p.DifficultyLevel);
    w.Key("BoardData");
    w.Optional(p.BoardData, ints);
    w.Key("BoardDataColor");
    w.Optional(p.BoardDataColor, ints);
    w.Key("BaseAllBlockGroupData");
    w.Optional(p.BaseAllBlockGroupData, shapes);
    w.Key("TotalAllBlockGroupData");
    w.Optional(p.TotalAllBlockGroupData, shapes);
    w.Key("TempBlockGroupData");
    w.Optional(p.TempBlockGroupData, shapes);
    w.Key("TempBlockGroupDataColor");
    w.Optional(p.TempBlockGroupDataColor, ints);
    w.Key("TempBlockGroupRotateData");
    w.Optional(p.TempBlockGroupRotateData, ints);
    w.Raw("}");
  } catch (NotPlain) {
    w.Abandon();
    out += ToJsonTextThroughMapper(p);
    return;
  }
  w.Finish();
}

std::string ToJsonText(const PlayerData& p) {
  std::string out;
  AppendJsonText(out, p);
  return out;
}

std::string ToJsonTextThroughMapper(const PlayerData& p) {
  nlohmann::ordered_json j = p;
  return j.dump(-1, ' ', false, DUMP_ERRORS);
}

PlayerData PlayerDataFromJsonText(std::string_view text) {
  // Plain json: key order does not matter when reading, and its lookups are faster.
  return nlohmann::json::parse(text).get<PlayerData>();
}

}  // namespace nf
