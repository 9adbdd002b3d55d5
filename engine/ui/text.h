#pragma once

#include <string>

#include "engine/ui/graphic.h"

namespace nf {

enum class TextAlign { Left = -1, Center = 0, Right = 1 };

// One or more lines ("\n") of DejaVu Sans drawn inside its node's rect,
// centred vertically and aligned horizontally; nothing is clipped. The font
// size is in canvas units, so text scales with the canvas and with its node's
// scale (by the vertical factor when the two axes differ).
//
// Scene file fields (besides "color" and "raycastTarget", default false):
//   "text": string, "fontSize": float (default 32),
//   "align": "left" | "center" | "right" (or -1 | 0 | 1; default "center"),
//   "bold": bool (default false)
class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }

  std::string text;
  float fontSize = 32;
  TextAlign align = TextAlign::Center;
  bool bold = false;

  void SetText(std::string value) { text = std::move(value); }
  // The text's extent in canvas units as the backend measures it.
  Vec2 PreferredSize() const;

  void Submit(DrawList& list) override;
  void Load(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace nf
