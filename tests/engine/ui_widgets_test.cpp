/*
 * Drives buttons, toggles and sliders with pointer samples at screen points and checks clicks,
 * listener calls, tints and layout. Each test builds its widgets under the fixture's canvasNode,
 * then sends positions with the pointer up or down through Pointer or Tap, or sets values in code,
 * and reads the outcome from widget fields or from counters that listeners fill. The listeners
 * refer to locals of the test, so those locals must outlive the events sent to the widget.
 * UiSliderTest puts a ready-made slider on the same fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/tween.h"
#include "tests/engine/ui_fixture.h"

namespace nf {
namespace {

using test::ExpectRectNear;
using test::UiTest;

// Screen points on a 720x1280 screen: the canvas centre is (360, 640).
constexpr Vec2 CENTRE{360, 640};
// Outside the centred 200x100 button, which covers x 260 to 460 and y 590 to 690.
constexpr Vec2 ELSEWHERE{100, 100};

class UiWidgetsTest : public UiTest {
 protected:
  // A 200x100 button with an Image at the screen centre that counts clicks.
  Button* MakeButton(SceneNode* parent, const std::string& name, int* clicks, Vec2 pos = {}) {
    SceneNode* node = Box(parent, name, {200, 100}, pos);
    node->AddComponent<Image>();
    auto* button = node->AddComponent<Button>();
    // The listener holds only the pointer, so *clicks must live as long as the button can be
    // clicked.
    button->AddListener([clicks] { ++*clicks; });
    return button;
  }
};

// Both ends of the press must be on the button; the path between them does not matter. Every case
// is dragged through ELSEWHERE while held, so a release inside still counts after the pointer has
// left. The first case releases at (450, 680), 10 units inside the right edge and 10 inside the
// edge at y 690.
TEST_F(UiWidgetsTest, ButtonClicksOnlyWhenPressedAndReleasedOverIt) {
  struct Case {
    const char* name;
    Vec2 press, release;
    int clicks;
  } cases[] = {
      {"released inside", CENTRE, CENTRE + Vec2{90, 40}, 1},
      {"released outside", CENTRE, ELSEWHERE, 0},
      {"pressed elsewhere, released inside", ELSEWHERE, CENTRE, 0},
      {"dragged out and back in", CENTRE, CENTRE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int clicks = 0;
    Button* button = MakeButton(canvasNode, "btn", &clicks);
    Pointer(false, c.press);
    Pointer(true, c.press);
    Pointer(true, ELSEWHERE);
    Pointer(true, c.release);
    EXPECT_EQ(clicks, 0) << "no click before the release";
    Pointer(false, c.release);
    EXPECT_EQ(clicks, c.clicks);
    // The pointer was already up, so this sample holds no new release and the count must stay.
    Pointer(false, c.release);
    EXPECT_EQ(clicks, c.clicks) << "one release, one click";
    // The next case builds its button in the same place, and this one's listener points at a
    // `clicks` that ends with this iteration.
    engine->DestroyImmediate(button->Owner());
  }
}

TEST_F(UiWidgetsTest, TheTopmostWidgetTakesTheClick) {
  int below = 0, above = 0;
  MakeButton(canvasNode, "below", &below);
  // Shifted by 50, this one covers x 310 to 510 and the lower one x 260 to 460. CENTRE (x 360) is
  // on both, while x 270, tapped below, is on the lower one alone.
  Button* top = MakeButton(canvasNode, "above", &above, {50, 0});
  Tap(CENTRE);
  EXPECT_EQ(below, 0);
  EXPECT_EQ(above, 1);

  // Where only the lower one is, it gets the click.
  Tap(CENTRE - Vec2{90, 0});
  EXPECT_EQ(below, 1);

  // An inactive widget is not hit: the one below it is.
  top->Owner()->SetActive(false);
  Tap(CENTRE);
  EXPECT_EQ(below, 2);
  EXPECT_EQ(above, 1);

  // A raycast image drawn later blocks; a non-raycast one does not.
  SceneNode* cover = Box(canvasNode, "cover", {720, 1280});
  auto* image = cover->AddComponent<Image>();
  Tap(CENTRE);
  EXPECT_EQ(below, 2);
  image->raycastTarget = false;
  Tap(CENTRE);
  EXPECT_EQ(below, 3);
}

TEST_F(UiWidgetsTest, AHitOnAChildGraphicGoesToTheButtonAboveIt) {
  int clicks = 0;
  Button* button = MakeButton(canvasNode, "btn", &clicks);
  // A raycast label sticking out of the button on the right.
  SceneNode* label = Rect(button->Owner(), "label", {1, 0.5f}, {1, 0.5f}, {0, 0.5f}, {100, 40});
  // The label's left edge sits on the button's right edge, so it covers x 460 to 560. The tap at x
  // 510 is outside the button's own rectangle and can reach it only through this child.
  label->AddComponent<Text>()->raycastTarget = true;
  Tap(CENTRE + Vec2{150, 0});
  EXPECT_EQ(clicks, 1);
  // Pressed on the label and released on the button body: the same button.
  Tap(CENTRE + Vec2{150, 0}, CENTRE);
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiWidgetsTest, ANonInteractableButtonSwallowsThePointerAndIsTinted) {
  int below = 0, clicks = 0;
  MakeButton(canvasNode, "below", &below);
  Button* button = MakeButton(canvasNode, "btn", &clicks);
  // Both buttons cover the same area, so `below` staying 0 shows that the disabled one still takes
  // the hit instead of letting it through.
  button->interactable = false;
  Tap(CENTRE);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(below, 0);
  EXPECT_EQ(button->Owner()->GetComponent<Image>()->tint, button->disabledColor);
}

TEST_F(UiWidgetsTest, PressedTintShowsWhileThePointerIsDownOverTheButton) {
  int clicks = 0;
  Button* button = MakeButton(canvasNode, "btn", &clicks);
  auto* image = button->Owner()->GetComponent<Image>();
  // With red at 1, the red channel drawn below is 1 * pressedColor.r, so it shows that the tint
  // reaches the draw list.
  image->color = {1, 0, 0, 1};
  Pointer(true, CENTRE);
  EXPECT_TRUE(button->IsPressed());
  EXPECT_EQ(image->tint, button->pressedColor);
  engine->Frame();
  ASSERT_FALSE(engine->LastDrawList().screen.empty());
  EXPECT_FLOAT_EQ(engine->LastDrawList().screen.back().color.r, button->pressedColor.r);
  // Leaving the button while still held ends the pressed look at once, without waiting for the
  // release.
  Pointer(true, ELSEWHERE);
  EXPECT_FALSE(button->IsPressed());
  EXPECT_EQ(image->tint, button->normalColor);
  Pointer(false, ELSEWHERE);
  EXPECT_EQ(image->tint, button->normalColor);
}

TEST_F(UiWidgetsTest, AListenerMayDestroyItsButtonAndAThrowingOneDoesNotStopTheOthers) {
  test::LogCapture log;
  SceneNode* node = Box(canvasNode, "btn", {200, 100});
  node->AddComponent<Image>();
  auto* button = node->AddComponent<Button>();
  std::vector<std::string> calls;
  button->AddListener([&] {
    calls.push_back("throws");
    throw std::runtime_error("no node top/score");
  });
  button->AddListener([&] {
    calls.push_back("destroys");
    engine->DestroyImmediate(node);
  });
  // Not reached: the listener before it destroys the button, which ends the round of calls. A
  // listener that throws is only logged, and the round goes on.
  button->AddListener([&] { calls.push_back("skipped"); });
  Tap(CENTRE);
  EXPECT_EQ(calls, (std::vector<std::string>{"throws", "destroys"}));
  EXPECT_TRUE(log.Contains("no node top/score"));
  // Frames after the destruction would bring out anything that still uses the dead button.
  Frames(2);
}

TEST_F(UiWidgetsTest, ToggleNotifiesOnlyOnARealChange) {
  SceneNode* node = Box(canvasNode, "musicToggle", {100, 100});
  node->AddComponent<Image>();
  SceneNode* checkmark = Box(node, "checkmark", {80, 80});
  checkmark->AddComponent<Image>();
  auto* toggle = node->AddComponent<Toggle>();
  toggle->graphic = checkmark;
  std::vector<bool> seen;
  toggle->AddListener([&](bool on) { seen.push_back(on); });

  toggle->SetIsOnWithoutNotify(true);
  EXPECT_TRUE(toggle->isOn);
  EXPECT_TRUE(checkmark->ActiveSelf());
  toggle->SetIsOn(true);  // no change
  EXPECT_TRUE(seen.empty());
  toggle->SetIsOn(false);
  EXPECT_EQ(seen, std::vector<bool>{false});
  EXPECT_FALSE(checkmark->ActiveSelf());
  toggle->SetIsOn(false);
  EXPECT_EQ(seen, std::vector<bool>{false});

  // A click flips it and notifies.
  Tap(CENTRE);
  // Being on again also makes the checkmark active, so the next tap at (390, 670), within 40 of
  // the centre on both axes, lands on it. That tap turns the toggle off and gives the third
  // notification.
  EXPECT_TRUE(toggle->isOn);
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  // Clicking the checkmark child also reaches the toggle.
  Tap(CENTRE + Vec2{30, 30});
  EXPECT_FALSE(toggle->isOn);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(UiWidgetsTest, ToggleShowsOnAndOffPartsAndMovesItsKnob) {
  SceneNode* node = Box(canvasNode, "audioToggle", {120, 60});
  SceneNode* on = Box(node, "on", {120, 60});
  SceneNode* off = Box(node, "off", {120, 60});
  SceneNode* knob = Box(node, "knob", {50, 50});
  auto* toggle = node->AddComponent<Toggle>();
  toggle->graphic = on;
  toggle->offGraphic = off;
  toggle->knob = knob;
  toggle->knobOnPosition = {30, 0};
  toggle->knobOffPosition = {-30, 0};
  // The setter updates the parts and the knob at once, with no frame in between, unlike the direct
  // write to isOn below.
  toggle->SetIsOnWithoutNotify(false);
  EXPECT_FALSE(on->ActiveSelf());
  EXPECT_TRUE(off->ActiveSelf());
  EXPECT_EQ(knob->LocalPosition().x, -30);
  toggle->isOn = true;  // written straight to the field: shown from the next frame
  engine->Frame();
  EXPECT_TRUE(on->ActiveSelf());
  EXPECT_FALSE(off->ActiveSelf());
  EXPECT_EQ(knob->LocalPosition().x, 30);
}

class UiSliderTest : public UiWidgetsTest {
 protected:
  void SetUp() override {
    // Must come first: canvasNode, used next, belongs to the base fixture.
    UiWidgetsTest::SetUp();
    // A 400x40 bar at the centre with a fill area inset by 10 on each side.
    SceneNode* node = Box(canvasNode, "progressBar", {400, 40});
    node->AddComponent<Image>();
    // The anchors stretch the area over the bar and the size of -20 shrinks it: 400 - 20 = 380
    // wide, from x 170 to 550.
    SceneNode* area = Rect(node, "fillArea", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, 0});
    fill = Rect(area, "fill", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0});
    fill->AddComponent<Image>();
    slider = node->AddComponent<Slider>();
    slider->fill = fill;
  }
  float FillWidth() const { return RectTransform::LayoutOf(fill).ScreenBounds().w; }

  SceneNode* fill = nullptr;
  Slider* slider = nullptr;
};

TEST_F(UiSliderTest, FillFollowsTheValueFromTheLeft) {
  std::vector<float> seen;
  slider->AddListener([&](float v) { seen.push_back(v); });
  slider->SetValue(0);
  EXPECT_FLOAT_EQ(FillWidth(), 0);
  // The value was 0 already, so setting 0 is no change and nobody is told.
  EXPECT_TRUE(seen.empty());
  slider->SetValue(0.25f);
  // 0.25 * 380 = 95 wide, starting at the area's left edge, x 170. The bar is 40 high around y
  // 640, so the top is 620.
  ExpectRectNear(RectTransform::LayoutOf(fill).ScreenBounds(), {170, 620, 95, 40});
  slider->SetValue(2);  // clamped
  EXPECT_FLOAT_EQ(slider->value, 1);
  EXPECT_FLOAT_EQ(FillWidth(), 380);
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 1}));
  slider->SetValueWithoutNotify(0.5f);
  EXPECT_FLOAT_EQ(FillWidth(), 190);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UiSliderTest, ATweenedValueFillsTheBar) {
  slider->SetValue(0);
  MakeSequence().Append(
      Tweens::Float(slider, [this] { return slider->value; }, [this](float v) { slider->SetValue(v); }, 1.0f, 1.0f)
          .SetEase(Ease::Linear));
  Frames(31);
  EXPECT_NEAR(slider->value, 0.5f, 0.02f);
  // The value may be off by 0.02, which is 7.6 of the 380 units of width, hence the tolerance of
  // 8.
  EXPECT_NEAR(FillWidth(), 190, 8);
  Frames(40);
  EXPECT_FLOAT_EQ(slider->value, 1);
  EXPECT_FLOAT_EQ(FillWidth(), 380);
}

TEST_F(UiSliderTest, DraggingSetsTheValueUnlessNotInteractable) {
  // (265 - 170) / 380 = 0.25: the value is the pointer's place along the fill area, not along the
  // whole bar.
  Pointer(true, {170 + 95, 640});
  EXPECT_NEAR(slider->value, 0.25f, 1e-4);
  Pointer(true, {170 + 380 + 50, 640});  // past the right end, still dragging
  // (600 - 170) / 380 is about 1.13, clamped to 1.
  EXPECT_FLOAT_EQ(slider->value, 1);
  Pointer(false, {600, 640});

  slider->interactable = false;
  // interactable stops the pointer only; code can still set the value. Were the tap at x 180
  // obeyed, the value would drop to 10 / 380, about 0.03.
  slider->SetValue(0.5f);
  Tap({180, 640});
  EXPECT_FLOAT_EQ(slider->value, 0.5f);
}

}  // namespace
}  // namespace nf
