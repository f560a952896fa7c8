#pragma once

// What the window says about trovix besides its version (kVersion in
// util/version.h): the maker's contact address and the licence in the smiling
// face's tooltip, and the home page that the help button opens.
namespace trovix {

inline constexpr char kContactEmail[] = "trovix@example.org";
inline constexpr char kLicence[] = "MIT licence";
inline constexpr char kHomePage[] = "https://example.org/trovix";

}  // namespace trovix
