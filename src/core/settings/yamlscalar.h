#pragma once

#include <string>
#include <string_view>

namespace trovix {

// How the settings file's scalars read and how the settings writer spells
// them. Plain (unquoted) scalars resolve by the YAML 1.2 core schema, not by
// the YAML 1.1 rules that yaml-cpp's own conversions follow, so "yes", "no",
// "on" and "off" stay texts. Pure functions, safe from any thread.

enum class ScalarKind { Text, Empty, Boolean, Number };

// The kind of a plain scalar by the core schema:
//   ""  "~"  "null"  "Null"  "NULL"                    -> Empty
//   "true" "True" "TRUE" "false" "False" "FALSE"       -> Boolean
//   "7" "-7" "+007" "0o17" "0x1F" "1.5" ".5" "1e3" ".inf" "-.Inf" ".NaN"  -> Number
//   "yes" "no" "on" "off" "1_000" "0x" "1.2.3" "Docs"  -> Text
[[nodiscard]] ScalarKind resolvePlainScalar(std::string_view value);

// A text as a block-style value whose node is indented by `indent` blanks
// (the column of the "- " of a list item, or of the key of a mapping entry):
//   'doc'                  any text without a line break or a single quote;
//   "it's \\ \"x\""        a text holding a single quote, or a character that
//                          only an escape can carry (control characters, CR);
//   |-                     a text with a line break, as a literal block whose
//     line one             lines are indented two blanks more than the node.
//     line two
// A literal block is used only where it reads back unchanged; the other
// multi-line texts (leading blanks on the first line, several final line
// breaks, CR) are written double-quoted with escapes. Bytes that are not valid
// UTF-8 become U+FFFD: a YAML file is UTF-8 text throughout.
void appendYamlText(std::string& out, std::string_view text, int indent);

// A mapping key: plain when a YAML reader reads it back as the same text
// ("Place holder only", "Docs 2024", "yes"), else quoted like a value on one
// line ('2024', 'true', '~', ' Docs', 'a: b', '#1', "a\nb", '').
void appendYamlKey(std::string& out, std::string_view key);

// Whether appendYamlKey quotes key.
[[nodiscard]] bool keyNeedsQuotes(std::string_view key);

}  // namespace trovix
