/*
 * Writes small CSV tables to a temporary folder and reads them through the ExcelDataMgr singleton
 * into typed rows. Each row type lists its fields by name, and the headings in a table's third row
 * decide which field a column fills. ReadConfigData loads a table; GetConfigData and
 * GetConfigDatas load it on first use and afterwards answer from memory. The store and the
 * resource root outlive a single test, so the fixture empties the one and puts the other back.
 */
#include "data/excel_data_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/resources.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// The type's name is also the default table name, so this one reads Datas/Monster.csv unless the
// call names another table.
struct Monster {
  int32_t ID = 0;
  std::string name;
  // Starts at -1 so that a stored zero can be told from a field that was not set.
  float speed = -1;
  int64_t hp = 0;
  static const std::vector<RowField<Monster>>& Fields() {
    static const std::vector<RowField<Monster>> fields{NF_ROW_FIELD(Monster, ID), NF_ROW_FIELD(Monster, name),
                                                       NF_ROW_FIELD(Monster, speed), NF_ROW_FIELD(Monster, hp)};
    return fields;
  }
};

struct Keyed {
  std::string key;
  std::string text;
  static const std::vector<RowField<Keyed>>& Fields() {
    static const std::vector<RowField<Keyed>> fields{NF_ROW_FIELD(Keyed, key), NF_ROW_FIELD(Keyed, text)};
    return fields;
  }
};

struct BothKeys {
  std::string key;
  int32_t ID = 0;
  static const std::vector<RowField<BothKeys>>& Fields() {
    static const std::vector<RowField<BothKeys>> fields{NF_ROW_FIELD(BothKeys, key), NF_ROW_FIELD(BothKeys, ID)};
    return fields;
  }
};

struct Unkeyed {
  std::string name;
  static const std::vector<RowField<Unkeyed>>& Fields() {
    static const std::vector<RowField<Unkeyed>> fields{NF_ROW_FIELD(Unkeyed, name)};
    return fields;
  }
};

// A double is a kind the store does not convert. The 7.5 shows whether the field was touched.
struct WithDouble {
  int32_t ID = 0;
  double weight = 7.5;
  static const std::vector<RowField<WithDouble>>& Fields() {
    static const std::vector<RowField<WithDouble>> fields{NF_ROW_FIELD(WithDouble, ID),
                                                          NF_ROW_FIELD(WithDouble, weight)};
    return fields;
  }
};

// Two heading rows the store skips, then the field names. The widest row
// sets the columns, so the skipped rows are one cell wide.
std::string Table(const std::string& names, const std::string& data) {
  // The names land in row 3 and the data from row 4 on. The data brings its own line ends, and an
  // empty string leaves headings without rows.
  return "注释\r\ntype\r\n" + names + "\r\n" + data;
}

class ExcelDataMgrTest : public test::EngineTest {
 protected:
  // The old root is saved before it is replaced, and Init drops tables that an earlier test left
  // in the singleton.
  void SetUp() override {
    EngineTest::SetUp();
    oldRoot = Resources::Root();
    root = test::FreshFolder("nf_excel");
    fs::create_directories(root / "Datas");
    Resources::SetRoot(root);
    store().Init();
  }
  void TearDown() override {
    Resources::SetRoot(oldRoot);
    fs::remove_all(root);
    EngineTest::TearDown();
  }
  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends as written. The stream is a temporary, so the file is closed
    // before the cache is cleared and the next read gets the new text.
    std::ofstream(root / "Datas" / (name + ".csv"), std::ios::binary) << text;
    Resources::ClearCache();
  }
  static ExcelDataMgr& store() { return ExcelDataMgr::Instance(); }

  fs::path oldRoot, root;
};

// Catches any std::exception and not just CsvError, since a read can also fail after the text has
// been parsed.
template <class F>
std::string ErrorOf(F&& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The hp of 9000000000 needs more than 32 bits, the blanks around 3e2 are accepted, and the bare
// LF in the quoted name comes back as CR LF.
TEST_F(ExcelDataMgrTest, ReadsTypedFieldsByNameUnderTheTypeName) {
  // Columns in another order than the fields; quoted cells keep commas,
  // quotes and line breaks.
  Write("Monster", Table("name,ID,hp,speed",
                         "\"Slime, green\",1,9000000000,1.5\r\n"
                         "\"The \"\"Boss\"\"\",2,-5,  3e2 \r\n"
                         "\"two\nlines\",3,0,-0.25\r\n"));
  auto rows = store().GetConfigDatas<Monster>(true);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->ID, 1);
  EXPECT_EQ(rows[0]->name, "Slime, green");
  EXPECT_EQ(rows[0]->hp, 9000000000);
  EXPECT_FLOAT_EQ(rows[0]->speed, 1.5f);
  EXPECT_EQ(rows[1]->name, "The \"Boss\"");
  EXPECT_EQ(rows[1]->hp, -5);
  EXPECT_FLOAT_EQ(rows[1]->speed, 300.0f);
  EXPECT_EQ(rows[2]->name, "two\r\nlines");
  EXPECT_EQ(store().GetConfigData<Monster>("2")->name, "The \"Boss\"");
  EXPECT_TRUE(store().IsLoaded("Monster"));
}

// The whole cell has to be a number: 1.5x gives 0 and not 1.5. An integer cell that does not parse
// fails the read instead.
TEST_F(ExcelDataMgrTest, FloatCellThatIsNoNumberGivesZero) {
  Write("Monster", Table("ID,speed", "1,fast\r\n2,\r\n3,1.5x\r\n4,+2.5\r\n"));
  auto rows = store().GetConfigDatas<Monster>(true);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]->speed, 0.0f);
  EXPECT_EQ(rows[1]->speed, 0.0f);
  EXPECT_EQ(rows[2]->speed, 0.0f);
  EXPECT_EQ(rows[3]->speed, 2.5f);
}

// With the primary key on, a row is filed under the text of its key or ID, so "3" finds b. With it
// off, rows are filed by position from 0, so in Numbered "1" finds b and "7" finds nothing.
TEST_F(ExcelDataMgrTest, KeysFollowThePrimaryKeyChoice) {
  Write("Monster", Table("ID,name", "7,a\r\n3,b\r\n5,c\r\n"));
  Write("Numbered", Table("ID,name", "7,a\r\n3,b\r\n5,c\r\n"));
  Write("Keyed", Table("key,text", "k1,x\r\nk2,y\r\n"));
  Write("Unkeyed", Table("name", "a\r\nb\r\n"));
  Write("BothKeys", Table("ID,key", "1,one\r\n2,two\r\n"));

  store().ReadConfigData<Monster>(true);
  EXPECT_EQ(store().GetConfigData<Monster>("3")->name, "b");
  EXPECT_EQ(ErrorOf([] { store().GetConfigData<Monster>("0"); }), "no this config");

  store().ReadConfigData<Monster>("Numbered", false);
  for (auto [key, name] : {std::pair{"0", "a"}, {"1", "b"}, {"2", "c"}})
    EXPECT_EQ(store().GetConfigData<Monster>(key, "Numbered")->name, name);
  EXPECT_EQ(ErrorOf([] { store().GetConfigData<Monster>("7", "Numbered"); }), "no this config");

  // No read comes before this, so the lookup loads the table itself, with the primary key on.
  EXPECT_EQ(store().GetConfigData<Keyed>("k2")->text, "y");

  // Neither "key" nor "ID": nothing is filed.
  EXPECT_TRUE(store().GetConfigDatas<Unkeyed>(true).empty());

  // Both: every row twice, in column order, the same object under each key.
  auto both = store().GetConfigDatas<BothKeys>(true);
  ASSERT_EQ(both.size(), 4u);
  EXPECT_EQ(both[0], both[1]);
  EXPECT_EQ(both[0]->key, "one");
  EXPECT_EQ(both[2]->key, "two");
  EXPECT_EQ(store().GetConfigData<BothKeys>("two"), store().GetConfigData<BothKeys>("2"));
}

// With the file deleted and the cache cleared, the rows can come from the store's memory alone.
// They keep the order of the file, 9 before 4, and are not sorted by key.
TEST_F(ExcelDataMgrTest, ALoadedTableIsNeverReadAgain) {
  Write("Monster", Table("ID,name", "9,x\r\n4,y\r\n"));
  auto first = store().GetConfigData<Monster>("4");  // loads with a primary key
  fs::remove(root / "Datas" / "Monster.csv");
  Resources::ClearCache();
  auto rows = store().GetConfigDatas<Monster>(false);  // keeps the keys of the first read
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->name, "x");
  EXPECT_EQ(rows[1], first);
  EXPECT_EQ(store().GetConfigData<Monster>("9")->name, "x");
  EXPECT_EQ(ErrorOf([] { store().GetConfigData<Monster>("nope"); }), "no this config");
  EXPECT_TRUE(store().IsLoaded("Monster"));
  EXPECT_NE(ErrorOf([] { store().ReadConfigData<Monster>(true); }), "(no error)");  // already filed
}

// An empty table still counts as loaded, so it is the lookup of "0" that fails here and not the
// read.
TEST_F(ExcelDataMgrTest, HeadingsOnlyGiveAnEmptyTable) {
  Write("Monster", Table("ID,name", ""));
  EXPECT_TRUE(store().GetConfigDatas<Monster>(false).empty());
  EXPECT_EQ(ErrorOf([] { store().GetConfigData<Monster>("0"); }), "no this config");
  EXPECT_TRUE(store().IsLoaded("Monster"));
}

// The capture starts before the read. One message for each data row makes two, and the ID beside
// the skipped field is still filled.
TEST_F(ExcelDataMgrTest, FieldOfAnotherKindIsLoggedAndLeftAlone) {
  test::LogCapture log;
  Write("WithDouble", Table("ID,weight", "1,2.5\r\n2,3\r\n"));
  auto rows = store().GetConfigDatas<WithDouble>(true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]->ID, 2);
  EXPECT_EQ(rows[0]->weight, 7.5);
  EXPECT_EQ(log.Count("error data type: double"), 2);
}

// Each case has its own table name, so none meets the remains of another. Where a good row
// precedes the bad one, the case shows that rows already converted are not filed either. The wide
// first row in WideSkippedRow makes the table three columns wide, which leaves an empty third
// heading that matches no field; in MissingHeading the data row does the same. 2147483648 is one
// more than an int32_t holds.
TEST_F(ExcelDataMgrTest, FailedReadsFileNothing) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: any error
  };
  const Case cases[] = {
      {"MalformedCsv", Table("ID,name", "1,\"open\r\n"), "CSV文件的格式有错误"},
      {"OpenRecord", Table("ID,name", "1,\"a\"x,b\"\"\r\n"), "数据格式有问题"},
      {"TooFewRows", "ID,name\r\n", "没有当前行的数据"},
      {"UnknownHeading", Table("ID,colour", "1,red\r\n"), nullptr},
      {"MissingHeading", Table("ID", "1,extra\r\n"), nullptr},
      {"WideSkippedRow", "a,b,c\r\n\r\nID,name\r\n1,x\r\n", nullptr},
      {"NotAnInteger", Table("ID,name", "1,a\r\nx2,b\r\n"), nullptr},
      {"EmptyInteger", Table("ID,name", "1,a\r\n,b\r\n"), nullptr},
      {"IntegerOverflow", Table("ID,name", "2147483648,a\r\n"), nullptr},
      {"DuplicateKey", Table("ID,name", "1,a\r\n1,b\r\n"), nullptr},
  };
  for (const Case& c : cases) {
    Write(c.name, c.text);
    std::string error = ErrorOf([&] { store().ReadConfigData<Monster>(c.name, true); });
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.name;
    } else {
      EXPECT_NE(error, "(no error)") << c.name;
    }
    EXPECT_FALSE(store().IsLoaded(c.name)) << c.name;
  }
  // A cell that does not read as an integer fails the read even without a
  // primary key, and the 64-bit column has its own range.
  Write("Hp", Table("name,hp", "a,9223372036854775808\r\n"));
  // The value is 2 to the power 63, one more than an int64_t holds.
  EXPECT_NE(ErrorOf([] { store().ReadConfigData<Monster>("Hp", false); }), "(no error)");
  EXPECT_FALSE(store().IsLoaded("Hp"));
}

TEST_F(ExcelDataMgrTest, MissingTableWarnsAndFails) {
  test::LogCapture log;
  EXPECT_NE(ErrorOf([] { store().GetConfigDatas<Monster>(true); }), "(no error)");
  EXPECT_TRUE(log.Contains("加载资源不存在assetName=Datas/Monster.csv"));
  EXPECT_FALSE(store().IsLoaded("Monster"));
  // Once the table appears it loads normally.
  Write("Monster", Table("ID,name", "1,a\r\n"));
  EXPECT_EQ(store().GetConfigData<Monster>("1")->name, "a");
}

// Without the second Init the new text would go unseen, because a loaded table is not read again.
TEST_F(ExcelDataMgrTest, InitForgetsEveryTable) {
  Write("Monster", Table("ID,name", "1,a\r\n"));
  store().ReadConfigData<Monster>(true);
  store().Init();
  EXPECT_FALSE(store().IsLoaded("Monster"));
  Write("Monster", Table("ID,name", "1,b\r\n"));
  EXPECT_EQ(store().GetConfigData<Monster>("1")->name, "b");
}

}  // namespace
}  // namespace nf
