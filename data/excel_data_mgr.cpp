/*
 * Holds the parts of the config-table store that do not depend on a row type, for the header's
 * templates to share. A load runs CheckCanFile, then LoadTableText, then File for its rows, and
 * the table enters dataDic only once it is complete; lookups go through Loaded. Bad names, keys
 * and integers throw ConfigError, whereas an unsupported field type is only logged and text that
 * is no float reads as 0.
 */
#include "data/excel_data_mgr.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "services/res_mgr.h"
#include "util/number_text.h"

namespace nf {

// Replaces the whole map; rows that callers still share outlive it through their shared_ptr.
void ExcelDataMgr::Init() { dataDic.emplace(); }

void ExcelDataMgr::CheckCanFile(const std::string& name) const {
  if (!dataDic) throw ConfigError("ExcelDataMgr used before Init");
  if (dataDic->contains(name)) throw ConfigError("config table " + name + " is already loaded");
}

CsvReaderByString ExcelDataMgr::LoadTableText(const std::string& name) {
  std::string path = "Datas/" + name + ".csv";
  auto asset = ResMgr::Instance().LoadResAsset<TextAsset>(path);
  if (!asset) throw ConfigError("config table " + name + " not found at " + path);
  return CsvReaderByString(asset->text);
}

void ExcelDataMgr::File(Table& table, const std::string& tableName, std::string key, std::shared_ptr<void> row) {
  if (table.index.contains(key)) throw ConfigError("config table " + tableName + ": duplicate key " + key);
  // The size before the append is the new row's position, so the first row gets 0. The key is
  // copied here because the next line moves it away.
  table.index.emplace(key, table.entries.size());
  table.entries.emplace_back(std::move(key), std::move(row));
}

const ExcelDataMgr::Table& ExcelDataMgr::Loaded(const std::string& name, std::type_index rowType) const {
  const Table& table = dataDic->at(name);
  // Rows are stored as shared_ptr<void>, so this check is what makes the callers'
  // static_pointer_cast to T valid.
  if (table.rowType != rowType) throw ConfigError("config table " + name + " holds rows of another type");
  return table;
}

void ExcelDataMgr::FailUnknownField(const std::string& tableName, int32_t col, const std::string& heading,
                                    const std::string& typeName) {
  if (heading.empty())
    throw ConfigError(fmt::format("config table {}: column {} has no field name", tableName, col));
  throw ConfigError(fmt::format("config table {}: column {} names no field of {}: {}", tableName, col, typeName,
                                heading));
}

void ExcelDataMgr::LogUnsupportedKind(const std::string& typeName) { Log::Error("error data type: " + typeName); }

int64_t ParseConfigInteger(std::string_view text, int64_t min, int64_t max) {
  std::optional<int64_t> value = ParseDecimalInteger(text, min, max);
  if (!value) throw ConfigError(fmt::format("\"{}\" is not an integer in [{}, {}]", text, min, max));
  return *value;
}

float ParseConfigFloat(std::string_view text) { return ParseFloat32(text).value_or(0.0f); }

std::string ConfigKeyText(float value) { return fmt::format("{}", value); }

}  // namespace nf
