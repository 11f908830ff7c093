/*
 * Writes a built wizard, or a single show_if condition, as compact JSON. The static helpers each
 * turn one level into an ordered JSON value, from the definition down to options and their
 * conditions, and the two public functions dump the result as text. Members come out in the order
 * they are assigned, so moving an assignment changes the output.
 */
#include "base/json.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {

namespace {

using json::OrderedJson;

OrderedJson show_if_json(const std::optional<ShowIf>& show_if) {
  if (!show_if) return nullptr;
  OrderedJson out = OrderedJson::object();
  for (const auto& [step, value] : *show_if) {
    // The form from the file is kept: a single text stays a text and a list stays an array, even
    // with one id, as in "dark" against ["dark"]. The else branch relies on a value being one or
    // the other, since std::get throws on a mismatch.
    if (const auto* one = std::get_if<std::string>(&value)) json::add_member(out, step, *one);
    else json::add_member(out, step, json::array_of(std::get<std::vector<std::string>>(value)));
  }
  return out;
}

OrderedJson presets_json(const std::optional<OrderedMap<std::string>>& presets) {
  // Absent presets give null, but a present and empty map gives an empty object.
  if (!presets) return nullptr;
  OrderedJson out = OrderedJson::object();
  for (const auto& [step, option] : *presets) json::add_member(out, step, option);
  return out;
}

// Optional members write null; each write leaves out those it does not have (write_op_json).
OrderedJson option_json(const WizardOption& o) {
  OrderedJson out = OrderedJson::object();
  out["id"] = o.id;
  out["label"] = o.label;
  out["description"] = json::optional_value(o.description);
  out["badge"] = json::optional_value(o.badge);
  out["image"] = o.image;
  out["preview_fade_in_ms"] = json::optional_value(o.preview_fade_in_ms);
  out["preview_fade_out_ms"] = json::optional_value(o.preview_fade_out_ms);
  out["preview_still_from"] = json::optional_value(o.preview_still_from);
  // A number without a JSON form (NaN, infinity) is written as null by the writer.
  out["preview_still_darken"] = json::optional_value(o.preview_still_darken);
  out["writes"] = json::array_of(o.writes, write_op_json);
  out["presets"] = presets_json(o.presets);
  out["show_if"] = show_if_json(o.show_if);
  return out;
}

// There is no output member, because build_wizard has already turned the shorthand into writes of
// the options.
OrderedJson step_json(const WizardStep& s) {
  OrderedJson out = OrderedJson::object();
  out["id"] = s.id;
  out["question"] = s.question;
  out["options"] = json::array_of(s.options, option_json);
  out["show_if"] = show_if_json(s.show_if);
  return out;
}

OrderedJson meta_json(const WizardMeta& meta) {
  OrderedJson out = OrderedJson::object();
  out["title"] = meta.title;
  out["preview_fade_in_ms"] = meta.preview_fade_in_ms;
  out["preview_fade_out_ms"] = meta.preview_fade_out_ms;
  out["preview_letterbox_step_id"] = json::optional_value(meta.preview_letterbox_step_id);
  out["preview_letterbox_option_id"] = json::optional_value(meta.preview_letterbox_option_id);
  return out;
}

}  // namespace

// Uses the same helper as serialize_wizard, so a condition has the same form alone as inside a
// wizard.
std::string serialize_show_if(const std::optional<ShowIf>& show_if) {
  return json::dump_compact(show_if_json(show_if));
}

std::string serialize_wizard(const WizardDefinition& definition) {
  OrderedJson out = OrderedJson::object();
  out["meta"] = meta_json(definition.meta);
  out["project_dir"] = definition.project_dir;
  out["steps"] = json::array_of(definition.steps, step_json);
  return json::dump_compact(out);
}

}  // namespace brackwell
