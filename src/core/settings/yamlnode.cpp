#include "settings/yamlnode.h"

#include <algorithm>
#include <cstddef>

#include "settings/yamlscalar.h"
#include "util/text.h"
#include "util/utf8.h"

namespace trovix::yamlnode {

// ---- Reading, by the core schema --------------------------------------------

// The kind of a scalar or empty node. yaml-cpp tags a quoted scalar "!" and a
// plain one "?"; a plain one is resolved here by the core schema. An explicit
// core tag (!!str, !!int, ...) decides by itself; any other tag leaves a text.
ScalarKind kindOf(const YAML::Node& node) {
    if (node.IsNull()) return ScalarKind::Empty;
    const std::string& tag = node.Tag();
    if (tag == "?" || tag.empty()) return resolvePlainScalar(node.Scalar());
    if (tag == "tag:yaml.org,2002:null") return ScalarKind::Empty;
    if (tag == "tag:yaml.org,2002:bool") return ScalarKind::Boolean;
    if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float") return ScalarKind::Number;
    return ScalarKind::Text;
}

bool isText(const YAML::Node& node) { return node.IsScalar() && kindOf(node) == ScalarKind::Text; }

// The text of a scalar. yaml-cpp turns the escapes "\\N" and "\\_" of a
// double-quoted scalar into the lone bytes 0x85 and 0xA0, not into the UTF-8
// of U+0085 and U+00A0; the settings file is checked to be UTF-8 before it is read, so such a byte
// that is no part of a character can only have come from them.
std::string scalarText(const YAML::Node& node) {
    const std::string& raw = node.Scalar();
    std::string text;
    for (std::size_t i = 0; i < raw.size();) {
        const std::size_t length = decodeUtf8(raw, i).length;
        if (length == 0) {
            text += '\xC2';
            text += raw[i++];
            continue;
        }
        text.append(raw, i, length);
        i += length;
    }
    return text;
}

// The text form of a list element: a text as it stands, a number as written
// ("7", "007", "1.50"), a boolean as "true" or "false" whatever its case in
// the file, an empty element as "null".
std::string textForm(const YAML::Node& node) {
    switch (kindOf(node)) {
        case ScalarKind::Empty:
            return "null";
        case ScalarKind::Boolean: {
            const std::string lower = lowerUtf8(node.Scalar());
            return lower == "true" || lower == "false" ? lower : scalarText(node);
        }
        case ScalarKind::Number:
        case ScalarKind::Text:
            break;
    }
    return scalarText(node);
}

// The value of the first entry whose key is the text `key` (exact, case
// included); an invalid node when there is none.
YAML::Node lookup(const YAML::Node& map, std::string_view key) {
    for (auto it = map.begin(); it != map.end(); ++it)
        if (isText(it->first) && scalarText(it->first) == key) return it->second;
    return YAML::Node(YAML::NodeType::Undefined);
}

// ---- Writing --------------------------------------------------------------

// ---- Writing --------------------------------------------------------------

// "key: []" or "key: " and one "- item" line per text, items two blanks in.
void appendList(std::string& out, int indent, std::string_view key, const std::vector<std::string>& items) {
    out.append(static_cast<size_t>(indent), ' ');
    out += key;
    if (items.empty()) {
        out += ": []\n";
        return;
    }
    out += ": \n";
    for (const auto& item : items) {
        out.append(static_cast<size_t>(indent) + 2, ' ');
        out += "- ";
        appendYamlText(out, item, indent + 2);
        out += '\n';
    }
}

namespace {

// The "- item" and "key: value" lines of a value that trovix does not read,
// written back with the meaning it was read with: a quoted text stays a
// text ('123' is no number), a plain number, boolean or empty value stays
// plain, a tag stays. Comments and the layout of flow collections are not
// kept. The value belongs to a key or a "- " at column indent; nothing
// follows its last line.
void appendNode(std::string& out, const YAML::Node& node, int indent);

std::string tagText(const std::string& tag) {
    static constexpr std::string_view kCore = "tag:yaml.org,2002:";
    if (tag.starts_with(kCore)) return "!!" + tag.substr(kCore.size());
    if (tag.starts_with('!')) return tag;
    return "!<" + tag + ">";
}

bool hasOwnTag(const YAML::Node& node) { return !node.Tag().empty() && node.Tag() != "?" && node.Tag() != "!"; }

void appendScalar(std::string& out, const YAML::Node& node, int indent, bool asKey) {
    if (hasOwnTag(node)) {
        out += tagText(node.Tag());
        out += ' ';
        appendYamlText(out, node.IsNull() ? std::string() : scalarText(node), indent);
        return;
    }
    if (node.IsNull()) {
        out += '~';
    } else if (kindOf(node) != ScalarKind::Text) {
        out += node.Scalar();  // a plain number or boolean, as written
    } else if (asKey) {
        appendYamlKey(out, scalarText(node));
    } else {
        appendYamlText(out, scalarText(node), indent);
    }
}

// One "key: value" entry at column indent.
void appendEntry(std::string& out, const YAML::Node& key, const YAML::Node& value, int indent) {
    out.append(static_cast<std::size_t>(indent), ' ');
    std::string keyText;
    if (key.IsScalar() || key.IsNull()) appendScalar(keyText, key, indent, true);
    if (!keyText.empty() && keyText.size() <= kLongestImplicitKey && keyText.find('\n') == std::string::npos) {
        out += keyText;
        out += ':';
    } else {
        // A long or multi-line key, or a list or mapping as a key: the
        // explicit form "? key" then ": value".
        out += '?';
        appendNode(out, key, indent);
        out += '\n';
        out.append(static_cast<std::size_t>(indent), ' ');
        out += ':';
    }
    appendNode(out, value, indent);
}

void appendNode(std::string& out, const YAML::Node& node, int indent) {
    if (!node.IsSequence() && !node.IsMap()) {
        out += ' ';
        appendScalar(out, node, indent, false);
        return;
    }
    if (hasOwnTag(node)) {
        out += ' ';
        out += tagText(node.Tag());
    }
    if (node.size() == 0) {
        out += node.IsSequence() ? " []" : " {}";
        return;
    }
    out += " ";
    if (node.IsSequence()) {
        for (const auto& item : node) {
            out += '\n';
            out.append(static_cast<std::size_t>(indent) + 2, ' ');
            out += '-';
            appendNode(out, item, indent + 2);
        }
        return;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        out += '\n';
        appendEntry(out, it->first, it->second, indent + 2);
    }
}

}  // namespace

// The entries of map whose key is not one of known, as the lines that put
// them back at column indent, each ended by a line break.
std::string otherEntries(const YAML::Node& map, std::initializer_list<std::string_view> known, int indent) {
    std::string out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const YAML::Node key = it->first;
        if (isText(key) && std::find(known.begin(), known.end(), scalarText(key)) != known.end()) continue;
        appendEntry(out, key, it->second, indent);
        out += '\n';
    }
    return out;
}

}  // namespace trovix::yamlnode
