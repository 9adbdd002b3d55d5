/*
 * Drives UI input end to end: the tests build widgets on a canvas, script the pointer through
 * whole frames, then check which listeners ran and what the UI reports. The template tests first
 * write a sprite and a prefab under a temporary resource root and load their widgets from there.
 * Pointer positions are screen pixels with y down, while node positions have y up from the canvas
 * centre, so on a 720x1280 screen a centred node at y 300 appears at screen y 340.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/resources.h"
#include "engine/scene_loader.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "tests/engine/ui_fixture.h"

namespace nf {
namespace {

namespace fs = std::filesystem;
using test::ExpectRectNear;
using test::UiTest;

constexpr Vec2 CENTRE{360, 640};

class UiEventSystemTest : public UiTest {};

// The three boxes don't overlap, so each pointer position below tests one node alone.
TEST_F(UiEventSystemTest, PointerIsOverUiOnlyOverARaycastTargetOfAnActiveCanvas) {
  SceneNode* panel = Box(canvasNode, "panel", {200, 200}, {0, 300});  // screen y 240..440
  auto* panelImage = panel->AddComponent<Image>();
  SceneNode* deco = Box(canvasNode, "deco", {200, 200});  // the centre
  deco->AddComponent<Image>()->raycastTarget = false;
  SceneNode* label = Box(canvasNode, "label", {200, 100}, {0, -300});  // screen y 890..990
  label->AddComponent<Text>()->text = "0";

  struct Case {
    const char* name;
    Vec2 at;
    bool over;
  } cases[] = {
      {"raycast image", {360, 340}, true},
      {"empty canvas", {100, 100}, false},
      {"non-raycast image", CENTRE, false},
      {"text", {360, 940}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform->SetPointer(false, c.at);
    engine->Frame();
    EXPECT_EQ(UI::IsPointerOverUI(), c.over);
    EXPECT_EQ(Input::PointerOverUI(), c.over) << "the input query is the UI's";
  }

  // The last case left the pointer over the text, so it goes back to the panel first. No frame
  // runs after this, so the query must reflect the component, node and canvas switches as they
  // stand at the call.
  platform->SetPointer(false, {360, 340});
  engine->Frame();
  panelImage->SetEnabled(false);
  EXPECT_FALSE(UI::IsPointerOverUI());
  panelImage->SetEnabled(true);
  panel->SetActive(false);
  EXPECT_FALSE(UI::IsPointerOverUI());
  panel->SetActive(true);
  canvasNode->SetActive(false);
  EXPECT_FALSE(UI::IsPointerOverUI());
  canvasNode->SetActive(true);
  // With everything switched on again the answer returns to true, which shows that the switches
  // caused the false results, not a moved pointer.
  EXPECT_TRUE(UI::IsPointerOverUI());
}

// Reads the UI state in its Update, wherever it sits in the tree.
struct Probe : Component {
  Button* button = nullptr;
  // Belongs to the test, which must keep it alive until the probe is destroyed.
  std::vector<bool>* overUi = nullptr;
  void Update() override {
    // Records only in the frame of a press, so a held pointer adds no entry.
    if (Input::PointerPressed()) overUi->push_back(Input::PointerOverUI());
  }
};

// The first pass has no EventSystem node at all, and the other two put it before or after the
// canvas in the tree. The early and late probes show that updates on both sides of the canvas see
// the same answer.
TEST_F(UiEventSystemTest, RoutingDoesNotDependOnWhereTheEventSystemSits) {
  enum class Placement { None, BeforeCanvas, AfterCanvas };
  for (Placement placement : {Placement::None, Placement::BeforeCanvas, Placement::AfterCanvas}) {
    SCOPED_TRACE(static_cast<int>(placement));
    SceneNode* scene = engine->Root().CreateChild("scene");
    std::vector<bool> overUi;
    scene->CreateChild("early")->AddComponent<Probe>()->overUi = &overUi;
    if (placement == Placement::BeforeCanvas) scene->CreateChild("EventSystem")->AddComponent<EventSystem>();
    SceneNode* ui = scene->CreateChild("UICanvas");
    ui->AddComponent<Canvas>();
    SceneNode* node = Box(ui, "btn", {200, 100});
    node->AddComponent<Image>();
    int clicks = 0;
    node->AddComponent<Button>()->AddListener([&] { ++clicks; });
    if (placement == Placement::AfterCanvas) scene->CreateChild("EventSystem")->AddComponent<EventSystem>();
    scene->CreateChild("late")->AddComponent<Probe>()->overUi = &overUi;
    canvasNode->SetActive(false);  // the fixture's own canvas stays out of it

    Pointer(true, CENTRE);
    // A second frame with the pointer still down: holding must neither click nor count as a new
    // press.
    Pointer(true, CENTRE);
    EXPECT_EQ(clicks, 0);
    Pointer(false, CENTRE);
    EXPECT_EQ(clicks, 1) << "the click arrives in the frame of the release";
    // One entry from each of the two probes for the single press. The press at (100, 100) misses
    // the button, which covers x 260..460 and y 590..690, and adds two false entries.
    EXPECT_EQ(overUi, (std::vector<bool>{true, true}));
    Pointer(true, {100, 100});
    EXPECT_EQ(overUi, (std::vector<bool>{true, true, false, false}));
    // Lets go so that the next placement starts with the pointer up.
    Pointer(false, {100, 100});
    // The probes and the listener point at locals of this pass, so the scene has to go before
    // those leave scope.
    engine->DestroyImmediate(scene);
  }
}

TEST_F(UiEventSystemTest, APressLeftOverFromAnotherEngineIsForgotten) {
  int clicks = 0;
  SceneNode* node = Box(canvasNode, "btn", {200, 100});
  node->AddComponent<Image>();
  node->AddComponent<Button>()->AddListener([&] { ++clicks; });
  Pointer(true, CENTRE);
  // Makes sure a press really is pending; otherwise the check after the restart would prove
  // nothing.
  ASSERT_NE(EventSystem::PressedSelectable(), nullptr);

  // Runs the fixture by hand to end the test's first setup in mid-press and begin another. The
  // framework's own TearDown then pairs with this second SetUp. SetUp also assigns canvasNode
  // anew, so the button has to be built again.
  TearDown();
  SetUp();
  SceneNode* again = Box(canvasNode, "btn", {200, 100});
  again->AddComponent<Image>();
  again->AddComponent<Button>()->AddListener([&] { ++clicks; });
  // Checked before the new engine runs a frame, so no later pointer event can have cleared the old
  // press.
  EXPECT_EQ(EventSystem::PressedSelectable(), nullptr);
  Pointer(true, CENTRE);
  Pointer(false, CENTRE);
  // Both listeners share this counter: the first press was never released and adds nothing, the
  // second press and release add one.
  EXPECT_EQ(clicks, 1);
}

// Widgets read from a template file under a temporary resource root.
class UiTemplateTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    root = fs::temp_directory_path() / ("nf_ui_" + std::to_string(::getpid()));
    fs::create_directories(root / "sprites");
    fs::create_directories(root / "prefabs/test");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 32, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    IMG_SavePNG(s, (root / "sprites/pill.png").c_str());
    SDL_FreeSurface(s);
    std::ofstream(root / "sprites/pill.png.json") << R"({"border": [16, 8, 16, 8], "pixelsPerUnit": 50})";
    // Some fields disagree on purpose: the checkmark is inactive although isOn is true, and the
    // progress bar has both a node position and an anchoredPosition. The stream is a temporary, so
    // the file is closed at the end of the statement, before anything loads it.
    std::ofstream(root / "prefabs/test/Widgets.json") << R"({
      "name": "Widgets",
      "components": [{"type": "RectTransform", "stretch": true}],
      "children": [
        {"name": "okBtn", "position": [0, -200],
         "components": [
           {"type": "RectTransform", "sizeDelta": [300, 100]},
           {"type": "Image", "sprite": "sprites/pill", "color": "#2EC4B6"},
           {"type": "Button", "pressedColor": "#808080FF"}],
         "children": [
           {"name": "label", "components": [
             {"type": "RectTransform", "stretch": true},
             {"type": "Text", "text": "OK", "fontSize": 40, "bold": true, "align": "left", "color": "#F5F7FA"}]}]},
        {"name": "musicToggle",
         "components": [
           {"type": "RectTransform", "sizeDelta": [100, 100]},
           {"type": "Image"},
           {"type": "Toggle", "isOn": true, "graphic": "checkmark"}],
         "children": [
           {"name": "checkmark", "active": false, "components": [
             {"type": "RectTransform", "sizeDelta": [80, 80]},
             {"type": "Image", "raycastTarget": false}]}]},
        {"name": "progressBar", "position": [0, 200],
         "components": [
           {"type": "RectTransform", "anchoredPosition": [0, 300], "sizeDelta": [400, 40]},
           {"type": "Image", "raycastTarget": false},
           {"type": "Slider", "value": 0.5, "fill": "fill", "interactable": false}],
         "children": [
           {"name": "fill", "components": [
             {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
             {"type": "Image", "sprite": "sprites/pill", "sliced": false}]}]}
      ]})";
    Resources::SetRoot(root);
    // Drops what was loaded under the previous root, so paths are read from the new files.
    Resources::ClearCache();
  }
  void TearDown() override {
    // The root is restored and the cache emptied before the files are deleted, so later tests
    // don't inherit this directory.
    Resources::SetRoot(NINEFOLD_ASSET_DIR);
    Resources::ClearCache();
    fs::remove_all(root);
    UiTest::TearDown();
  }
  fs::path root;
};

TEST_F(UiTemplateTest, WidgetsLoadTheirFieldsAndWork) {
  auto tpl = Resources::Load<NodeTemplate>("prefabs/test/Widgets");
  ASSERT_TRUE(tpl);
  SceneNode* view = SceneLoader::Instantiate(*tpl, canvasNode);

  auto* button = view->Find("okBtn")->GetComponent<Button>();
  ASSERT_NE(button, nullptr);
  // Hex 80 is 128, and the last pair FF gives alpha 1.
  EXPECT_EQ(button->pressedColor, (Color{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}));
  auto* text = view->Find("okBtn/label")->GetComponent<Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "OK");
  EXPECT_EQ(text->fontSize, 40);
  EXPECT_TRUE(text->bold);
  EXPECT_EQ(text->align, TextAlign::Left);
  // The template doesn't set this field, so the check pins the default: text lets the pointer
  // through to the button below.
  EXPECT_FALSE(text->raycastTarget);

  auto* toggle = view->Find("musicToggle")->GetComponent<Toggle>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isOn);
  EXPECT_TRUE(view->Find("musicToggle/checkmark")->ActiveSelf()) << "the graphic follows isOn from the start";

  // The bar is centred at canvas y 300, so it covers screen x 160..560 and y 320..360. A value of
  // 0.5 leaves the fill the left 200 of its 400 units.
  auto* slider = view->Find("progressBar")->GetComponent<Slider>();
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->value, 0.5f);
  EXPECT_FALSE(slider->interactable);
  // The component's anchoredPosition wins over the node's position.
  ExpectRectNear(RectTransform::LayoutOf(view->Find("progressBar/fill")).ScreenBounds(), {160, 320, 200, 40});

  int clicks = 0;
  button->AddListener([&] { ++clicks; });
  // The button has no anchoredPosition, so its node position of y -200 applies: 640 + 200 = 840 on
  // screen.
  Tap({360, 840});
  EXPECT_EQ(clicks, 1);
  // The checkmark lies over the toggle here, but its image is no raycast target, so the tap
  // reaches the toggle and turns it off.
  Tap(CENTRE);
  EXPECT_FALSE(toggle->isOn);
  EXPECT_FALSE(view->Find("musicToggle/checkmark")->ActiveSelf());

  // At 1080x1920 the text is drawn 1.5 times as large; the pill is sliced by
  // its borders at 50 pixels per unit: half a sprite pixel per canvas unit.
  platform->SetScreenSize({1080, 1920});
  engine->Frame();
  const DrawItem* label = nullptr;
  const DrawItem* pill = nullptr;
  const DrawItem* fill = nullptr;
  for (const DrawItem& item : engine->LastDrawList().screen) {
    if (item.debugName == "label") label = &item;
    if (item.debugName == "okBtn") pill = &item;
    if (item.debugName == "fill") fill = &item;
  }
  // A name that was not drawn leaves its pointer null, so this must stop the test before the reads
  // below.
  ASSERT_TRUE(label && pill && fill);
  EXPECT_EQ(label->text, "OK");
  // Font size 40 times the canvas scale 1.5.
  EXPECT_FLOAT_EQ(label->fontSize, 60);
  EXPECT_TRUE(label->bold);
  EXPECT_EQ(label->align, -1);
  ASSERT_TRUE(pill->sprite);
  // The slice size is in sprite pixels: 300x100 canvas units at half a pixel each give 150x50, and
  // the 1.5 screen scale doesn't enter.
  EXPECT_FLOAT_EQ(pill->sliceSize.x, 150);
  EXPECT_FLOAT_EQ(pill->sliceSize.y, 50);
  EXPECT_EQ(fill->sliceSize, (Vec2{0, 0})) << "sliced: false stretches the sprite";
}

}  // namespace
}  // namespace nf
