#pragma once

// What the window says about trovix itself: the version in the smiling face's
// tooltip, the maker's contact address and the home page that the help button
// opens. Kept together so that a release changes them in one place.
namespace trovix {

inline constexpr char kVersion[] = "1.3.4";
inline constexpr char kContactEmail[] = "trovix@example.org";
inline constexpr char kHomePage[] = "https://example.org/trovix";

}  // namespace trovix
