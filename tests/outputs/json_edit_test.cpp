/*
 * Tests the code that turns write operations into changes to a JSON document, from the text of one
 * value up to whole sequences of edits, and the reading of the document from disk. The edit tests
 * are tables: a row's document text is parsed, changed in memory, and printed compactly to be
 * compared with the expected text. A JsonEdit takes a document in, receives operations through
 * apply_write_op, and gives the result back through finish, which is called on a moved edit and so
 * comes last. The reading tests work on real files in a temporary folder.
 */
#include "outputs/json_edit.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/output_helpers.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::compact;
using test::doc;
using test::Op;

// An absent type and an unknown one such as "Number" are separate inputs, though both end in
// storing the text.
struct TypedCase {
  std::string text;
  std::optional<std::string> type;
  std::string expected;  // compact JSON; "5" an integer, "5.0" a float, "\"5\"" a text
};

// Numbers are tried as integers first and as floats next. "007" becomes 7, while
// "9223372036854775808" is one above the signed 64-bit maximum and so becomes the float
// 9.223372036854776e18. Underflow is accepted, since 1e-400 gives a finite 0.0, but 1e400
// overflows and stays a text. "-0" is an integer and loses its sign; "-1e-400" is a float and
// keeps it. Spaces are not trimmed, so " 5" stays a text too.
TEST(TypedWriteValue, StoresTheTextAsItsTypeSays) {
  const std::vector<TypedCase> cases = {
      // bool: exactly six words
      {"true", "bool", "true"},
      {"On", "bool", "true"},
      {"on", "bool", "true"},
      {"false", "bool", "false"},
      {"Off", "bool", "false"},
      {"off", "bool", "false"},
      {"True", "bool", "\"True\""},
      {"TRUE", "bool", "\"TRUE\""},
      {"ON", "bool", "\"ON\""},
      {"1", "bool", "\"1\""},
      {"yes", "bool", "\"yes\""},
      {"", "bool", "\"\""},
      // number: integers within the signed 64-bit range
      {"42", "number", "42"},
      {"+7", "number", "7"},
      {"007", "number", "7"},
      {"-0", "number", "0"},
      {"-17", "number", "-17"},
      {"-9223372036854775808", "number", "-9223372036854775808"},
      {"9223372036854775807", "number", "9223372036854775807"},
      // number: finite floats
      {"9223372036854775808", "number", "9.223372036854776e18"},
      {"-9223372036854775809", "number", "-9.223372036854776e18"},
      {"1.50", "number", "1.5"},
      {"1e3", "number", "1000.0"},
      {".5", "number", "0.5"},
      {"5.", "number", "5.0"},
      {"-.5", "number", "-0.5"},
      {"+1.5E+2", "number", "150.0"},
      {"1E-6", "number", "1e-6"},
      {"1e-400", "number", "0.0"},
      {"-1e-400", "number", "-0.0"},
      {"0." + std::string(400, '0') + "1", "number", "0.0"},
      {"0." + std::string(320, '0') + "1", "number", "1e-321"},
      // number: everything else stays a text
      {"1e400", "number", "\"1e400\""},
      {"-1e400", "number", "\"-1e400\""},
      {"inf", "number", "\"inf\""},
      {"-Infinity", "number", "\"-Infinity\""},
      {"NaN", "number", "\"NaN\""},
      {"nan", "number", "\"nan\""},
      {"", "number", "\"\""},
      {"+", "number", "\"+\""},
      {"-", "number", "\"-\""},
      {".", "number", "\".\""},
      {"1e", "number", "\"1e\""},
      {"e5", "number", "\"e5\""},
      {"0x10", "number", "\"0x10\""},
      {"1_000", "number", "\"1_000\""},
      {" 5", "number", "\" 5\""},
      {"5 ", "number", "\"5 \""},
      {"1.2.3", "number", "\"1.2.3\""},
      {"--5", "number", "\"--5\""},
      // any other type stores the text
      {"5", "string", "\"5\""},
      {"5", std::nullopt, "\"5\""},
      {"5", "Number", "\"5\""},
      {"on", "Bool", "\"on\""},
      {"on", std::nullopt, "\"on\""},
  };
  for (const TypedCase& c : cases) {
    Json value = typed_write_value(c.text, c.type);
    EXPECT_EQ(compact(value), c.expected)
        << "text '" << c.text << "' type " << c.type.value_or("(none)");
    // is_number_integer() holds for signed and unsigned storage alike, so the second test leaves
    // just the signed values. The compact text cannot show the difference: 7 prints the same from
    // either.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
      EXPECT_LT(value.get<std::int64_t>(), 0) << "a non-negative integer must be unsigned";
    }
  }
}

// names_member is false when the path has no non-empty piece, as with "", "." and "..". In those
// rows the document must come back as it was, even when it is not an object.
struct PathCase {
  std::string document;
  std::string path;
  std::string expected;  // after storing "V" at the located member; or the untouched document
  bool names_member;
};

// Empty pieces are skipped, so "a..b" and "a.b" reach the same member. Anything on the way that is
// not an object, including null, an array or the root itself, is replaced by one, while siblings
// inside existing objects stay. A piece such as "0" is a member name and not an array index.
TEST(SetJsonPath, CreatesAndReplacesTheObjectsOnTheWay) {
  const std::vector<PathCase> cases = {
      {R"({"a":5})", "a.b", R"({"a":{"b":"V"}})", true},
      {R"({"a":5})", "a..b", R"({"a":{"b":"V"}})", true},
      {R"({"z":1})", ".a.", R"({"a":"V","z":1})", true},
      {R"({"a":[1,2]})", "a.b", R"({"a":{"b":"V"}})", true},
      {R"({"a":null,"k":true})", "a.b.c", R"({"a":{"b":{"c":"V"}},"k":true})", true},
      {R"({"a":{"c":1}})", "a.b", R"({"a":{"b":"V","c":1}})", true},
      {R"({"a":{"b":{"x":1}}})", "a.b", R"({"a":{"b":"V"}})", true},
      {R"({"0":1})", "0", R"({"0":"V"})", true},
      {R"("text")", "x", R"({"x":"V"})", true},
      {"[1,2]", "x", R"({"x":"V"})", true},
      {"[1,2]", "", "[1,2]", false},
      {"[1,2]", ".", "[1,2]", false},
      {"7", "..", "7", false},
      {R"({"a":1})", "", R"({"a":1})", false},
  };
  for (const PathCase& c : cases) {
    Json document = doc(c.document);
    auto located = set_json_path(document, c.path);
    // Has to be an ASSERT in effect for both outcomes: a wrong result ends the test before the
    // document is compared.
    ASSERT_EQ(located.has_value(), c.names_member) << c.document << " at '" << c.path << "'";
    // The located pair is the parent object and the last piece of the path, so the assignment
    // itself creates or overwrites the member. For "a.b" on {"a":5}, the 5 has already become an
    // object and "b" is stored in it here.
    if (located) (*located->first)[located->second] = "V";
    // The expected text goes through the same parser and printer, so its spacing and escapes do
    // not matter.
    EXPECT_EQ(compact(document), compact(doc(c.expected)))
        << c.document << " at '" << c.path << "'";
  }
}

// The limit counts nested objects and arrays. An edit is accepted as long as its printed result
// can be parsed again, which is why the accepted documents are dumped and reread here instead of
// only being inspected in memory.
TEST(SetJsonPath, RefusesPathsTooDeepToReadBack) {
  std::string path = "p";
  // Leaves kMaxDepth - 1 pieces in the path. With a limit of 4, i takes the values 1 and 2 and the
  // path is "p.p.p": three objects plus the list at the end make four levels.
  for (std::size_t i = 1; i + 1 < json::kMaxDepth; ++i) path += ".p";
  WriteOp op = Op("x.json").add({"a"});
  JsonEdit edit_list(Json::object());
  EXPECT_TRUE(apply_write_op(edit_list, path, op));  // deepest path whose list still reads back
  const Json document = std::move(edit_list).finish();
  auto reread = json::parse(json::dump_pretty(document));
  ASSERT_TRUE(reread.ok()) << reread.error();
  EXPECT_TRUE(json::equal(reread.value(), document));

  // A value takes no level of its own: one piece more still reads back.
  JsonEdit edit_value(Json::object());
  EXPECT_TRUE(apply_write_op(edit_value, path + ".p", Op("x.json").value("1")));
  const Json deep = std::move(edit_value).finish();
  reread = json::parse(json::dump_pretty(deep));
  ASSERT_TRUE(reread.ok()) << reread.error();
  EXPECT_TRUE(json::equal(reread.value(), deep));

  // Both operations go one level past the limit: the list with kMaxDepth pieces, the value with
  // kMaxDepth + 1. A refusal must also leave no trace, so none of the objects on the way may have
  // been created before the depth was checked.
  JsonEdit untouched(doc(R"({"k":1})"));
  EXPECT_FALSE(apply_write_op(untouched, path + ".p", op));
  EXPECT_FALSE(apply_write_op(untouched, path + ".p.p", Op("x.json").value("1")));
  EXPECT_EQ(compact(std::move(untouched).finish()), R"({"k":1})");
}

struct OpCase {
  std::string name;
  std::string document;
  WriteOp op;
  std::string expected;
};

// Removal runs first and drops every matching text; then a text is appended unless the array
// already holds it. In "repeats on both sides", removing "c" leaves a, b, a, 1, d. Adding then
// skips "a" and "b", which are present, and appends "e", "c" and "f" once, while the old second
// "a" stays. An empty add is still a list operation and turns "x" into [], whereas an operation
// with no list and no value stores "".
TEST(ApplyWriteOp, ListAndValueOperations) {
  const std::vector<OpCase> cases = {
      {"add keeps the first of repeats", "{}", Op("f").path("p").add({"a", "b", "a"}),
       R"({"p":["a","b"]})"},
      {"removal comes first", R"({"p":["x","y"]})", Op("f").path("p").add({"x"}).remove({"x"}),
       R"({"p":["y","x"]})"},
      {"texts never match numbers", R"({"p":[1]})", Op("f").path("p").add({"1"}),
       R"({"p":[1,"1"]})"},
      {"remove drops texts only", R"({"p":[1,"1","a","1"]})", Op("f").path("p").remove({"1"}),
       R"({"p":[1,"a"]})"},
      {"an empty add replaces a non-array", R"({"p":"x"})", Op("f").path("p").add({}),
       R"({"p":[]})"},
      {"an empty add keeps an array", R"({"p":["q",2]})", Op("f").path("p").add({}),
       R"({"p":["q",2]})"},
      {"remove alone creates the array", "{}", Op("f").path("p").remove({"x"}), R"({"p":[]})"},
      {"repeats on both sides", R"({"p":["a","c","b","a",1,"c","d"]})",
       Op("f").path("p").remove({"c", "x", "c"}).add({"a", "e", "b", "e", "c", "f", "c"}),
       R"({"p":["a","b","a",1,"d","e","c","f"]})"},
      {"remove drops every copy", R"({"p":["x","y","x","x",null,"y"]})",
       Op("f").path("p").remove({"x"}), R"({"p":["y",null,"y"]})"},
      {"texts compare by their bytes", R"({"p":["A","\u00e9","e\u0301",""]})",
       Op("f").path("p").remove({"a"}).add({"a", "e\u0301", "", "\u00e9", "e"}),
       R"({"p":["A","\u00e9","e\u0301","","a","e"]})"},
      {"a list operation ignores value and type", "{}",
       Op("f").path("p").value("5").type("number").add({"a"}), R"({"p":["a"]})"},
      {"a list operation on no member changes nothing", "[3]", Op("f").path(".").add({"a"}), "[3]"},
      {"a value replaces an object", R"({"p":{"q":1}})", Op("f").path("p").value("on").type("bool"),
       R"({"p":true})"},
      {"a value through an array", R"({"a":[1]})", Op("f").path("a.b").value("2").type("number"),
       R"({"a":{"b":2}})"},
      {"no value stores the empty text", "{}", Op("f").path("p"), R"({"p":""})"},
      {"no path changes nothing", R"({"a":1})", Op("f").value("x"), R"({"a":1})"},
      {"a text document becomes an object", R"("doc")", Op("f").path("x").value("v"),
       R"({"x":"v"})"},
  };
  for (const OpCase& c : cases) {
    JsonEdit edit(doc(c.document));
    // True means the operation was not refused, not that something changed: the rows whose path
    // names no member expect true as well.
    EXPECT_TRUE(apply_write_op(edit, c.op.path.value_or(""), c.op));
    EXPECT_EQ(compact(std::move(edit).finish()), compact(doc(c.expected))) << c.name;
  }
}

// The operations run in the order given, all on one JsonEdit.
struct OpsCase {
  std::string name;
  std::string document;
  std::vector<WriteOp> ops;
  std::string expected;
};

// Operations one after another on one document: each sees what the ones before it left,
// whichever array it reaches and however its path is spelt.
TEST(JsonEdit, EachOperationSeesTheOnesBefore) {
  // Traced for "a remove after an add drops old and new copies": [a,b] becomes [b], then [b,a,c],
  // then [b,c], and the last add finds "b" present. The rows that replace an array, directly or
  // from above or below, would fail if an edit went on using the array it had reached earlier. In
  // the last row "p.x" is one member name containing a dot, and it must stay untouched beside "p"
  // and "pa".
  const std::vector<OpsCase> cases = {
      {"an add after a remove of the same text goes last",
       R"({"p":["a","b","a"]})",
       {Op("f").path("p").remove({"a"}), Op("f").path("p").add({"a"}),
        Op("f").path("p").add({"a"})},
       R"({"p":["b","a"]})"},
      {"a remove after an add drops old and new copies",
       R"({"p":["a","b"]})",
       {Op("f").path("p").remove({"a"}), Op("f").path("p").add({"a", "c"}),
        Op("f").path("p").remove({"a"}), Op("f").path("p").add({"b"})},
       R"({"p":["b","c"]})"},
      {"texts never match numbers",
       R"({"p":[1,1.0,"1",true]})",
       {Op("f").path("p").remove({"1"}), Op("f").path("p").add({"1", "1.0"}),
        Op("f").path("p").remove({"true"})},
       R"({"p":[1,1.0,true,"1","1.0"]})"},
      {"spellings of one path reach one array",
       R"({"a":{"b":["x"]}})",
       {Op("f").path("a.b").remove({"x"}), Op("f").path("a..b.").add({"x", "y"}),
        Op("f").path(".a.b").remove({"y"})},
       R"({"a":{"b":["x"]}})"},
      {"a value replaces the array",
       R"({"p":["a"]})",
       {Op("f").path("p").remove({"a"}), Op("f").path("p").value("v"),
        Op("f").path("p").add({"a"})},
       R"({"p":["a"]})"},
      {"a value through the array replaces it",
       R"({"p":["a","b"]})",
       {Op("f").path("p").remove({"a"}), Op("f").path("p.q").value("v"),
        Op("f").path("p.q").add({"b"})},
       R"({"p":{"q":["b"]}})"},
      {"a value above the array replaces it",
       R"({"p":{"q":["a"]}})",
       {Op("f").path("p.q").remove({"a"}), Op("f").path("p").value("v"),
        Op("f").path("p.q").add({"a"})},
       R"({"p":{"q":["a"]}})"},
      {"a list above the array replaces it",
       R"({"p":{"q":["a"],"r":["b"]}})",
       {Op("f").path("p.q").add({"c"}), Op("f").path("p.r").remove({"b"}),
        Op("f").path("p").add({"a"}), Op("f").path("p").remove({"b"})},
       R"({"p":["a"]})"},
      {"arrays side by side keep their own texts",
       R"({"p":["a"],"pa":["a"],"p.x":0})",
       {Op("f").path("p").remove({"a"}), Op("f").path("pa").add({"b"}),
        Op("f").path("p").add({"b"}), Op("f").path("pa").remove({"a"})},
       R"({"p":["b"],"pa":["b"],"p.x":0})"},
  };
  for (const OpsCase& c : cases) {
    // One edit serves the whole row, and finish is called once after the last operation, so
    // whatever the edit keeps between operations is exercised too.
    JsonEdit edit(doc(c.document));
    for (const WriteOp& op : c.ops)
      EXPECT_TRUE(apply_write_op(edit, op.path.value_or(""), op)) << c.name;
    EXPECT_EQ(compact(std::move(edit).finish()), compact(doc(c.expected))) << c.name;
  }
}

// The document of `name` in the installation folder `inst`, read through its folder.
Result<Json, std::string> read_in(const fs::path& inst, const fs::path& name) {
  // A failure to open is passed on unchanged, so callers see one kind of error whether opening or
  // reading failed.
  auto folder = TargetFolder::open(inst / name, inst, false);
  if (!folder) return Err{std::move(folder.error())};
  return read_json_or_empty(folder.value());
}

// Blank and missing files give {}, but a file holding null is a real document and stays null.
TEST(ReadJsonOrEmpty, MissingAndBlankFilesAreEmptyObjects) {
  test::TempDir dir;
  const fs::path inst = dir / "inst";
  test::write_file(inst / "blank.json", " \n\t\r\n");
  // These Unicode spaces are not whitespace in JSON's grammar, so the file counts as blank by a
  // wider rule than the parser's.
  test::write_file(inst / "unicode_blank.json", "\u3000\u00a0\u2028 ");
  test::write_file(inst / "array.json", "[1, 2]");
  test::write_file(inst / "null.json", "null");
  test::write_file(dir / "outside.json", "{\"secret\":1}");
  // The link target is relative to the link's own folder, so it leads to the existing
  // outside.json. The {} expected below therefore comes from not following the link out of the
  // installation folder, not from a dangling link.
  fs::create_symlink("../outside.json", inst / "out.json");
  for (const char* name : {"missing.json", "blank.json", "unicode_blank.json", "out.json"}) {
    auto read = read_in(inst, name);
    ASSERT_TRUE(read.ok()) << name << ": " << read.error();
    EXPECT_EQ(compact(read.value()), "{}") << name;
  }
  EXPECT_EQ(compact(read_in(inst, "array.json").value()), "[1,2]");
  EXPECT_EQ(compact(read_in(inst, "null.json").value()), "null");
}

// Errors start with the full path, a colon and a space. A byte order mark, text after the document
// and a byte that is not valid UTF-8 are all errors, not input to be repaired or treated as empty.
TEST(ReadJsonOrEmpty, FailuresNameThePath) {
  test::TempDir dir;
  test::write_file(dir / "bom.json", "\xEF\xBB\xBF{}");
  test::write_file(dir / "trailing.json", "{} x");
  test::write_file(dir / "latin1.json", "{\"a\":\"\xE9\"}");
  // Writing a file beneath it makes folder.json a directory.
  test::write_file(dir / "folder.json" / "inside", "x");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a reader that opened it the plain way would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  for (const char* name : {"bom.json", "trailing.json", "latin1.json", "folder.json"}) {
    auto read = read_in(dir.path(), name);
    ASSERT_FALSE(read.ok()) << name;
    const std::string prefix = (dir / name).string() + ": ";
    // rfind with position 0 can match only at the start, which makes this a prefix test; the next
    // check demands some message after the prefix.
    EXPECT_EQ(read.error().rfind(prefix, 0), 0u) << read.error();
    EXPECT_GT(read.error().size(), prefix.size()) << read.error();
  }
  // A syntax error also says where it is, which the prefix check alone would not show.
  EXPECT_NE(read_in(dir.path(), "trailing.json").error().find("line 1"), std::string::npos);
  EXPECT_EQ(read_in(dir.path(), "folder.json").error(),
            (dir / "folder.json").string() + ": Is a directory");
  EXPECT_EQ(read_in(dir.path(), "pipe.json").error(),
            (dir / "pipe.json").string() + ": not a regular file");
}

}  // namespace
}  // namespace brackwell
