#include "shell/json.hpp"
#include "wizard/load_wizard.hpp"

namespace brackwell {

namespace {

void key(std::string& out, std::string_view name) {
  json::append_string(out, name);
  out += ':';
}

void optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) json::append_string(out, *text);
  else out += "null";
}

void optional_number(std::string& out, const std::optional<std::uint64_t>& number) {
  if (number) out += std::to_string(*number);
  else out += "null";
}

void text_list(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) out += ',';
    json::append_string(out, texts[i]);
  }
  out += ']';
}

void write_op(std::string& out, const WriteOp& op) {
  out += '{';
  key(out, "file");
  json::append_string(out, op.file);
  auto text = [&out](std::string_view name, const std::optional<std::string>& value) {
    if (!value) return;
    out += ',';
    key(out, name);
    json::append_string(out, *value);
  };
  auto list = [&out](std::string_view name, const std::optional<std::vector<std::string>>& value) {
    if (!value) return;
    out += ',';
    key(out, name);
    text_list(out, *value);
  };
  text("path", op.path);
  text("value", op.value);
  text("type", op.type);
  list("add", op.add);
  list("remove", op.remove);
  out += '}';
}

void append_show_if(std::string& out, const std::optional<ShowIf>& show_if) {
  if (!show_if) {
    out += "null";
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [step, value] : *show_if) {
    if (!first) out += ',';
    first = false;
    key(out, step);
    if (const auto* one = std::get_if<std::string>(&value)) json::append_string(out, *one);
    else text_list(out, std::get<std::vector<std::string>>(value));
  }
  out += '}';
}

void option(std::string& out, const WizardOption& o) {
  out += '{';
  key(out, "id");
  json::append_string(out, o.id);
  out += ',';
  key(out, "label");
  json::append_string(out, o.label);
  out += ',';
  key(out, "description");
  optional_text(out, o.description);
  out += ',';
  key(out, "badge");
  optional_text(out, o.badge);
  out += ',';
  key(out, "image");
  json::append_string(out, o.image);
  out += ',';
  key(out, "preview_fade_in_ms");
  optional_number(out, o.preview_fade_in_ms);
  out += ',';
  key(out, "preview_fade_out_ms");
  optional_number(out, o.preview_fade_out_ms);
  out += ',';
  key(out, "preview_still_from");
  optional_text(out, o.preview_still_from);
  out += ',';
  key(out, "preview_still_darken");
  // A number without a JSON form (NaN, infinity) is written as null.
  out += o.preview_still_darken ? json::format_number(*o.preview_still_darken) : "null";
  out += ',';
  key(out, "writes");
  out += '[';
  for (std::size_t i = 0; i < o.writes.size(); ++i) {
    if (i != 0) out += ',';
    write_op(out, o.writes[i]);
  }
  out += "],";
  key(out, "presets");
  if (o.presets) {
    out += '{';
    for (std::size_t i = 0; i < o.presets->size(); ++i) {
      if (i != 0) out += ',';
      key(out, (*o.presets)[i].first);
      json::append_string(out, (*o.presets)[i].second);
    }
    out += '}';
  } else {
    out += "null";
  }
  out += ',';
  key(out, "show_if");
  append_show_if(out, o.show_if);
  out += '}';
}

void step(std::string& out, const WizardStep& s) {
  out += '{';
  key(out, "id");
  json::append_string(out, s.id);
  out += ',';
  key(out, "question");
  json::append_string(out, s.question);
  out += ',';
  key(out, "options");
  out += '[';
  for (std::size_t i = 0; i < s.options.size(); ++i) {
    if (i != 0) out += ',';
    option(out, s.options[i]);
  }
  out += "],";
  key(out, "show_if");
  append_show_if(out, s.show_if);
  out += '}';
}

}  // namespace

std::string serialize_show_if(const std::optional<ShowIf>& show_if) {
  std::string out;
  append_show_if(out, show_if);
  return out;
}

std::string serialize_wizard(const WizardDefinition& definition) {
  std::string out = "{";
  key(out, "meta");
  out += '{';
  key(out, "title");
  json::append_string(out, definition.meta.title);
  out += ',';
  key(out, "preview_fade_in_ms");
  out += std::to_string(definition.meta.preview_fade_in_ms);
  out += ',';
  key(out, "preview_fade_out_ms");
  out += std::to_string(definition.meta.preview_fade_out_ms);
  out += ',';
  key(out, "preview_letterbox_step_id");
  optional_text(out, definition.meta.preview_letterbox_step_id);
  out += ',';
  key(out, "preview_letterbox_option_id");
  optional_text(out, definition.meta.preview_letterbox_option_id);
  out += "},";
  key(out, "project_dir");
  json::append_string(out, definition.project_dir);
  out += ',';
  key(out, "steps");
  out += '[';
  for (std::size_t i = 0; i < definition.steps.size(); ++i) {
    if (i != 0) out += ',';
    step(out, definition.steps[i]);
  }
  out += "]}";
  return out;
}

}  // namespace brackwell
