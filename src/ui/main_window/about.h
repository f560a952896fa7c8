#pragma once

// What the window says about trovix besides its version (kVersion in
// util/version.h): the licence in the smiling face's tooltip and About box,
// and the manual that the help button opens.
namespace trovix {

inline constexpr char kLicence[] = "MIT licence";
// The manual, made from the README at build time, below the share folder
// (util/datafolder.h: shareFile).
inline constexpr char kManualFile[] = "doc/trovix/trovix.html";

}  // namespace trovix
