#include "player/player_data.h"

#include <charconv>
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

// The writer below is the hot path of every save. It must give exactly the
// text that dumping the ordered_json form gives (compact, UTF-8 kept, invalid
// UTF-8 replaced); a test compares the two.
constexpr auto DUMP_ERRORS = nlohmann::ordered_json::error_handler_t::replace;

void AppendInt(std::string& out, int32_t value) {
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void AppendString(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
      // Escapes and UTF-8 checking are left to the mapper; shape cells are plain ASCII.
      out += nlohmann::ordered_json(text).dump(-1, ' ', false, DUMP_ERRORS);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

template <class Seq, class F>
void AppendArray(std::string& out, const Seq& seq, F each) {
  out += '[';
  bool first = true;
  for (const auto& e : seq) {
    if (!first) out += ',';
    first = false;
    each(out, e);
  }
  out += ']';
}

void AppendShapeSet(std::string& out, const ShapeSet& set) {
  AppendArray(out, set, [](std::string& o, const ShapeGrid& grid) {
    AppendArray(o, grid, [](std::string& o2, const std::vector<std::string>& row) {
      AppendArray(o2, row, AppendString);
    });
  });
}

void AppendKey(std::string& out, const char* key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

template <class T, class F>
void AppendOptional(std::string& out, const char* key, const std::optional<T>& value, F write) {
  AppendKey(out, key);
  if (value)
    write(out, *value);
  else
    out += "null";
}

void AppendIntSeq(std::string& out, const auto& seq) { AppendArray(out, seq, AppendInt); }

}  // namespace

std::string ToJsonText(const PlayerData& p) {
  std::string out;
  out.reserve(4096);
  out += '{';
  AppendKey(out, "Score", true);
  AppendInt(out, p.Score);
  AppendKey(out, "HistoryScore");
  AppendInt(out, p.HistoryScore);
  AppendKey(out, "ComboCount");
  AppendInt(out, p.ComboCount);
  AppendKey(out, "DifficultyLevel");
  AppendInt(out, p.DifficultyLevel);
  AppendOptional(out, "BoardData", p.BoardData, [](std::string& o, const auto& v) { AppendIntSeq(o, v); });
  AppendOptional(out, "BoardDataColor", p.BoardDataColor, [](std::string& o, const auto& v) { AppendIntSeq(o, v); });
  AppendOptional(out, "BaseAllBlockGroupData", p.BaseAllBlockGroupData, AppendShapeSet);
  AppendOptional(out, "TotalAllBlockGroupData", p.TotalAllBlockGroupData, AppendShapeSet);
  AppendOptional(out, "TempBlockGroupData", p.TempBlockGroupData, AppendShapeSet);
  AppendOptional(out, "TempBlockGroupDataColor", p.TempBlockGroupDataColor,
                 [](std::string& o, const auto& v) { AppendIntSeq(o, v); });
  AppendOptional(out, "TempBlockGroupRotateData", p.TempBlockGroupRotateData,
                 [](std::string& o, const auto& v) { AppendIntSeq(o, v); });
  out += '}';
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
