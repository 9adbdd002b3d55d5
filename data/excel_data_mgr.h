#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "data/csv_reader_by_string.h"
#include "startup/singleton.h"

namespace nf {

// A config table that cannot be read or a lookup that finds nothing.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The kinds of field a table fills; Other is any further type, which a
// table cannot fill.
enum class FieldKind { Int32, Int64, Float32, Text, Other };

// One public field of a row type T, reachable by its name.
template <class T>
class RowField {
 public:
  template <class M>
  RowField(std::string name, M T::*member) : name_(std::move(name)) {
    if constexpr (std::is_same_v<M, int32_t>) {
      kind_ = FieldKind::Int32;
      member_ = member;
    } else if constexpr (std::is_same_v<M, int64_t>) {
      kind_ = FieldKind::Int64;
      member_ = member;
    } else if constexpr (std::is_same_v<M, float>) {
      kind_ = FieldKind::Float32;
      member_ = member;
    } else if constexpr (std::is_same_v<M, std::string>) {
      kind_ = FieldKind::Text;
      member_ = member;
    } else {
      kind_ = FieldKind::Other;
      typeName_ = PlainTypeName<M>();
    }
  }

  const std::string& Name() const { return name_; }
  FieldKind Kind() const { return kind_; }
  // The C++ type's plain name for an Other field ("double", "bool").
  const std::string& TypeName() const { return typeName_; }

  // Sets the field of `row` from cell text `text` and answers the value's
  // text (the key it would file under). An Other field is left as it is and
  // answers nothing. Throws ConfigError when an integer field's text is no
  // integer of its size.
  std::optional<std::string> Assign(T& row, std::string_view text) const;

 private:
  std::string name_;
  FieldKind kind_ = FieldKind::Other;
  std::string typeName_;
  std::variant<std::monostate, int32_t T::*, int64_t T::*, float T::*, std::string T::*> member_;
};

// A field entry whose name is the member's own: NF_ROW_FIELD(Monster, ID).
#define NF_ROW_FIELD(Type, member) ::nf::RowField<Type>(#member, &Type::member)

// A row type: constructible without arguments, listing its fields by name
// with a static Fields() table, e.g.
//   struct Monster {
//     int32_t ID = 0;
//     std::string name;
//     static const std::vector<nf::RowField<Monster>>& Fields() {
//       static const std::vector<nf::RowField<Monster>> f{NF_ROW_FIELD(Monster, ID), NF_ROW_FIELD(Monster, name)};
//       return f;
//     }
//   };
template <class T>
concept ConfigRow = std::default_initializable<T> && requires {
  { T::Fields() } -> std::convertible_to<const std::vector<RowField<T>>&>;
};

// The store of config tables: CSV text resources "Datas/<name>.csv" whose
// row 3 names the fields and rows 4 on hold the data, one row object per
// row. A table is read once, on first request, and kept for the whole run;
// callers share its row objects. Main loop only.
class ExcelDataMgr : public Singleton<ExcelDataMgr> {
 public:
  // Starts an empty store; every table read before is forgotten.
  void Init();

  // Reads table `fileName` (absent or empty: T's class name) and files it
  // under that name. With `hasPriKey` each row is filed under the text of
  // its "key" field and of its "ID" field, whichever the table has (both:
  // twice); without, under its running number "0", "1", ... Throws, and
  // files nothing, when the resource is missing, the CSV is malformed
  // (CsvError), a heading names no field of T or is missing for a column,
  // an integer cell is not an integer, two rows share a key, or the name is
  // already in the store (ConfigError).
  template <ConfigRow T>
  void ReadConfigData(const std::optional<std::string>& fileName, bool hasPriKey);
  template <ConfigRow T>
  void ReadConfigData(bool hasPriKey) {
    ReadConfigData<T>(std::nullopt, hasPriKey);
  }

  // The row filed under `key`, reading the table with a primary key first
  // when it is not loaded. Throws ConfigError("no this config") when the
  // table has no such key.
  template <ConfigRow T>
  std::shared_ptr<T> GetConfigData(const std::string& key, const std::optional<std::string>& fileName = std::nullopt);

  // Every filed row, in filing order (a row filed under two keys appears
  // twice), reading the table first with `isPriKey` when it is not loaded.
  template <ConfigRow T>
  std::vector<std::shared_ptr<T>> GetConfigDatas(const std::optional<std::string>& fileName, bool isPriKey);
  template <ConfigRow T>
  std::vector<std::shared_ptr<T>> GetConfigDatas(bool isPriKey) {
    return GetConfigDatas<T>(std::nullopt, isPriKey);
  }

  bool IsLoaded(const std::string& fileName) const { return dataDic && dataDic->contains(fileName); }

 private:
  // One table: rows by key, in the order they were filed.
  struct Table {
    std::type_index rowType;
    std::vector<std::pair<std::string, std::shared_ptr<void>>> entries;
    std::unordered_map<std::string, size_t> index;
  };

  template <class T>
  static std::string TableName(const std::optional<std::string>& fileName) {
    return fileName && !fileName->empty() ? *fileName : PlainTypeName<T>();
  }
  // Throws unless Init ran and `name` is not filed yet.
  void CheckCanFile(const std::string& name) const;
  // The parsed CSV of "Datas/<name>.csv"; throws when it is missing or malformed.
  static CsvReaderByString LoadTableText(const std::string& name);
  static void File(Table& table, const std::string& tableName, std::string key, std::shared_ptr<void> row);
  const Table& Loaded(const std::string& name, std::type_index rowType) const;
  [[noreturn]] static void FailUnknownField(const std::string& tableName, int32_t col, const std::string& heading,
                                            const std::string& typeName);
  static void LogUnsupportedKind(const std::string& typeName);

  std::optional<std::map<std::string, Table>> dataDic;
};

// Parsers behind RowField::Assign; they throw ConfigError on a bad integer.
int64_t ParseConfigInteger(std::string_view text, int64_t min, int64_t max);
float ParseConfigFloat(std::string_view text);  // 0 when no number
std::string ConfigKeyText(float value);

template <class T>
std::optional<std::string> RowField<T>::Assign(T& row, std::string_view text) const {
  switch (kind_) {
    case FieldKind::Int32: {
      auto value = static_cast<int32_t>(ParseConfigInteger(text, INT32_MIN, INT32_MAX));
      row.*std::get<int32_t T::*>(member_) = value;
      return std::to_string(value);
    }
    case FieldKind::Int64: {
      int64_t value = ParseConfigInteger(text, INT64_MIN, INT64_MAX);
      row.*std::get<int64_t T::*>(member_) = value;
      return std::to_string(value);
    }
    case FieldKind::Float32: {
      float value = ParseConfigFloat(text);
      row.*std::get<float T::*>(member_) = value;
      return ConfigKeyText(value);
    }
    case FieldKind::Text:
      row.*std::get<std::string T::*>(member_) = std::string(text);
      return std::string(text);
    case FieldKind::Other:
      break;
  }
  return std::nullopt;
}

template <ConfigRow T>
void ExcelDataMgr::ReadConfigData(const std::optional<std::string>& fileName, bool hasPriKey) {
  const std::string name = TableName<T>(fileName);
  CheckCanFile(name);
  CsvReaderByString csv = LoadTableText(name);
  const std::vector<RowField<T>>& fields = T::Fields();
  const int32_t cols = csv.ColCount();

  std::vector<const RowField<T>*> columnFields;
  for (int32_t c = 1; c <= cols; ++c) {
    std::string heading = csv.Item(3, c);
    const RowField<T>* found = nullptr;
    for (const RowField<T>& f : fields)
      if (f.Name() == heading) found = &f;
    if (!found) FailUnknownField(name, c, heading, PlainTypeName<T>());
    columnFields.push_back(found);
  }

  Table table{typeid(T), {}, {}};
  int64_t n = 0;
  for (int32_t r = 4; r <= csv.RowCount(); ++r) {
    auto row = std::make_shared<T>();
    for (int32_t c = 1; c <= cols; ++c) {
      const RowField<T>& field = *columnFields[static_cast<size_t>(c - 1)];
      if (field.Kind() == FieldKind::Other) {
        LogUnsupportedKind(field.TypeName());
        continue;
      }
      std::optional<std::string> valueText;
      try {
        valueText = field.Assign(*row, csv.Item(r, c));
      } catch (const ConfigError& e) {
        throw ConfigError("config table " + name + ", row " + std::to_string(r) + ", field " + field.Name() + ": " +
                          e.what());
      }
      if (hasPriKey && (field.Name() == "key" || field.Name() == "ID")) File(table, name, *valueText, row);
    }
    if (!hasPriKey) File(table, name, std::to_string(n), row);
    ++n;
  }
  dataDic->emplace(name, std::move(table));
}

template <ConfigRow T>
std::shared_ptr<T> ExcelDataMgr::GetConfigData(const std::string& key, const std::optional<std::string>& fileName) {
  const std::string name = TableName<T>(fileName);
  if (!IsLoaded(name)) ReadConfigData<T>(name, true);
  const Table& table = Loaded(name, typeid(T));
  auto it = table.index.find(key);
  if (it == table.index.end()) throw ConfigError("no this config");
  return std::static_pointer_cast<T>(table.entries[it->second].second);
}

template <ConfigRow T>
std::vector<std::shared_ptr<T>> ExcelDataMgr::GetConfigDatas(const std::optional<std::string>& fileName,
                                                             bool isPriKey) {
  const std::string name = TableName<T>(fileName);
  if (!IsLoaded(name)) ReadConfigData<T>(name, isPriKey);
  const Table& table = Loaded(name, typeid(T));
  std::vector<std::shared_ptr<T>> rows;
  rows.reserve(table.entries.size());
  for (const auto& entry : table.entries) rows.push_back(std::static_pointer_cast<T>(entry.second));
  return rows;
}

}  // namespace nf
