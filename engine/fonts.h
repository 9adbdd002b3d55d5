#pragma once

namespace nf {

// Where the fonts are: Debian's packages on the desktop; in the browser
// build, subsets of the same fonts packed with the assets (see cmake/web.cmake).
#ifdef __EMSCRIPTEN__
inline constexpr const char* FONT_REGULAR = "/fonts/DejaVuSans.ttf";
inline constexpr const char* FONT_BOLD = "/fonts/DejaVuSans-Bold.ttf";
inline constexpr const char* FONT_GUI = "/fonts/wqy-microhei.ttf";
#else
inline constexpr const char* FONT_REGULAR = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* FONT_GUI = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
#endif

}  // namespace nf
