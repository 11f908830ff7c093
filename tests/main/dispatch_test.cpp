/*
 * Checks the command layer at two levels: direct calls to the dispatcher, decoders and answer
 * builders, and runs of brackwell-invoke as a child process. In the decoder tests a JSON literal
 * goes through tree into a decoder, and the outcome is compared with a whole value or a whole
 * rejection text, so a changed word or column fails. The child runs work in a new temporary
 * directory and are judged by exit code, standard output and, for bad usage, standard error. No
 * state passes from one test to another.
 */
#include "main/dispatch_command.hpp"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "shell/page_bridge.hpp"
#include "support/test_support.hpp"

namespace brackwell {
namespace {

// The decoders' messages give line and column within this text, so spacing in a literal matters:
// one added blank shifts the column a case expects.
json::Node tree(std::string_view text) { return test::expect_ok(json::parse_tree(text), text); }

// ---- Name matching ------------------------------------------------------------------

// Each of the six commands gives its own answer (outside any installation, so nothing is
// written), never the shell's text for a name nothing handles; NamesMatchExactlyOrNotAtAll
// shows that no other name is recognised.
TEST(Dispatch, RecognisesOnlyCommandsWithBodies) {
  test::TempDir dir;
  // Eight levels below the temporary directory, so a search through the program's nearest parent
  // folders stays inside a tree that holds no installation.
  const auto program = dir / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h";
  for (const std::string& name : command_names()) {
    // Only the name is passed, so commands that need arguments reject the call. That still exits
    // with 0: the printed line, not the exit code, tells success from failure.
    auto r = test::run_invoke(program, program, {name});
    EXPECT_EQ(r.exit_code, 0) << name << r.err;
    // Needed beside the prefix check below, because the text for an unhandled name also starts
    // with {"error": and would pass there.
    EXPECT_NE(r.out, "{\"error\":" + json::quote(unhandled_command_text(name)) + "}\n") << name;
    EXPECT_TRUE(r.out.starts_with("{\"ok\":") || r.out.starts_with("{\"error\":"))
        << name << ": " << r.out;
  }
}

TEST(Dispatch, NamesMatchExactlyOrNotAtAll) {
  std::vector<std::string> near_misses = {"", "load", "LOAD_WIZARD", "unknown_command_x"};
  for (const std::string& name : command_names()) {
    std::string upper_first = name;
    // The arithmetic holds for names that start with a lower-case ASCII letter: 'l' is 108, and
    // 108 - 97 + 65 gives 76, 'L'.
    upper_first[0] = static_cast<char>(upper_first[0] - 'a' + 'A');
    std::string hyphen = name;
    // The variant differs from the real name only if the name has an underscore. A command named
    // without one would land in near_misses unchanged and fail the test.
    std::replace(hyphen.begin(), hyphen.end(), '_', '-');
    near_misses.insert(near_misses.end(),
                       {upper_first, hyphen, name + " ", " " + name, name + "s", name.substr(1)});
  }
  for (const std::string& name : near_misses) {
    // An empty optional means that the name was not recognised, which is different from an answer
    // that rejects the call. The arguments are a valid empty object, so the name alone decides.
    EXPECT_FALSE(dispatch_command({name, tree("{}")}).has_value()) << '"' << name << '"';
  }
}

// ---- Answers ------------------------------------------------------------------------

TEST(Answers, ErrorListsKeepTheirOrder) {
  // serialize_error_list gives a result that can hold the writer's error, hence value();
  // to_error_list_response gives the text directly and has its own form for that failure.
  EXPECT_EQ(serialize_error_list({{"first", "second \"quoted\""}}).value(),
            R"({"errors":["first","second \"quoted\""]})");
  EXPECT_EQ(serialize_error_list({{}}).value(), R"({"errors":[]})");
  EXPECT_EQ(to_error_list_response({{"a\nb", "caf\xC3\xA9"}}),
            "{\"errors\":[\"a\\nb\",\"caf\xC3\xA9\"]}");
  // A message that can't be written turns the whole rejection into the writer's text.
  ErrorList bad{{"fine", "bad \xFF byte"}};
  ASSERT_FALSE(serialize_error_list(bad).ok());
  // The fallback is a bare JSON string and not an object with "errors", so the good message "fine"
  // is dropped along with the bad one.
  EXPECT_EQ(to_error_list_response(bad), json::quote(serialize_error_list(bad).error()));
}

TEST(Answers, BodyResultsBecomeTheConventionalAnswer) {
  // Stands in for a command's own serializer. It applies to success values only; the failing cases
  // below expect the error text without any trace of it.
  const auto write = [](int v) { return "{\"v\":" + std::to_string(v) + "}"; };
  struct Case {
    CommandAnswer answer;
    bool ok;
    std::string json;
  };
  // The error type picks the shape of a rejection: std::string becomes a JSON string, ErrorList an
  // object with "errors". A Status has no value to write, so its success is null. In the last case
  // the invalid byte FF is replaced by U+FFFD (EF BF BD) and the rest of the message survives,
  // unlike in an error list.
  const Case cases[] = {
      {answer_from(Status<std::string>(Unit{})), true, "null"},
      {answer_from(Status<std::string>(Err{std::string("disk \"full\"")})), false,
       R"("disk \"full\"")"},
      {answer_from(Result<int, std::string>(7), write), true, R"({"v":7})"},
      {answer_from(Result<int, std::string>(Err{std::string("one message")}), write), false,
       R"("one message")"},
      {answer_from(Result<int, ErrorList>(3), write), true, R"({"v":3})"},
      {answer_from(Result<int, ErrorList>(Err{ErrorList{{"m1", "m2"}}}), write), false,
       R"({"errors":["m1","m2"]})"},
      {CommandAnswer::rejection_message("a\xFFz"), false, "\"a\xEF\xBF\xBDz\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.ok(), c.ok) << c.json;
    EXPECT_EQ(c.answer.json, c.json);
  }
}

// ---- Arguments of apply_outputs ----------------------------------------------------

// A body that throws is answered with a rejection naming its command, in the command's
// failure shape, and the dispatcher goes on answering.
TEST(Answers, AnExceptionInABodyIsARejectionNamingTheCommand) {
  struct Case {
    std::function<CommandAnswer()> body;
    AnswerShape shape;
    std::string rejection;
  };
  // Both bad_alloc and length_error are reported as memory running out, and runtime_error keeps
  // its own text. The what() of bad_cast and bad_function_call differs between standard libraries,
  // so a fixed text is expected for them. The thrown 7 is no std::exception at all and shows that
  // a handler for those alone would not be enough.
  const Case cases[] = {
      {[]() -> CommandAnswer { throw std::bad_alloc(); }, AnswerShape::Message,
       R"("load_controls: out of memory")"},
      {[]() -> CommandAnswer { throw std::bad_alloc(); }, AnswerShape::ErrorList,
       R"({"errors":["load_controls: out of memory"]})"},
      {[]() -> CommandAnswer { throw std::length_error("vector::reserve"); }, AnswerShape::Message,
       R"("load_controls: out of memory")"},
      {[]() -> CommandAnswer { throw std::runtime_error("disk on fire"); }, AnswerShape::Message,
       R"("load_controls: disk on fire")"},
      {[]() -> CommandAnswer { throw std::bad_cast(); }, AnswerShape::Message,
       R"("load_controls: unexpected failure")"},
      {[]() -> CommandAnswer { throw std::bad_function_call(); }, AnswerShape::Message,
       R"("load_controls: unexpected failure")"},
      {[]() -> CommandAnswer {
         (void)json::Json("x").get<int>();  // the JSON library's type_error
         // Not reached, since reading a string as int throws; it only gives the lambda its return
         // value.
         return CommandAnswer::success_null();
       },
       AnswerShape::Message, R"("load_controls: type must be number, but is string")"},
      {[]() -> CommandAnswer { throw 7; }, AnswerShape::ErrorList,
       R"({"errors":["load_controls: unexpected failure"]})"},
  };
  for (const Case& c : cases) {
    // The body is handed over uncalled, so that it throws inside the guard. The command name in
    // the rejection comes from the first argument, as the bodies do not know it.
    const CommandAnswer answer = guarded_answer("load_controls", c.shape, c.body);
    EXPECT_FALSE(answer.ok());
    EXPECT_EQ(answer.json, c.rejection);
  }
  // The counterpart to the cases above: a body that returns normally has its answer passed on
  // unchanged.
  const CommandAnswer fine = guarded_answer("load_controls", AnswerShape::Message,
                                            [] { return CommandAnswer::success_null(); });
  EXPECT_TRUE(fine.ok());
  EXPECT_EQ(fine.json, "null");
}

TEST(ApplyOutputsArgs, RejectsTheFirstMissingOrMalformedKey) {
  struct Case {
    const char* args;
    std::string expected;  // the whole rejection text
  };
  const std::string root = "invalid argument \"outputRoot\" of command \"apply_outputs\": ";
  const std::string ops = "invalid argument \"ops\" of command \"apply_outputs\": ";
  // Columns count from 1. A scalar is reported at its last character: in {"outputRoot":null the
  // value fills columns 15 to 18, hence 18. An object or array where another type is expected is
  // reported one column before its opening bracket, so 24 for a brace in column 25. A missing
  // field is reported at the closing brace of its object. "outputRoot" is checked before "ops"
  // wherever they stand in the text.
  const Case cases[] = {
      {"{}", root + "the key is missing"},
      {R"({"ops":5})", root + "the key is missing"},  // "ops" not examined
      {R"({"outputroot":"x","ops":[]})", root + "the key is missing"},
      {"[\"x\", []]", root + "the key is missing"},  // not an object: every key missing
      {"null", root + "the key is missing"},
      {R"({"outputRoot":5,"ops":[]})",
       root + "invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"({"outputRoot":null,"ops":[]})",
       root + "invalid type: null, expected a string at line 1 column 18"},
      {R"({"outputRoot":"x"})", ops + "the key is missing"},
      {R"({"outputRoot":"x","ops":{}})",
       ops + "invalid type: map, expected a sequence at line 1 column 24"},
      {R"({"outputRoot":"x","ops":null})",
       ops + "invalid type: null, expected a sequence at line 1 column 28"},
      {R"({"outputRoot":"x","ops":[5]})",
       ops + "invalid type: integer `5`, expected struct WriteOp at line 1 column 26"},
      {R"({"outputRoot":"x","ops":[{"path":"a"}]})",
       ops + "missing field `file` at line 1 column 37"},
      {R"({"outputRoot":"x","ops":[{"file":null}]})",
       ops + "invalid type: null, expected a string at line 1 column 37"},
      {R"({"outputRoot":"x","ops":[{"file":"a","add":"x"}]})",
       ops + "invalid type: string \"x\", expected a sequence at line 1 column 46"},
      {R"({"outputRoot":"x","ops":[{"file":"a","remove":[1]}]})",
       ops + "invalid type: integer `1`, expected a string at line 1 column 48"},
      {R"({"outputRoot":"x","ops":[{"file":"a","value":true}]})",
       ops + "invalid type: boolean `true`, expected a string at line 1 column 49"},
      {R"({"outputRoot":"x","ops":[[]]})",
       ops + "invalid length 0, expected struct WriteOp with 6 elements at line 1 column 27"},
      {R"({"outputRoot":"x","ops":[["a",null,null,null,null,null,7]]})",
       ops + "trailing characters at line 1 column 56"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_apply_outputs_args(tree(c.args));
    // Has to be an ASSERT, because the next line reads error(), which a successful result does not
    // hold.
    ASSERT_FALSE(decoded.ok()) << c.args;
    EXPECT_EQ(decoded.error(), c.expected) << c.args;
  }
}

TEST(ApplyOutputsArgs, ReadsBothFormsOfWriteOps) {
  // Object members may come in any order, and unknown ones ("extra", "ignored") are skipped. The
  // array form goes by position: file, path, value, type, add, remove. It may stop early, which
  // leaves the remaining fields absent.
  auto decoded = decode_apply_outputs_args(tree(R"({
    "ops": [
      {"file": "mods.json", "path": "enabled_mods", "add": ["a", "b"], "remove": [], "extra": {"x": 1}},
      {"file": "f.json", "path": null, "value": null, "type": null, "add": null, "remove": null},
      ["cfg.json", "a.b", "5", "number"],
      ["only.json"],
      ["all.json", "p", "v", "bool", ["x"], ["y"]],
      {"type": "string", "value": "v", "file": "z.json"}
    ],
    "ignored": true,
    "outputRoot": "../not/tested"
  })"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // The root comes back exactly as written; decoding neither resolves nor refuses the "..".
  EXPECT_EQ(decoded.value().output_root, "../not/tested");
  using S = std::vector<std::string>;
  // A null and a missing member both become nullopt, but an empty array stays a present, empty
  // list: "remove": [] in the first operation gives S{}, not nullopt.
  const std::vector<WriteOp> expected = {
      {"mods.json", "enabled_mods", std::nullopt, std::nullopt, S{"a", "b"}, S{}},
      {"f.json", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"cfg.json", "a.b", "5", "number", std::nullopt, std::nullopt},
      {"only.json", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"all.json", "p", "v", "bool", S{"x"}, S{"y"}},
      {"z.json", std::nullopt, "v", "string", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(decoded.value().ops, expected);

  // Decoding asks for presence and type only, so an empty root and an empty list are accepted.
  auto empty = decode_apply_outputs_args(tree(R"({"outputRoot":"","ops":[]})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().output_root, "");
  EXPECT_TRUE(empty.value().ops.empty());

  // Of a repeated argument the later one counts.
  auto repeated = decode_apply_outputs_args(tree(R"({"outputRoot":5,"outputRoot":"b","ops":[]})"));
  // The earlier value 5 has the wrong type, yet nothing is rejected: a value that is overridden
  // later is not type-checked.
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_EQ(repeated.value().output_root, "b");
}

// ---- Arguments of save_keybinds ----------------------------------------------------

TEST(SaveKeybindsArgs, RejectsAnythingButAMapOfU32ToU32) {
  const std::string prefix = "invalid argument \"bindings\" of command \"save_keybinds\": ";
  struct Case {
    const char* args;
    std::string reason;
  };
  // JSON keys are strings, so a slot is a number in quotes. A numeric key out of range is reported
  // at its last digit (4294967296 fills columns 15 to 24), a key that is no number at its opening
  // quote in column 14. 4294967296 is 2^32, one more than a u32 holds, and is tried both as key
  // and as value.
  const Case cases[] = {
      {"{}", "the key is missing"},
      {"[]", "the key is missing"},
      {R"({"Bindings":{}})", "the key is missing"},
      {R"({"bindings":[]})", "invalid type: sequence, expected a map at line 1 column 12"},
      {R"({"bindings":null})", "invalid type: null, expected a map at line 1 column 16"},
      {R"({"bindings":{"-1":5}})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"bindings":{"abc":5}})",
       "invalid value: expected key to be a number in quotes at line 1 column 14"},
      {R"({"bindings":{"4294967296":1}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"bindings":{"1":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {R"({"bindings":{"1":1.5}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {R"({"bindings":{"1":-1}})", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"bindings":{"1":"2"}})", "invalid type: string \"2\", expected u32 at line 1 column 20"},
      {R"({"bindings":{"1":null}})", "invalid type: null, expected u32 at line 1 column 21"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_save_keybinds_args(tree(c.args));
    ASSERT_FALSE(decoded.ok()) << c.args;
    EXPECT_EQ(decoded.error(), prefix + c.reason) << c.args;
  }
}

TEST(SaveKeybindsArgs, GivesSlotsInAscendingOrder) {
  using Map = std::map<std::uint32_t, std::uint32_t>;
  struct Case {
    const char* args;
    Map expected;
  };
  // Covers both ends of the u32 range, 0 and 4294967295, as key and as value. The second case
  // lists slot 7 before slot 3, so keeping the text's order would fail.
  const Case cases[] = {
      {R"({"bindings":{}})", {}},
      {R"({"bindings":{"7":30,"3":31},"other":1})", {{3, 31}, {7, 30}}},
      {R"({"bindings":{"0":0,"4294967295":4294967295}})", {{0, 0}, {4294967295u, 4294967295u}}},
      {R"({"bindings":{"5":1,"5":2}})", {{5, 2}}},  // the later of two equal keys counts
  };
  for (const Case& c : cases) {
    auto decoded = decode_save_keybinds_args(tree(c.args));
    ASSERT_TRUE(decoded.ok()) << c.args << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), c.expected) << c.args;
    // Collects the slots as a caller's loop would meet them, so the order is checked on its own
    // and not only through equality with the expected map.
    std::vector<std::uint32_t> order;
    for (const auto& [slot, code] : decoded.value()) order.push_back(slot);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  }
}

// ---- brackwell-invoke ---------------------------------------------------------------

TEST(Invoke, PrintsOneLineWithTheAnswerOrTheRejection) {
  test::TempDir dir;
  const auto program = dir / "bin";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // An error string is itself JSON inside the answer line, so the quotes around names appear
  // escaped. "Load_wizard" comes with valid arguments, which leaves the capital letter as the only
  // reason for its rejection.
  const Case cases[] = {
      {{"no_such_command"}, R"({"error":"command \"no_such_command\" not found"})"},
      {{"Load_wizard", "{}"}, R"({"error":"command \"Load_wizard\" not found"})"},
      {{"apply_outputs", R"({"ops":[]})"},
       R"({"error":"invalid argument \"outputRoot\" of command \"apply_outputs\": the key is missing"})"},
      {{"save_keybinds", R"({"bindings":[1]})"},
       R"({"error":"invalid argument \"bindings\" of command \"save_keybinds\": invalid type: sequence, expected a map at line 1 column 12"})"},
  };
  for (const Case& c : cases) {
    auto r = test::run_invoke(program, dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << r.err;
    // Compares the entire output, so a second line or a missing newline fails as well.
    EXPECT_EQ(r.out, c.line + "\n") << c.args[0];
  }
  // Nothing was written by the rejected calls.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(Invoke, BadUsageExitsWithTwoAndPrintsNoAnswer) {
  test::TempDir dir;
  // No command, broken JSON, one argument too many, and an empty arguments text. load_wizard
  // ignores its arguments, so exit code 2 shows that the text is parsed before the command gets
  // it. An empty text is not the same as leaving it out, which is allowed.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"load_wizard", "{not json"}, {"load_wizard", "{}", "extra"}, {"load_wizard", ""}};
  for (const auto& args : cases) {
    auto r = test::run_invoke(dir / "bin", dir.path(), args);
    // The test for an empty list is needed because back() on an empty vector is undefined, and the
    // first case is empty.
    EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args.back());
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: brackwell-invoke COMMAND [ARGS_JSON | -]"), std::string::npos);
  }
}

// "COMMAND -" takes ARGS_JSON from standard input, of any length up to its bound: past the
// system's limit on one argument (128 KiB), and read whole, as the decoder's position of a bad
// member at its end shows.
TEST(Invoke, ArgumentsFromStandardInput) {
  test::TempDir dir;
  // Left open on purpose, so that members can be appended. Repeated keys are allowed, so the
  // padding is valid and the decoder gets as far as "x".
  std::string args = R"({"bindings":{"1":0)";
  while (args.size() < 300000) args += ",\"1\":0";
  // Must be taken before the next append. The text starts with 18 characters and grows by 6 a
  // step, so the loop stops at exactly 300000; the comma is then column 300001 and the opening
  // quote of "x" column 300002.
  const std::string column = std::to_string(args.size() + 2);  // where "x" starts
  args += R"(,"x":0}})";
  test::ChildSetup piped;
  piped.input = args;
  auto r = test::run_invoke(dir / "bin", dir.path(), {"save_keybinds", "-"}, piped);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"error":"invalid argument \"bindings\" of command \"save_keybinds\": )"
                   "invalid value: expected key to be a number in quotes at line 1 column " +
                       column + "\"}\n");

  // The last input is 64 MiB plus one byte, 67108865 blanks. The shift starts from a size_t so
  // that the length is computed in the type the string constructor takes.
  for (const std::string& input :
       {std::string(), std::string("{not json"), std::string((std::size_t{64} << 20) + 1, ' ')}) {
    piped.input = input;
    r = test::run_invoke(dir / "bin", dir.path(), {"load_wizard", "-"}, piped);
    // Only the first 20 characters go into the failure message, as the largest input would
    // otherwise be printed whole.
    EXPECT_EQ(r.exit_code, 2) << input.substr(0, 20);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: brackwell-invoke COMMAND [ARGS_JSON | -]"), std::string::npos)
        << r.err;
  }
}

// Outside any installation, the commands that report a list do so as {"errors":[...]}, the
// others as one string; load_wizard ignores whatever arguments it gets.
TEST(Invoke, FailuresKeepTheirConventionalForm) {
  test::TempDir dir;
  // Holds the backslashes as well, because it is compared with the raw printed line, where the
  // quotes inside the JSON string are escaped.
  const std::string marker =
      "Could not find \\\"portable.txt\\\" in the folder containing this program.";
  const auto program = dir / "a" / "b" / "c" / "d" / "e" / "f" / "g" / "h";
  {
    // The unused argument does not cause a rejection of its own; the missing installation is what
    // gets reported.
    auto r = test::run_invoke(program, program, {"bootstrap_runtime", R"({"unused":[1,2]})"});
    EXPECT_EQ(r.out, "{\"error\":{\"errors\":[\"" + marker + "\"]}}\n");
  }
  {
    auto r = test::run_invoke(program, program, {"load_controls"});
    EXPECT_EQ(r.out, "{\"error\":\"" + marker + "\"}\n");
  }
  {
    // "outputRoot":5 would be refused by apply_outputs, but here the command still runs and fails
    // by itself. Only the start of the line is compared, so the wording of its messages is left
    // open.
    auto r = test::run_invoke(program, program, {"load_wizard", R"({"outputRoot":5,"x":null})"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.out.starts_with("{\"error\":{\"errors\":[")) << r.out;
  }
}

}  // namespace
}  // namespace brackwell
