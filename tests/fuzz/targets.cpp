/*
 * Feeds arbitrary bytes to the shape, CSV, player record and TCP frame parsers and aborts when a
 * property of the result does not hold. Each target turns its input into text, a stored value or a
 * series of reads, runs the parser and hands what comes out to Check. PlayerSlot and TcpStream
 * share one engine that lives as long as the process, so they clear what could carry over from one
 * input to the next.
 */
#include "tests/fuzz/targets.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/csv_reader_by_string.h"
#include "data/shape_config.h"
#include "engine/backend/null/null_backend.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "net/tcp_packer.h"
#include "net/tcp_socket_mgr.h"
#include "player/player_config.h"
#include "startup/loading_logic.h"

namespace nf::fuzz {
namespace {

// Aborts instead of throwing, so no catch block in a target can swallow a failed check, and unlike
// assert it also works in builds with NDEBUG.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// One quiet engine for the targets that need the platform.
Engine& SharedEngine() {
  // Built on first use and never deleted, so the reference stays valid until the process ends.
  static Engine* engine = [] {
    Log::SetQuiet(true);
    auto* e = new Engine(MakeNullBackend());
    e->SetStore(KeyValueStore::InMemory());
    return e;
  }();
  return *engine;
}

}  // namespace

void ShapeTable(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = LoadingLogic::SplitShapeLines(text);
  // The braced list holds its own ShapeSet objects for the whole loop, so they outlive the
  // temporary parsers they came from.
  for (const ShapeSet& set : {SpecShapeConfig(lines).SpecShapeList(), BlockExcelData(lines).BlockExcelList()})
    for (const ShapeGrid& shape : set) {
      Check(!shape.empty(), "no empty shape is appended");
      for (const auto& row : shape)
        for (const auto& cell : row) Check(!cell.empty() && cell.find(',') == std::string::npos, "cells are non-empty pieces");
    }
}

void CsvText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    CsvReaderByString reader(text);
    int32_t rows = reader.RowCount(), cols = reader.ColCount();
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) (void)reader.Item(r, c);
    try {
      (void)reader.Item(rows + 1, 1);
      // Reached only if Item returned normally for the row after the last. An exception other than
      // CsvError leaves the target and counts as a fault.
      Check(false, "a row past the end raises");
    } catch (const CsvError&) {
    }
  } catch (const CsvError&) {
    // Malformed text is refused with one of the fixed messages.
  }
}

void PlayerSlot(const uint8_t* data, size_t size) {
  Engine& engine = SharedEngine();
  KeyValueStore& store = engine.Store();
  store.DeleteAll();
  store.SetString(PlayerConfig::SLOT_KEY, std::string_view(reinterpret_cast<const char*>(data), size));
  // Drops the record left by the previous input, so that GetPlayerData has to load from the slot.
  PlayerConfig::Instance().playerData.reset();
  PlayerConfig::Instance().GetPlayerData();
  const auto& record = PlayerConfig::Instance().playerData;
  Check(record.has_value(), "a record is always live after loading");
  // Whatever was stored, the slot now reads back as the live record.
  PlayerData again = PlayerDataFromJsonText(store.GetString(PlayerConfig::SLOT_KEY));
  Check(again == *record, "the slot holds the live record");
  Check(ReadPlayerRecord(store.GetString(PlayerConfig::SLOT_KEY)).repairs.empty(),
        "a repaired record needs no further repair");
}

void TcpStream(const uint8_t* data, size_t size) {
  if (size == 0) return;
  Engine& engine = SharedEngine();
  SceneNode* node = engine.Root().CreateChild("tcp");
  auto* client = node->AddComponent<TcpSocketMgr>();
  std::span<const uint8_t> bytes(data + 1, size - 1);
  // A first byte of 0 gives reads of 1 byte, 255 gives 256.
  size_t chunk = 1 + data[0];  // reads of 1 to 256 bytes
  std::vector<std::vector<uint8_t>> payloads;
  std::string error;
  bool valid = true;
  while (!bytes.empty() && valid) {
    size_t n = std::min(chunk, bytes.size());
    valid = client->FeedForTesting(bytes.first(n), payloads, error);
    bytes = bytes.subspan(n);
  }
  size_t offset = 0;
  // Walks the raw stream a second time to compare it with the payloads. A frame starts with its
  // length, low byte first, which counts its own two bytes: 05 00 61 62 63 has length 5 and a
  // payload of 3 bytes.
  const uint8_t* stream = data + 1;
  for (const auto& payload : payloads) {
    Check(offset + 2 + payload.size() <= size - 1, "payloads come from the stream");
    size_t length = stream[offset] | (stream[offset + 1] << 8);
    // Empty frames (length 2) are dropped, so skip them.
    while (length == 2) {
      offset += 2;
      length = stream[offset] | (stream[offset + 1] << 8);
    }
    Check(length == payload.size() + 2, "each payload has its frame's length");
    Check(std::equal(payload.begin(), payload.end(), stream + offset + 2), "each payload has its frame's bytes");
    offset += length;
  }
  engine.DestroyImmediate(node);
}

}  // namespace nf::fuzz
