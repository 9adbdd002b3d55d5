#pragma once

#include <string>
#include <string_view>

#include "engine/math.h"

struct ImFontAtlas;

namespace nf {

// The immediate-mode GUI as game code uses it: a thin layer over Dear ImGui,
// in screen pixels (origin top-left, y down). Call only from OnGui.
class Gui {
 public:
  // One font atlas for every engine in the process: WenQuanYi Micro Hei with
  // the common simplified Chinese range, so Chinese log lines render.
  static ImFontAtlas* SharedFontAtlas();

  // Automatic layout from the top-left corner downwards.
  static void BeginLayout();
  static void EndLayout();
  static void Space(float pixels);
  // True in the pass in which the button reports a click.
  static bool Button(std::string_view label, float width, float height);

  // A fixed window (cannot be moved or resized) at `area`.
  static void BeginWindow(int id, std::string_view title, Rect area);
  static void EndWindow();

  // A scroll area of the given size; `scroll` is read at Begin and written at End.
  static void BeginScrollView(Vec2& scroll, float width, float height, bool alwaysShowVertical);
  static void EndScrollView(Vec2& scroll);
  static void Label(std::string_view text, float width);

  // A label at a fixed place that takes no input.
  static void LabelAt(Rect area, std::string_view text);
};

}  // namespace nf
