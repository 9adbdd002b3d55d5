#pragma once

namespace nf {

class SceneNode;
class Text;

// Lays the active children of the UI node `row` out side by side, left to
// right in child order, `gap` canvas units apart, the whole line centred on
// the row's pivot; each child keeps its height and vertical position. A text
// is as wide as its text measures, anything else as wide as its rect, so a
// number of any width stays centred with its icon and label. Call after
// every change of the texts.
void CentreRow(SceneNode* row, float gap);

// Sets the font size of `text` to `fontSize`, or smaller where the text
// would be wider than `width` canvas units at that size.
void FitWidth(Text& text, float fontSize, float width);

}  // namespace nf
