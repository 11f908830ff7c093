/*
 * Checks a raw wizard for meaning and collects a message for each problem instead of stopping at
 * the first. validate_wizard first indexes the option ids of all steps, then checks every step and
 * option against that index, and last applies the rules that span steps: preset chains and the
 * size of the output copies. An empty list means the wizard may be built. parse_show_if serves
 * both the checks here and the later build, so both read a condition in the same way.
 */
#include "wizard/validate_wizard.hpp"

#include <optional>

#include "base/json.hpp"
#include "base/relative_path.hpp"
#include "base/text_excerpt.hpp"
#include "base/white_space.hpp"
#include "mod_config/check_mod_config_write.hpp"

namespace brackwell {

namespace {

// A text of the file in double quotes, cut to an excerpt when it is long.
std::string in_quotes(std::string_view text) {
  // Appended piece by piece: GCC 12 warns (wrongly) about `"\"" + std::string(...)` at -O2.
  std::string out;
  out += '"';
  out += text_excerpt(text);
  out += '"';
  return out;
}

std::string step_prefix(const std::string& step) { return "Step " + in_quotes(step); }

std::string option_prefix(const std::string& step, const std::string& option) {
  return "Step " + in_quotes(step) + ", option " + in_quotes(option);
}

// The match is exact: "Bool" or "boolean" is refused.
bool is_known_type(const std::string& type) {
  return type == "string" || type == "number" || type == "bool";
}

void check_write(const std::string& prefix, const WriteOp& op, const ModCatalogue& catalogue,
                 const OutputFileNames& names, std::vector<std::string>& messages) {
  if (!is_relative_path(op.file)) {
    messages.push_back(prefix + ": writes file " + in_quotes(op.file) +
                       " must be a relative path.");
  }
  if (!op.path) {
    messages.push_back(prefix + ": writes entry for " + in_quotes(op.file) + " must set a path.");
  }
  // One of the three is enough, and giving several raises no message here.
  if (!op.value && !op.add && !op.remove) {
    messages.push_back(prefix + ": writes entry for " + in_quotes(op.file) +
                       " must set a value (or add/remove).");
  }
  if (op.type && !is_known_type(*op.type)) {
    messages.push_back(prefix + ": writes type " + in_quotes(*op.type) +
                       " must be string, number, or bool.");
  }
  // The catalogue check needs a path, so it is skipped for an entry without one, which has been
  // reported above. It still runs when the file was refused as not relative, so one write can
  // yield several messages.
  if (op.path) {
    if (std::optional<std::string> refusal =
            check_mod_config_write(catalogue, op.file, names.name_of(op.file), *op.path)) {
      messages.push_back(prefix + ": " + *refusal);
    }
  }
}

void check_option(const RawStep& step, const RawOption& option, const StepOptionIndex& index,
                  const ModCatalogue& catalogue, const OutputFileNames& names,
                  std::vector<std::string>& messages) {
  const std::string prefix = option_prefix(step.id, option.id);
  if (option.writes) {
    for (const WriteOp& op : *option.writes) check_write(prefix, op, catalogue, names, messages);
  }
  if (option.description) {
    const std::string_view trimmed = trim_white_space(*option.description);
    // Trimming only shortens the text, so a different size reveals outer white space: " Dark" has
    // 5 bytes and trims to 4. The empty test is needed as well, because an empty description keeps
    // its size of 0.
    if (trimmed.empty() || trimmed.size() != option.description->size()) {
      messages.push_back(prefix +
                         ": description must be non-empty with no leading or trailing whitespace.");
    }
  }
  // An empty image means no preview media and skips the check; preview_still_from has no such
  // exception and is checked whenever it is present.
  if (!option.image.empty() && !is_relative_path(option.image)) {
    messages.push_back(prefix + ": image " + in_quotes(option.image) + " must be a relative path.");
  }
  if (option.preview_still_from && !is_relative_path(*option.preview_still_from)) {
    messages.push_back(prefix + ": preview_still_from " + in_quotes(*option.preview_still_from) +
                       " must be a non-empty relative path.");
  }
  if (option.presets) {
    for (const auto& [target_step, target_option] : *option.presets) {
      const auto found = index.find(target_step);
      // The step is looked up before the option, so an unknown step gives one message and its
      // option is not judged.
      if (found == index.end()) {
        messages.push_back(prefix + ": presets references unknown step " + in_quotes(target_step) +
                           ".");
      } else if (found->second.count(target_option) == 0) {
        messages.push_back(prefix + ": presets references unknown option " +
                           in_quotes(target_option) + " in step " + in_quotes(target_step) + ".");
      }
    }
  }
  if (option.show_if) check_show_if_refs(prefix, *option.show_if, index, messages);
}

void check_step(const RawStep& step, const StepOptionIndex& index, const ModCatalogue& catalogue,
                const OutputFileNames& names, std::vector<std::string>& messages) {
  const std::string prefix = step_prefix(step.id);
  if (step.options.size() < 2) {
    messages.push_back(prefix + ": at least two options are required.");
  }
  std::size_t with_writes = 0;
  for (const RawOption& option : step.options) {
    // An empty writes list counts as no writes, the same as an absent one.
    if (option.writes && !option.writes->empty()) ++with_writes;
  }
  if (!step.output) {
    // With no output, all options must write something: 2 of 3 with writes is refused. A step
    // without options passes this test (0 equals 0) and gets only the message about two options.
    if (with_writes != step.options.size()) {
      messages.push_back(prefix +
                         ": must use step-level output or per-option writes on every option.");
    }
  } else {
    // With an output, a single option with its own writes is enough for the message.
    if (with_writes > 0) {
      messages.push_back(prefix +
                         ": uses step-level output and per-option writes; only one is allowed.");
    }
    if (!is_relative_path(step.output->file)) {
      messages.push_back(prefix + ": output.file " + in_quotes(step.output->file) +
                         " must be a relative path.");
    }
  }
  for (const RawOption& option : step.options)
    check_option(step, option, index, catalogue, names, messages);
  if (step.show_if) check_show_if_refs(prefix, *step.show_if, index, messages);
}

// The message when the copies of the output shorthand pass kMaxOutputCopyBytes, judged
// from the texts and the number of options alone, before any copy is made.
std::optional<std::string> output_copies_problem(const std::vector<RawStep>& steps) {
  std::size_t total = 0;
  const RawStep* most = nullptr;
  std::size_t most_bytes = 0;
  for (const RawStep& step : steps) {
    if (!step.output) continue;
    // Measured in the quoted JSON form rather than the raw length, because that is how each copy
    // counts towards the limit. If the two texts take 40 bytes and the step has 3 options, the
    // step adds 120.
    const std::size_t each =
        json::quote(step.output->file).size() + json::quote(step.output->path).size();
    // Options and texts are each bounded by the file's size, so no product overflows.
    const std::size_t bytes = each * step.options.size();
    total += bytes;
    // The strict comparison keeps the first of several equally large steps.
    if (bytes > most_bytes) {
      most = &step;
      most_bytes = bytes;
    }
  }
  // Past this line most is set: a total above the limit is above zero, so at least one step had
  // more than 0 bytes.
  if (total <= kMaxOutputCopyBytes) return std::nullopt;
  // The shift by 20 turns the limit into whole MiB and drops any remainder, so a limit that is not
  // a multiple of 1 MiB would be shown too small.
  return "Step output copies file and path into every option's write: " + std::to_string(total) +
         " bytes in all, the most for step " + in_quotes(most->id) + " (" +
         std::to_string(most_bytes) + " bytes, " + std::to_string(most->options.size()) +
         " options); a wizard may hold at most " + std::to_string(kMaxOutputCopyBytes >> 20) +
         " MiB of such copies";
}

}  // namespace

// Keeps the entries in table order and stops at the first one of the wrong shape, naming its step.
// Whether the steps and options exist is not checked here; check_show_if_refs does that.
Result<ShowIf, std::string> parse_show_if(const OrderedMap<TomlValue>& table) {
  ShowIf parsed;
  for (const auto& [step, value] : table) {
    if (const auto* text = value->as_string()) {
      parsed.emplace_back(step, text->get());
      continue;
    }
    const toml::array* array = value->as_array();
    std::vector<std::string> ids;
    // Starts false for a value that is neither text nor array, such as a number, so it falls
    // through to the error. An empty array passes and gives an empty list, while ["a", 1] fails at
    // its second element.
    bool all_texts = array != nullptr;
    if (array != nullptr) {
      for (const toml::node& element : *array) {
        const auto* id = element.as_string();
        if (id == nullptr) {
          all_texts = false;
          break;
        }
        ids.push_back(id->get());
      }
    }
    if (!all_texts) {
      return Err{"show_if for step " + in_quotes(step) + " must be a string or array of strings"};
    }
    parsed.emplace_back(step, std::move(ids));
  }
  return parsed;
}

void check_show_if_refs(std::string_view prefix, const OrderedMap<TomlValue>& table,
                        const StepOptionIndex& index, std::vector<std::string>& messages) {
  Result<ShowIf, std::string> parsed = parse_show_if(table);
  // A malformed condition gives this one message and none of its references are checked, since
  // there is no parsed form to walk.
  if (!parsed) {
    messages.push_back(std::string(prefix) + ": " + parsed.error());
    return;
  }
  for (const auto& [step, value] : parsed.value()) {
    const auto found = index.find(step);
    if (found == index.end()) {
      messages.push_back(std::string(prefix) + ": show_if references unknown step " +
                         in_quotes(step) + ".");
      // The lambda below dereferences found, so an unknown step must not get that far.
      continue;
    }
    const std::string& step_id = step;  // clang 14 lets no lambda capture a structured binding
    auto check = [&](const std::string& id) {
      if (found->second.count(id) == 0) {
        messages.push_back(std::string(prefix) + ": show_if references unknown option " +
                           in_quotes(id) + " in step " + in_quotes(step_id) + ".");
      }
    };
    if (const auto* one = std::get_if<std::string>(&value)) {
      check(*one);
    } else {
      for (const std::string& id : std::get<std::vector<std::string>>(value)) check(id);
    }
  }
}

// Messages come out in a fixed order: title and step count, repeated step ids, repeated option
// ids, the checks of each step, preset chains, then output copies.
std::vector<std::string> validate_wizard(const RawWizard& wizard, const ModCatalogue& catalogue,
                                         const OutputFileNames& names) {
  std::vector<std::string> messages;

  if (trim_white_space(wizard.meta.title.value_or("")).empty()) {
    messages.push_back("meta.title is required and must not be empty.");
  }
  if (wizard.steps.empty()) messages.push_back("At least one step is required.");

  std::unordered_set<std::string> step_ids;
  for (const RawStep& step : wizard.steps) {
    // The first use of an id is accepted and each repeat is reported, so an id used three times
    // gives two messages.
    if (!step_ids.insert(step.id).second) {
      messages.push_back("Step id " + in_quotes(step.id) + " is duplicated.");
    }
  }

  // Has to be complete before any check_step call, because presets and show_if may name a step
  // that comes later in the file.
  StepOptionIndex index;
  for (const RawStep& step : wizard.steps) {
    std::unordered_set<std::string> option_ids;
    for (const RawOption& option : step.options) {
      if (!option_ids.insert(option.id).second) {
        messages.push_back(step_prefix(step.id) + ": option id " + in_quotes(option.id) +
                           " is duplicated.");
      }
    }
    // When a step id is repeated, the last step's options replace the earlier ones in the index;
    // the repeat itself has been reported above.
    index[step.id] = std::move(option_ids);
  }

  for (const RawStep& step : wizard.steps) check_step(step, index, catalogue, names, messages);

  // A step that some preset points to may not have options with presets of their own. If an option
  // of step A presets step B and an option of B presets step C, the option of B is reported. All
  // targets are gathered first, so the order of the steps does not matter, and a step that presets
  // itself is caught too.
  std::unordered_set<std::string> preset_targets;
  for (const RawStep& step : wizard.steps) {
    for (const RawOption& option : step.options) {
      if (!option.presets) continue;
      for (const auto& entry : *option.presets) preset_targets.insert(entry.first);
    }
  }
  for (const RawStep& step : wizard.steps) {
    if (preset_targets.count(step.id) == 0) continue;
    for (const RawOption& option : step.options) {
      // The presence of the table is what counts here: an empty presets table names no target
      // above, yet is still reported on an option of a targeted step.
      if (option.presets) {
        messages.push_back(option_prefix(step.id, option.id) + ": preset chains are not allowed.");
      }
    }
  }
  if (std::optional<std::string> copies = output_copies_problem(wizard.steps)) {
    messages.push_back(std::move(*copies));
  }
  return messages;
}

}  // namespace brackwell
