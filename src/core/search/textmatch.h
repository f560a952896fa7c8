#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The substring search under the query matcher, on texts that are lower-cased
// already. Part of the search; kept apart so that it can be tested on its own.
namespace trovix::textmatch {

// How many bytes behind a text inOrderPadded may read.
inline constexpr std::size_t kPadding = 16;

// Where needle first occurs in text at or after from; npos when it does not,
// or when from lies beyond the end of text. An empty needle is found at from
// itself while from <= text.size(). The same answers as string_view::find.
[[nodiscard]] std::size_t find(std::string_view text, std::string_view needle, std::size_t from);

// True when the tokens occur in text in their order: each is looked for from
// one past the start of the previous one's match (so matches may overlap and
// an empty token moves on by one); a token looked for from beyond the end of
// text is not found. No tokens: true.
//   ⟦ab⟧,⟦b⟧ in ⟦xab⟧: true (⟦ab⟧ at 1, ⟦b⟧ from 2 at 2)
//   ⟦a⟧,⟦⟧,⟦b⟧ in ⟦ab⟧: false (⟦⟧ at 1, ⟦b⟧ from 2)
[[nodiscard]] bool inOrder(const std::vector<std::string>& tokens, std::string_view text);

// inOrder for a text followed in memory by at least kPadding readable bytes
// (whatever they hold), which it reads in place instead of copying.
[[nodiscard]] bool inOrderPadded(const std::vector<std::string>& tokens, std::string_view text);

}  // namespace trovix::textmatch
