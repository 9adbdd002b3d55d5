#include "player/player_data.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace nf {

PlayerData::PlayerData(int32_t score, int32_t historyScore, int32_t comboCount, int32_t difficultyLevel,
                       std::optional<std::vector<int32_t>> boardData, std::optional<ShapeSet> baseAllBlockGroupData,
                       std::optional<ShapeSet> totalAllBlockGroupData, std::optional<ShapeSet> tempBlockGroupData,
                       std::optional<std::vector<int32_t>> tempBlockGroupRotateData,
                       std::optional<std::array<int32_t, Board::SQUARES>> boardDataColor,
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
                    std::array<int32_t, Board::SQUARES>{}, std::array<int32_t, 3>{});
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
void PutValue(Json& j, const char* key, int32_t value) {
  j[key] = value;
}

template <class Json, class T>
void PutValue(Json& j, const char* key, const std::optional<T>& value) {
  PutOptional(j, key, value);
}

template <class Json>
void WriteRecord(Json& j, const PlayerData& p) {
  j = Json::object();
  PlayerData::VisitFields([&](size_t, const char* key, auto member) { PutValue(j, key, p.*member); });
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
  ReadOptional(j, "BoardDataColor", p.BoardDataColor, ReadIntArray<Board::SQUARES, Json>);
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

// Compact, UTF-8 kept, invalid UTF-8 replaced: the stored form.
constexpr auto DUMP_ERRORS = nlohmann::ordered_json::error_handler_t::replace;

template <class Json>
std::string Dump(const Json& j) {
  return j.dump(-1, ' ', false, DUMP_ERRORS);
}

nlohmann::ordered_json ValueJson(int32_t value) { return value; }

template <class T>
nlohmann::ordered_json ValueJson(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string ToJsonText(const PlayerData& p) { return Dump(nlohmann::ordered_json(p)); }

namespace {

// Equality of two shape sets, as operator== answers it, without a library
// call per cell: the cells are a few bytes each, and a saver compares the
// whole pool and bag at every save.
bool SameCells(const std::string& a, const std::string& b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  for (size_t k = 0; k < n; ++k)
    if (x[k] != y[k]) return false;
  return true;
}

bool SameShapes(const ShapeSet& a, const ShapeSet& b) {
  if (a.size() != b.size()) return false;
  for (size_t s = 0; s < a.size(); ++s) {
    if (a[s].size() != b[s].size()) return false;
    for (size_t r = 0; r < a[s].size(); ++r) {
      const auto& x = a[s][r];
      const auto& y = b[s][r];
      if (x.size() != y.size()) return false;
      for (size_t c = 0; c < x.size(); ++c)
        if (!SameCells(x[c], y[c])) return false;
    }
  }
  return true;
}

template <class T>
bool Same(const T& a, const T& b) {
  return a == b;
}

bool Same(const std::optional<ShapeSet>& a, const std::optional<ShapeSet>& b) {
  return a.has_value() == b.has_value() && (!a || SameShapes(*a, *b));
}

// The serializer that dump() runs; called as Dump calls it (compact, UTF-8
// kept, DUMP_ERRORS) it writes the same text.
using Serializer = nlohmann::detail::serializer<nlohmann::ordered_json>;

template <class T>
constexpr bool IS_INT_LIST = false;
template <>
constexpr bool IS_INT_LIST<std::optional<std::vector<int32_t>>> = true;
template <size_t N>
constexpr bool IS_INT_LIST<std::optional<std::array<int32_t, N>>> = true;

// Brings `tree` to the mapper's tree of `now`; when `known`, `tree` is the
// mapper's tree of `old`. The board's lists change by a square or two
// between saves: only their entries that differ are mapped again, so that a
// save neither builds nor tears down a whole tree for them. Everything else
// is mapped whole.
template <class T>
void Refresh(nlohmann::ordered_json& tree, bool known, const T& old, const T& now) {
  if constexpr (IS_INT_LIST<T>) {
    if (known && old && now && tree.is_array()) {
      auto& items = tree.get_ref<nlohmann::ordered_json::array_t&>();
      items.resize(now->size());
      for (size_t k = 0; k < now->size(); ++k)
        if (k >= old->size() || (*old)[k] != (*now)[k]) items[k] = (*now)[k];
      return;
    }
  }
  tree = ValueJson(now);
}

}  // namespace

void PlayerDataWriter::Append(std::string& out, const PlayerData& p) {
  // The mapper's text of an object is its fields' texts, each after its
  // quoted key, joined by commas in braces; the keys are plain ASCII. The
  // fields that changed are dumped one after another by one serializer, which
  // spares its set-up per field, and cut apart again.
  size_t size = 2 + PlayerData::FIELD_COUNT * 4;
  std::optional<Serializer> dump;
  scratch_.clear();
  try {
    PlayerData::VisitFields([&](size_t i, const char* key, auto member) {
      if (!primed_ || !Same(last_.*member, p.*member)) {
        Refresh(trees_[i], primed_, last_.*member, p.*member);
        if (!dump) dump.emplace(nlohmann::detail::output_adapter<char, std::string>(scratch_), ' ', DUMP_ERRORS);
        size_t start = scratch_.size();
        dump->dump(trees_[i], false, false, 0);
        texts_[i].assign(scratch_, start);
        last_.*member = p.*member;
      }
      size += std::strlen(key) + texts_[i].size();
    });
  } catch (...) {
    // A field's tree, text and copy may no longer agree: map everything
    // afresh next time.
    primed_ = false;
    throw;
  }
  out.reserve(out.size() + size);
  out += '{';
  PlayerData::VisitFields([&](size_t i, const char* key, auto) {
    if (i > 0) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += texts_[i];
  });
  out += '}';
  primed_ = true;
}

PlayerData PlayerDataFromJsonText(std::string_view text) {
  // Plain json: key order does not matter when reading, and its lookups are faster.
  return nlohmann::json::parse(text).get<PlayerData>();
}

}  // namespace nf

namespace nf {
namespace {

using Json = nlohmann::json;

// Builds the tree of a JSON text as far as it reads. At a cut, the
// top-level field whose value was still open is dropped, so only whole
// fields survive; deeper nesting than a record has counts as a cut.
class SalvagingReader {
 public:
  static constexpr size_t MAX_DEPTH = 6;  // object, set, shape, row, cell

  Json root;
  bool cut = false;
  std::string error;

  void Finish(bool parsed) {
    if (parsed) return;
    cut = true;
    if (stack_.size() >= 2 && root.is_object()) root.erase(field_);
    if (error.empty()) error = "nested too deeply";
  }

  bool null() { return Add(nullptr); }
  bool boolean(bool v) { return Add(v); }
  bool number_integer(Json::number_integer_t v) { return Add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return Add(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Add(v); }
  bool string(Json::string_t& v) { return Add(std::move(v)); }
  bool binary(Json::binary_t&) { return Add(nullptr); }
  bool start_object(std::size_t) { return Open(Json::object()); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    if (stack_.size() == 1) field_ = key_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
    error = e.what();
    return false;
  }

 private:
  // Containers on the stack are never moved: a parent takes no new element
  // while its child is open.
  Json* Place(Json v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *stack_.back();
    if (top.is_object()) return &(top[key_] = std::move(v));
    top.push_back(std::move(v));
    return &top.back();
  }
  bool Add(Json v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json v) {
    if (stack_.size() >= MAX_DEPTH) return false;
    stack_.push_back(Place(std::move(v)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Json*> stack_;
  std::string key_;
  std::string field_;
};

std::string Shown(const Json& v) {
  std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

// Why `v` is not a shape, or empty when it is one; fills `out`.
std::string ShapeProblem(const Json& v, bool mayBeEmpty, ShapeGrid& out) {
  if (!v.is_array()) return std::string("a shape that is ") + v.type_name();
  if (v.empty()) return mayBeEmpty ? "" : "an empty shape";
  if (v.size() > SHAPE_SIDE) return "a shape of " + std::to_string(v.size()) + " rows";
  size_t blocks = 0;
  for (const Json& row : v) {
    if (!row.is_array()) return std::string("a row that is ") + row.type_name();
    if (row.size() > SHAPE_SIDE) return "a row of " + std::to_string(row.size()) + " cells";
    auto& cells = out.emplace_back();
    for (const Json& cell : row) {
      if (!cell.is_string()) return std::string("a cell that is ") + cell.type_name();
      const auto& text = cell.get_ref<const std::string&>();
      if (text.size() > CELL_TEXT) return "a cell text of " + std::to_string(text.size()) + " bytes";
      blocks += text == "o";
      cells.push_back(text);
    }
  }
  if (blocks == 0) return "a shape without blocks";
  return "";
}

// The whole number `v` stands for: an integer, a float with no fraction
// (34170.0) or a text that is such a number ("34170"); nullopt otherwise.
// For the record's four numbers only: a list entry written as text stays
// damage.
// Beyond the int64 range it is clamped; callers clamp to their caps.
std::optional<int64_t> WholeNumber(const Json& v) {
  auto whole = [](double d) -> std::optional<int64_t> {
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    if (std::fabs(d) > 9.0e18) return d > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<int64_t>(d);
  };
  if (v.is_number_unsigned()) return v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : v.get<int64_t>();
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return whole(v.get<double>());
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  const char* first = text.data();
  const char* last = text.data() + text.size();
  int64_t n = 0;
  if (auto [end, ec] = std::from_chars(first, last, n); ec == std::errc{} && end == last && !text.empty()) return n;
  double d = 0;
  if (auto [end, ec] = std::from_chars(first, last, d); ec == std::errc{} && end == last && !text.empty()) return whole(d);
  return std::nullopt;
}

class Repairer {
 public:
  Repairer(const Json& j, std::vector<std::string>& repairs) : j_(j), repairs_(repairs) {}

  void Note(const char* key, const std::string& what) { repairs_.push_back(std::string(key) + ": " + what); }

  const Json* Field(const char* key) const {
    auto it = j_.find(key);
    return it == j_.end() || it->is_null() ? nullptr : &*it;
  }

  void Number(const char* key, int32_t& out, int32_t cap) {
    auto it = j_.find(key);
    if (it == j_.end()) return;
    std::optional<int64_t> n = WholeNumber(*it);
    if (!n) {
      Note(key, "expected an integer, found " + (it->is_number() || it->is_string() ? Shown(*it) : std::string(it->type_name())) +
                    "; set to 0");
      out = 0;
      return;
    }
    if (*n > cap || *n < 0) {
      out = *n > cap ? cap : 0;
      Note(key, Shown(*it) + " is outside 0.." + std::to_string(cap) + "; set to " + std::to_string(out));
      return;
    }
    out = static_cast<int32_t>(*n);
  }

  // The integer entries of a list that satisfy `valid`; others are replaced
  // by `replacement` (or dropped when it is absent). nullopt when the value
  // is not a list.
  std::optional<std::vector<int32_t>> Ints(const char* key, const Json& v, auto valid, std::optional<int32_t> replacement,
                                           const char* wanted) {
    if (!v.is_array()) {
      Note(key, std::string("expected a list, found ") + v.type_name());
      return std::nullopt;
    }
    std::vector<int32_t> out;
    size_t bad = 0;
    for (const Json& e : v) {
      bool ok = e.is_number_integer() &&
                (!e.is_number_unsigned() || e.get<uint64_t>() <= static_cast<uint64_t>(SCORE_CAP)) &&
                valid(e.get<int64_t>());
      if (ok) {
        out.push_back(static_cast<int32_t>(e.get<int64_t>()));
      } else {
        ++bad;
        if (replacement) out.push_back(*replacement);
      }
    }
    if (bad)
      Note(key, std::to_string(bad) + " entr" + (bad == 1 ? "y" : "ies") + " not " + wanted +
                    (replacement ? "; set to " + std::to_string(*replacement) : "; dropped"));
    return out;
  }

  // A shape set; shapes that are not valid are dropped (the pool and the
  // bag) or become a placed piece (the deal).
  std::optional<ShapeSet> Shapes(const char* key, bool deal) {
    const Json* v = Field(key);
    if (!v) return std::nullopt;
    if (!v->is_array()) {
      Note(key, std::string("expected a list of shapes, found ") + v->type_name() + "; emptied");
      return ShapeSet{};
    }
    size_t limit = deal ? SLOT_COUNT : SET_SHAPES;
    ShapeSet out;
    for (size_t i = 0; i < v->size() && i < limit; ++i) {
      ShapeGrid grid;
      std::string problem = ShapeProblem((*v)[i], deal, grid);
      if (problem.empty()) {
        out.push_back(std::move(grid));
      } else if (deal) {
        Note(key, "slot " + std::to_string(i) + " holds " + problem + "; the slot counts as placed");
        out.emplace_back();
      } else {
        Note(key, "shape " + std::to_string(i) + " is " + problem + "; dropped");
      }
    }
    if (v->size() > limit) Note(key, std::to_string(v->size()) + " shapes, kept the first " + std::to_string(limit));
    return out;
  }

 private:
  const Json& j_;
  std::vector<std::string>& repairs_;
};

bool IsColor(int64_t c) { return c >= 0 && c <= COLOR_COUNT; }

template <size_t N>
std::optional<std::array<int32_t, N>> ColorArray(Repairer& r, const char* key, const Json* v) {
  if (!v) return std::nullopt;
  auto list = r.Ints(key, *v, IsColor, 0, "a colour 0..4");
  if (!list) return std::nullopt;
  if (list->size() != N) {
    r.Note(key, "expected " + std::to_string(N) + " entries, found " + std::to_string(list->size()));
    return std::nullopt;
  }
  std::array<int32_t, N> out{};
  std::copy(list->begin(), list->end(), out.begin());
  return out;
}

void RepairBoard(Repairer& r, const Json* boardField, const Json* colorField, PlayerData& p) {
  bool boardBroken = false, colorsBroken = false;
  if (boardField) {
    auto list = r.Ints("BoardData", *boardField, [](int64_t x) { return x >= 0 && x < Board::SQUARES; }, std::nullopt,
                       "a board index 0..80");
    if (list) {
      std::vector<int32_t> unique;
      std::array<bool, Board::SQUARES> seen{};
      for (int32_t x : *list)
        if (!seen[static_cast<size_t>(x)]) {
          seen[static_cast<size_t>(x)] = true;
          unique.push_back(x);
        }
      if (unique.size() != list->size()) r.Note("BoardData", "repeated squares dropped");
      p.BoardData = std::move(unique);
    } else {
      boardBroken = true;
    }
  }
  if (colorField) {
    p.BoardDataColor = ColorArray<Board::SQUARES>(r, "BoardDataColor", colorField);
    colorsBroken = !p.BoardDataColor;
  }
  if (boardBroken) {
    p.BoardData = std::vector<int32_t>{};
    if (p.BoardDataColor)
      for (int32_t x = 0; x < Board::SQUARES; ++x)
        if ((*p.BoardDataColor)[static_cast<size_t>(x)] != 0) p.BoardData->push_back(x);
    r.Note("BoardData", "rebuilt from the board's colours");
  }
  if (colorsBroken) {
    p.BoardDataColor = std::array<int32_t, Board::SQUARES>{};
    for (int32_t x : p.BoardData.value_or(std::vector<int32_t>{})) (*p.BoardDataColor)[static_cast<size_t>(x)] = 1;
    r.Note("BoardDataColor", "rebuilt from the occupied squares");
  }
  if (!p.BoardData || !p.BoardDataColor) return;
  std::array<bool, Board::SQUARES> listed{};
  for (int32_t x : *p.BoardData) listed[static_cast<size_t>(x)] = true;
  size_t fixed = 0;
  for (size_t x = 0; x < static_cast<size_t>(Board::SQUARES); ++x) {
    int32_t& c = (*p.BoardDataColor)[x];
    // A listed square of colour 0 stays so: it is restored with the
    // template's sprite.
    if (!listed[x] && c != 0) c = 0, ++fixed;
  }
  if (fixed) r.Note("BoardDataColor", std::to_string(fixed) + " squares disagreed with BoardData; made to agree");
}

void RepairDeal(Repairer& r, PlayerData& p) {
  p.TempBlockGroupData = r.Shapes("TempBlockGroupData", true);
  auto hasPiece = [&](size_t i) { return p.TempBlockGroupData && i < p.TempBlockGroupData->size() && !(*p.TempBlockGroupData)[i].empty(); };
  if (const Json* v = r.Field("TempBlockGroupDataColor")) {
    p.TempBlockGroupDataColor = ColorArray<SLOT_COUNT>(r, "TempBlockGroupDataColor", v);
    if (!p.TempBlockGroupDataColor) {
      p.TempBlockGroupDataColor = std::array<int32_t, SLOT_COUNT>{};
      r.Note("TempBlockGroupDataColor", "rebuilt from the deal");
    }
  }
  if (p.TempBlockGroupDataColor) {
    size_t fixed = 0;
    for (size_t i = 0; i < SLOT_COUNT; ++i) {
      int32_t& c = (*p.TempBlockGroupDataColor)[i];
      if (hasPiece(i) && c == 0) c = 1, ++fixed;
      if (!hasPiece(i) && c != 0) c = 0, ++fixed;
    }
    if (fixed) r.Note("TempBlockGroupDataColor", std::to_string(fixed) + " slots disagreed with the deal; made to agree");
  }
  if (const Json* v = r.Field("TempBlockGroupRotateData")) {
    auto turns = r.Ints("TempBlockGroupRotateData", *v,
                        [](int64_t a) { return a == 0 || a == 90 || a == 180 || a == 270; }, 0, "0, 90, 180 or 270");
    if (!turns) turns = std::vector<int32_t>(p.TempBlockGroupData ? p.TempBlockGroupData->size() : 0, 0);
    if (turns->size() > SLOT_COUNT) {
      turns->resize(SLOT_COUNT);
      r.Note("TempBlockGroupRotateData", "more than 3 entries; cut to 3");
    }
    size_t fixed = 0;
    for (size_t i = 0; p.TempBlockGroupData && i < turns->size(); ++i)
      if (!hasPiece(i) && (*turns)[i] != 0) (*turns)[i] = 0, ++fixed;
    if (fixed) r.Note("TempBlockGroupRotateData", std::to_string(fixed) + " placed slots turned; set to 0");
    p.TempBlockGroupRotateData = std::move(turns);
  }
}

// A missing key is no damage by itself, but in text cut short the keys after
// the cut were lost: what follows from the kept fields is filled in, so the
// game in progress goes on (the deal in its colours, turned by 0).
void FillCutTail(Repairer& r, PlayerData& p) {
  if (p.BoardData && !p.BoardDataColor) {
    p.BoardDataColor = std::array<int32_t, Board::SQUARES>{};
    for (int32_t x : *p.BoardData) (*p.BoardDataColor)[static_cast<size_t>(x)] = 1;
    r.Note("BoardDataColor", "lost at the cut; rebuilt from the occupied squares");
  }
  if (!p.TempBlockGroupData) return;
  if (!p.TempBlockGroupDataColor) {
    p.TempBlockGroupDataColor = std::array<int32_t, SLOT_COUNT>{};
    for (size_t i = 0; i < SLOT_COUNT && i < p.TempBlockGroupData->size(); ++i)
      if (!(*p.TempBlockGroupData)[i].empty()) (*p.TempBlockGroupDataColor)[i] = 1;
    r.Note("TempBlockGroupDataColor", "lost at the cut; rebuilt from the deal");
  }
  if (!p.TempBlockGroupRotateData) {
    p.TempBlockGroupRotateData = std::vector<int32_t>(p.TempBlockGroupData->size(), 0);
    r.Note("TempBlockGroupRotateData", "lost at the cut; set to 0");
  }
}

}  // namespace

PlayerRecordRead ReadPlayerRecord(std::string_view text) {
  PlayerRecordRead out;
  SalvagingReader reader;
  reader.Finish(Json::sax_parse(text.data(), text.data() + text.size(), &reader));
  const Json& j = reader.root;
  if (!j.is_object()) {
    out.record = DefaultPlayerData();
    out.repairs.push_back(reader.cut ? "the text is not JSON (" + reader.error + ")"
                                     : std::string("expected an object, found ") + j.type_name());
    return out;
  }
  if (reader.cut) out.repairs.push_back("the text is cut short (" + reader.error + "); the fields before the cut are kept");
  PlayerData& p = out.record;
  Repairer r(j, out.repairs);
  r.Number("Score", p.Score, SCORE_CAP);
  r.Number("HistoryScore", p.HistoryScore, SCORE_CAP);
  r.Number("ComboCount", p.ComboCount, COMBO_CAP);
  r.Number("DifficultyLevel", p.DifficultyLevel, LEVEL_COUNT - 1);
  RepairBoard(r, r.Field("BoardData"), r.Field("BoardDataColor"), p);
  p.BaseAllBlockGroupData = r.Shapes("BaseAllBlockGroupData", false);
  p.TotalAllBlockGroupData = r.Shapes("TotalAllBlockGroupData", false);
  RepairDeal(r, p);
  if (reader.cut) FillCutTail(r, p);
  if (p.HistoryScore < p.Score) {
    r.Note("HistoryScore", "below Score; raised to it");
    p.HistoryScore = p.Score;
  }
  return out;
}

}  // namespace nf
