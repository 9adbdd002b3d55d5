/*
 * Carries out two command-line jobs on a daily game: checking a proof file by replaying its moves,
 * and writing such a file from the save store. Both are chains of steps that stop at the first
 * failure with exit code 1. The verdict on a proof goes to stdout, while trouble in reading files,
 * tables or the store goes to stderr.
 */
#include "app/daily_cli.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "app/asset_root.h"
#include "app/balance.h"
#include "app/options.h"
#include "app/program.h"
#include "data/game_data_manager.h"
#include "engine/store.h"
#include "player/daily_store.h"
#include "rules/daily_proof.h"

namespace nf {
namespace fs = std::filesystem;

namespace {

// At most `limit` bytes and one more, so a larger file is told from one
// that fits.
bool ReadBounded(const fs::path& file, size_t limit, std::string& text, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file.string();
    return false;
  }
  // With a limit of 10 a file of 50 bytes yields 11, so the caller can see that it is too long
  // without the whole file being loaded.
  text.assign(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  // Reaching the end early sets the stream's fail state but not bad, so a file shorter than the
  // buffer is no error.
  if (in.bad()) {
    error = "cannot read " + file.string();
    return false;
  }
  return true;
}

}  // namespace

int RunVerifyDaily(const ProgramOptions& options) {
  std::string text, error;
  if (!ReadBounded(options.verifyDaily, DAILY_PROOF_MAX_BYTES, text, error)) {
    std::fprintf(stderr, "ninefold: %s\n", error.c_str());
    return 1;
  }
  DailyProofRead read = ParseDailyProof(text);
  if (!read.proof) {
    std::printf("invalid: %s\n", read.error.c_str());
    return 1;
  }
  std::array<ShapeSet, 3> tables;
  if (!ReadShapeTables(FindAssetRoot(options.assets) / "Excels", tables, error)) {
    std::fprintf(stderr, "ninefold: %s\n", error.c_str());
    return 1;
  }
  const ShapeCatalog catalog(tables);
  const DailyProof& proof = *read.proof;
  DailyVerdict verdict = ReplayDaily(catalog, GameDataManager::Instance(), proof, DailyDate::Today());
  if (!verdict.valid) {
    std::printf("invalid: %s\n", verdict.reason.c_str());
    return 1;
  }
  // Score and moves come from the replay's verdict, not from what the file claims.
  std::printf("valid: %s\n", DailyShareLine(proof.date, verdict.score, verdict.moves).c_str());
  return 0;
}

int RunExportDaily(const ProgramOptions& options) {
  fs::path dir = options.dataDir.empty() ? Program::DefaultDataDir() : fs::path(options.dataDir);
  std::string error;
  // Taken before the store is opened and held until the function returns.
  auto lock = DataFolderLock::Acquire(dir, error);
  if (!lock) {
    std::fprintf(stderr, "ninefold: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<KeyValueStore> store = KeyValueStore::Open(dir / "ninefold.sqlite");
  std::optional<DailyStore::Result> result = DailyStore::ReadResult(*store, options.exportDaily);
  if (!result) {
    std::fprintf(stderr, "ninefold: no finished daily game of %s in %s\n", options.exportDaily.c_str(), dir.c_str());
    return 1;
  }
  DailyProof proof;
  proof.date = *DailyDate::Parse(result->date);
  proof.score = result->score;
  auto moves = ParseDailyMoves(result->moves, DAILY_PROOF_MAX_MOVES);
  if (!moves) {
    std::fprintf(stderr, "ninefold: the daily game of %s in the store does not read\n", options.exportDaily.c_str());
    return 1;
  }
  proof.moves = std::move(*moves);
  std::ofstream out(options.exportFile, std::ios::binary | std::ios::trunc);
  out << WriteDailyProof(proof);
  // Closed before the test, because buffered data may only fail to be written at this point. The
  // same test catches a file that could not be opened.
  out.close();
  if (!out) {
    std::fprintf(stderr, "ninefold: cannot write %s\n", options.exportFile.c_str());
    return 1;
  }
  std::printf("%s\n", DailyShareLine(proof.date, proof.score, static_cast<int>(proof.moves.size())).c_str());
  return 0;
}

}  // namespace nf
