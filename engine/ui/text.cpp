/*
 * Measures a string and submits it as one screen-space draw item. Submit converts the font size to
 * screen pixels through the node's transform, while PreferredSize measures the unscaled size.
 */
#include "engine/ui/text.h"

#include <cmath>

#include "engine/engine.h"
#include "engine/scene_loader.h"
#include "engine/scene_node.h"

namespace nf {

Vec2 Text::PreferredSize() const {
  if (text.empty() || !Engine::Exists()) return {};
  // At one pixel per canvas unit the backend's pixels are canvas units.
  return Engine::Get().GetRenderDevice().MeasureText(text, fontSize, bold);
}

void Text::Submit(DrawList& list) {
  if (text.empty() || fontSize <= 0) return;
  RectLayout layout = Layout();
  // The rect's size is not checked, so text in an empty rect is still submitted.
  if (!layout) return;
  Color c = DrawColor();
  c.a *= Owner()->Opacity();
  if (c.a <= 0) return;
  // Screen pixels per canvas unit along the node's vertical axis.
  Vec2 up = layout.toScreen.ApplyVector({0, 1});
  // The vector's length ignores rotation: size 32 under a total vertical scale of 3 gives 96
  // pixels. A vertical scale of 0 gives 0 and is dropped below.
  float pixels = fontSize * std::sqrt(up.x * up.x + up.y * up.y);
  if (pixels < 0.5f) return;
  DrawItem item;
  item.color = c;
  item.transform = layout.BoxToScreen();
  item.space = DrawSpace::Screen;
  item.layer = SortingLayer::UI;
  item.debugName = Owner()->Name();
  item.source = Id();
  item.text = text;
  item.fontSize = pixels;
  item.align = static_cast<int>(align);
  item.bold = bold;
  list.screen.push_back(std::move(item));
}

void Text::Load(const nlohmann::json& j, SceneLoadContext&) {
  LoadGraphic(j);
  text = j.value("text", text);
  fontSize = j.value("fontSize", fontSize);
  bold = j.value("bold", bold);
  if (auto it = j.find("align"); it != j.end()) {
    if (it->is_string()) {
      std::string a = it->get<std::string>();
      align = a == "left" ? TextAlign::Left : a == "right" ? TextAlign::Right : TextAlign::Center;
    } else if (it->is_number()) {
      int a = it->get<int>();
      // Only the sign of the integer counts. Unknown strings centre the text, and other JSON types
      // leave `align` unchanged.
      align = a < 0 ? TextAlign::Left : a > 0 ? TextAlign::Right : TextAlign::Center;
    }
  }
}

NF_REGISTER_COMPONENT(Text);

}  // namespace nf
