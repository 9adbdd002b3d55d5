/*
 * Fits UI nodes to their measured text, by placing a row's children or by shrinking a font.
 */
#include "screens/ui_layout.h"

#include <vector>

#include "engine/scene_node.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace nf {

void CentreRow(SceneNode* row, float gap) {
  if (!row) return;
  std::vector<RectTransform*> items;
  float total = 0;
  for (size_t i = 0; i < row->ChildCount(); ++i) {
    SceneNode* child = row->GetChild(i);
    auto* rect = child->GetComponent<RectTransform>();
    if (!child->ActiveSelf() || !rect) continue;
    // Stored in the rect, so the second loop reads every width from sizeDelta.
    if (auto* text = child->GetComponent<Text>()) rect->sizeDelta.x = text->PreferredSize().x;
    total += rect->sizeDelta.x;
    items.push_back(rect);
  }
  if (items.empty()) return;
  total += gap * static_cast<float>(items.size() - 1);
  // Widths 40 and 100 with gap 12 total 152, so the line runs from -76 to 76.
  float left = -total / 2;
  for (RectTransform* rect : items) {
    float w = rect->sizeDelta.x;
    // The anchored position is the pivot's: the rect's left edge lies pivot.x * w to its left.
    rect->SetAnchoredPosition({left + rect->pivot.x * w, rect->AnchoredPosition().y});
    left += w + gap;
  }
}

void FitWidth(Text& text, float fontSize, float width) {
  text.fontSize = fontSize;
  float w = text.PreferredSize().x;
  // Takes width as proportional to font size: 300 wide at size 40 becomes about 26.7 for a width
  // of 200.
  if (w > width && w > 0) text.fontSize = fontSize * width / w;
}

}  // namespace nf
