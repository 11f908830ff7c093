// What the record readers of JSON and TOML files say of a declared field.
#pragma once

namespace brackwell {

// Whether the object or table form of a record must carry the field. A field with a
// default, or of type "X or null", is optional: absent, it keeps the record's own value.
enum class Presence { Required, Optional };

}  // namespace brackwell
