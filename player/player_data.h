#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/board.h"
#include "data/shape_config.h"

namespace nf {

// The persisted record of the game in progress and the best score. Lists and
// arrays may be absent (std::nullopt, written as JSON null); the record made
// by DefaultPlayerData() and every record the game saves has them all.
//
// Invariants kept by the code that changes it: BoardDataColor has 81 entries
// and TempBlockGroupDataColor 3 (fixed by their types); an index is in
// BoardData exactly when its BoardDataColor entry is not 0; HistoryScore >=
// Score after every score change.
class PlayerData {
 public:
  int32_t Score = 0;            // 0: no game waiting to be continued
  int32_t HistoryScore = 0;     // best score ever, never lowered
  int32_t ComboCount = 0;       // groups cleared by the current run of clearing moves
  int32_t DifficultyLevel = 0;  // 0..2: extra shape tables in the pool
  // Board indexes (0..80) of the occupied squares, in the order they were filled.
  std::optional<std::vector<int32_t>> BoardData;
  // Colour index (1..4) by board index; 0 for a free square.
  std::optional<std::array<int32_t, Board::SQUARES>> BoardDataColor;
  std::optional<ShapeSet> BaseAllBlockGroupData;   // the shape pool
  std::optional<ShapeSet> TotalAllBlockGroupData;  // the bag: shapes not yet dealt
  // Dealt shape of each slot; an empty shape for a placed piece.
  std::optional<ShapeSet> TempBlockGroupData;
  // Colour index of each slot's piece; 0 for a placed piece.
  std::optional<std::array<int32_t, 3>> TempBlockGroupDataColor;
  // Rotation in degrees of each slot's piece; 0 for a placed piece.
  std::optional<std::vector<int32_t>> TempBlockGroupRotateData;

  // All numbers 0, every list absent; the form the JSON reader fills.
  PlayerData() = default;
  // Note the parameter order: boardDataColor stands after the shape sets and
  // the rotations. An absent boardData becomes an empty list; every other
  // list is taken as it is, absent or not.
  PlayerData(int32_t score, int32_t historyScore, int32_t comboCount, int32_t difficultyLevel,
             std::optional<std::vector<int32_t>> boardData, std::optional<ShapeSet> baseAllBlockGroupData,
             std::optional<ShapeSet> totalAllBlockGroupData, std::optional<ShapeSet> tempBlockGroupData,
             std::optional<std::vector<int32_t>> tempBlockGroupRotateData,
             std::optional<std::array<int32_t, Board::SQUARES>> boardDataColor,
             std::optional<std::array<int32_t, 3>> tempBlockGroupDataColor);

  bool operator==(const PlayerData&) const = default;

  // Calls f(index, key, member pointer) for the eleven stored fields in
  // their stored order: the one list the mapper and PlayerDataWriter follow.
  static constexpr size_t FIELD_COUNT = 11;
  template <class F>
  static void VisitFields(F&& f) {
    f(0, "Score", &PlayerData::Score);
    f(1, "HistoryScore", &PlayerData::HistoryScore);
    f(2, "ComboCount", &PlayerData::ComboCount);
    f(3, "DifficultyLevel", &PlayerData::DifficultyLevel);
    f(4, "BoardData", &PlayerData::BoardData);
    f(5, "BoardDataColor", &PlayerData::BoardDataColor);
    f(6, "BaseAllBlockGroupData", &PlayerData::BaseAllBlockGroupData);
    f(7, "TotalAllBlockGroupData", &PlayerData::TotalAllBlockGroupData);
    f(8, "TempBlockGroupData", &PlayerData::TempBlockGroupData);
    f(9, "TempBlockGroupDataColor", &PlayerData::TempBlockGroupDataColor);
    f(10, "TempBlockGroupRotateData", &PlayerData::TempBlockGroupRotateData);
  }
};

// The record of a first run: numbers 0, empty lists and shape sets, 81 and
// 3 colour zeros.
PlayerData DefaultPlayerData();

// Thrown by the JSON reader when the text is JSON but not a record: a value
// of the wrong type, a number outside 32 bits, a colour array of the wrong
// length, or a top level that is not an object.
class PlayerDataFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a stored record may hold. Scores stop at SCORE_CAP, far below the
// 32-bit limit, so play can add points without overflow; a shape is at most
// SHAPE_SIDE rows of SHAPE_SIDE cells of at most CELL_TEXT bytes.
inline constexpr int32_t SCORE_CAP = 1'000'000'000;
inline constexpr int32_t COMBO_CAP = 1'000'000;
inline constexpr int32_t LEVEL_COUNT = 3;  // DifficultyLevel 0..2
inline constexpr int32_t COLOR_COUNT = 4;  // colour indexes 1..4, 0 for none
// As wide and tall as the board: the tables' check lets nothing larger
// through, so every shape a table can deal is held across a restart.
inline constexpr size_t SHAPE_SIDE = Board::SIDE;
inline constexpr size_t CELL_TEXT = 16;
inline constexpr size_t SET_SHAPES = 1000;  // shapes in the pool or the bag
inline constexpr size_t SLOT_COUNT = 3;

// A stored record read leniently: every field that holds a valid value is
// kept, every other one is repaired on its own (see ReadPlayerRecord).
struct PlayerRecordRead {
  PlayerData record;
  // One line per repaired field, naming it: "Score: 2147483600 is above the cap".
  std::vector<std::string> repairs;
};

// Reads a stored record by type and by value. Text cut short keeps the
// fields before the cut. Numbers out of range are clamped, list entries
// that are not valid are dropped, a dealt shape that is not valid becomes a
// placed piece, and the board's and the slots' colours are made to agree
// with the board and the deal (an unlisted square is colour 0; a listed one
// may be 0 too, and keeps the template's sprite). Missing keys stay as PlayerData() has them,
// without a repair. Text that holds no object at all gives the default
// record. Never throws.
PlayerRecordRead ReadPlayerRecord(std::string_view text);

// The stored form: one object with the eleven keys in property order, absent
// lists as null. Use ordered_json to keep that order; plain json sorts keys.
void to_json(nlohmann::ordered_json& j, const PlayerData& p);
void to_json(nlohmann::json& j, const PlayerData& p);
// Starts from PlayerData(): a missing key (or null for a list) leaves its
// property at that value; keys the record does not have are ignored. Throws
// PlayerDataFormatError as described above.
void from_json(const nlohmann::ordered_json& j, PlayerData& p);
void from_json(const nlohmann::json& j, PlayerData& p);

// The compact JSON text of the record, keys in property order: the stored
// form, the ordered_json form dumped (UTF-8 kept, invalid UTF-8 replaced).
std::string ToJsonText(const PlayerData& p);

// Makes the same text for a record saved again and again, cheaply: it keeps
// the mapper's tree and text of every field of the last record it was given
// and maps again only the fields that differ (of the board's lists, only the
// entries that differ). One per saver.
class PlayerDataWriter {
 public:
  // Appends ToJsonText(p) to `out`, so a caller can build a log line around it.
  void Append(std::string& out, const PlayerData& p);

 private:
  bool primed_ = false;
  PlayerData last_;
  std::array<nlohmann::ordered_json, PlayerData::FIELD_COUNT> trees_;
  std::array<std::string, PlayerData::FIELD_COUNT> texts_;
  std::string scratch_;  // the changed fields' texts of one Append, in a row
};
// Parses a stored record. Throws nlohmann::json::parse_error for text that is
// not JSON and PlayerDataFormatError for JSON that is not a record.
PlayerData PlayerDataFromJsonText(std::string_view text);

}  // namespace nf
