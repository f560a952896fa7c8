#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "settings/yamlscalar.h"

// The YAML nodes of the settings file as trovix reads them (scalars by the
// YAML 1.2 core schema, see yamlscalar.h) and as it writes them back: the
// entries it does not read are written again with the meaning they were
// read with. Pure functions, safe from any thread.
namespace trovix::yamlnode {

// The longest key written in the plain "key: value" form, in bytes: a margin
// below YAML's 1024 characters. A longer key takes the explicit "? key" form.
inline constexpr std::size_t kLongestImplicitKey = 1000;

// The kind of a scalar or empty node.
[[nodiscard]] ScalarKind kindOf(const YAML::Node& node);

// Whether node is a scalar that reads as a text (not a number, boolean or
// empty value).
[[nodiscard]] bool isText(const YAML::Node& node);

// The text of a scalar, as UTF-8.
[[nodiscard]] std::string scalarText(const YAML::Node& node);

// The text form of a list element: "7", "true", "null", or the text.
[[nodiscard]] std::string textForm(const YAML::Node& node);

// The value of the first entry of map whose key is the text key (exact);
// an undefined node when there is none.
[[nodiscard]] YAML::Node lookup(const YAML::Node& map, std::string_view key);

// "key: []", or "key: " and one "- item" line per text, at column indent.
void appendList(std::string& out, int indent, std::string_view key, const std::vector<std::string>& items);

// The entries of map whose key is not one of known, as the lines that put
// them back at column indent, each ended by a line break.
[[nodiscard]] std::string otherEntries(const YAML::Node& map, std::initializer_list<std::string_view> known,
                                       int indent);

}  // namespace trovix::yamlnode
