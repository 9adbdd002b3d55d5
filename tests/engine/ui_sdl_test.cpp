#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/null/null_backend.h"
#include "engine/backend/sdl/sdl_platform.h"
#include "engine/backend/sdl/sdl_render_device.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "tests/picture.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

using test::Picture;
using test::Rgb;

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance = 6) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not ("
                                       << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

// The real SDL platform on the dummy video driver with the SDL render device
// in its window, 720x1280 so one canvas unit is one pixel.
class UiSdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    audioDriver.emplace("SDL_AUDIODRIVER", "dummy");
    dir = fs::temp_directory_path() / ("nf_ui_sdl_" + std::to_string(::getpid()));
    fs::create_directories(dir / "sprites");
    SdlPlatformOptions options;
    options.hidden = true;
    options.pace = false;
    Backend b;
    try {
      auto p = std::make_unique<SdlPlatform>(options);
      b.renderer = SdlRenderDevice::ForWindow(p->Window(), options.width, options.height, false);
      b.platform = std::move(p);
    } catch (const std::exception& e) {
      skip = e.what();
      return;
    }
    platform = static_cast<SdlPlatform*>(b.platform.get());
    renderer = static_cast<SdlRenderDevice*>(b.renderer.get());
    engine = std::make_unique<Engine>(std::move(b));
    canvasNode = engine->Root().CreateChild("UICanvas");
    canvasNode->AddComponent<Canvas>();
  }
  void TearDown() override {
    engine.reset();
    Resources::SetRoot(NINEFOLD_ASSET_DIR);
    Resources::ClearCache();
    fs::remove_all(dir);
    audioDriver.reset();
    Log::SetQuiet(false);
  }

  SceneNode* Box(const std::string& name, Vec2 size, Vec2 pos) {
    SceneNode* node = canvasNode->CreateChild(name);
    auto* rt = node->AddComponent<RectTransform>();
    rt->sizeDelta = size;
    node->SetLocalPosition({pos.x, pos.y, 0});
    return node;
  }
  // A 32x32 sprite: a red frame 8 pixels wide around blue, nine-sliced by it.
  void WriteFramedSprite() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    SDL_Rect inner{8, 8, 16, 16};
    SDL_FillRect(s, &inner, SDL_MapRGBA(s->format, 0, 0, 255, 255));
    ASSERT_EQ(IMG_SavePNG(s, (dir / "sprites/framed.png").c_str()), 0);
    SDL_FreeSurface(s);
    std::ofstream(dir / "sprites/framed.png.json") << R"({"border": [8, 8, 8, 8]})";
    Resources::SetRoot(dir);
    Resources::ClearCache();
  }
  fs::path Screenshot() {
    fs::path file = dir / "frame.png";
    EXPECT_TRUE(renderer->SaveScreenshot(file.string()));
    return file;
  }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

  std::string skip;
  std::optional<test::ScopedEnv> audioDriver;
  fs::path dir;
  SdlPlatform* platform = nullptr;
  SdlRenderDevice* renderer = nullptr;
  std::unique_ptr<Engine> engine;
  SceneNode* canvasNode = nullptr;
};

TEST_F(UiSdlTest, DrawsImagesNineSlicedAndText) {
  if (!skip.empty()) GTEST_SKIP() << skip;
  WriteFramedSprite();
  // A coral block at the top: screen x 260..460, y 140..340.
  Box("block", {200, 200}, {0, 400})->AddComponent<Image>()->color = {1, 107 / 255.0f, 107 / 255.0f, 1};
  // The framed sprite in a 200x60 box: screen x 260..460, y 610..670.
  Box("framed", {200, 60}, {0, 0})->AddComponent<Image>()->sprite = Resources::Load<Sprite>("sprites/framed");
  // White bold text in the lower part: screen y 890..990.
  auto* text = Box("label", {600, 100}, {0, -300})->AddComponent<Text>();
  text->text = "Ninefold 1234";
  text->fontSize = 48;
  text->bold = true;
  engine->Frame();

  Picture picture(Screenshot());
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture.Width(), 720);
  ASSERT_EQ(picture.Height(), 1280);
  Rgb background = picture.At(20, 20);
  EXPECT_TRUE(Near(background, {28, 33, 45}, 3)) << "the clear colour";
  EXPECT_TRUE(Near(picture.At(360, 240), {255, 107, 107}));
  // Corners keep 8 pixels of frame; the centre stretches the blue.
  EXPECT_TRUE(Near(picture.At(263, 640), {255, 0, 0}, 40));
  EXPECT_TRUE(Near(picture.At(280, 640), {0, 0, 255}, 40)) << "stretched whole, the frame would be 50 pixels wide";
  EXPECT_TRUE(Near(picture.At(360, 613), {255, 0, 0}, 40));
  EXPECT_TRUE(Near(picture.At(360, 640), {0, 0, 255}, 40));
  // Text: bright glyph pixels inside its box, none far to its sides.
  int glyphs = picture.CountBright(60, 890, 600, 100, 200);
  EXPECT_GT(glyphs, 500);
  EXPECT_EQ(picture.CountBright(0, 890, 40, 100, 200), 0);
  EXPECT_TRUE(Near(picture.At(360, 1200), background, 3));
  EXPECT_GT(renderer->MeasureText("Ninefold 1234", 48, true).x, 200);
}

// A headless screenshot is the null platform with the offscreen render
// device: its frame must be the window's, pixel for pixel (sprites, nine
// slices, text, the GUI overlay).
TEST_F(UiSdlTest, TheOffscreenDeviceDrawsTheWindowsPictureByteForByte) {
  if (!skip.empty()) GTEST_SKIP() << skip;
  WriteFramedSprite();
  auto scene = [this] {
    Box("block", {200, 200}, {0, 400})->AddComponent<Image>()->color = {1, 107 / 255.0f, 107 / 255.0f, 1};
    Box("framed", {200, 60}, {0, 0})->AddComponent<Image>()->sprite = Resources::Load<Sprite>("sprites/framed");
    auto* text = Box("label", {600, 100}, {0, -300})->AddComponent<Text>();
    text->text = "Ninefold 1234\nzwei Zeilen";
    text->fontSize = 40;
    for (int i = 0; i < 3; ++i) engine->Frame();
  };
  auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  scene();
  std::string windowed = bytes(Screenshot());

  engine.reset();
  Backend offscreen;
  offscreen.platform = std::make_unique<NullPlatform>(Vec2{720, 1280});
  auto device = SdlRenderDevice::Offscreen(720, 1280);
  renderer = device.get();
  offscreen.renderer = std::move(device);
  engine = std::make_unique<Engine>(std::move(offscreen));
  canvasNode = engine->Root().CreateChild("UICanvas");
  canvasNode->AddComponent<Canvas>();
  scene();
  std::string drawn = bytes(Screenshot());
  EXPECT_GT(drawn.size(), 1000u);
  EXPECT_TRUE(drawn == windowed) << "the offscreen frame differs from the window's";
}

TEST_F(UiSdlTest, AResizedWindowLetterboxesThePictureAndMapsThePointerIntoIt) {
  if (!skip.empty()) GTEST_SKIP() << skip;
  Box("block", {720, 1280}, {0, 0})->AddComponent<Image>()->color = {1, 1, 1, 1};
  SDL_Window* window = SDL_RenderGetWindow(renderer->Renderer());
  ASSERT_NE(window, nullptr);
  // Twice as wide: the picture keeps its size, centred between two bars.
  SDL_SetWindowSize(window, 1440, 1280);
  engine->Frame();
  EXPECT_EQ(platform->ScreenSize(), (Vec2{720, 1280}));

  SDL_Event mouse{};
  mouse.type = SDL_MOUSEBUTTONDOWN;
  mouse.button.button = SDL_BUTTON_LEFT;
  mouse.button.windowID = SDL_GetWindowID(window);
  mouse.button.x = 360 + 100;
  mouse.button.y = 200;
  Push(mouse);
  engine->Frame();
  EXPECT_TRUE(Input::PointerHeld());
  EXPECT_NEAR(Input::PointerPosition().x, 100, 1);
  EXPECT_NEAR(Input::PointerPosition().y, 200, 1);
  mouse.type = SDL_MOUSEBUTTONUP;
  Push(mouse);
  engine->Frame();

  // Touches are normalised to the window: (0.75, 0.25) of 1440x1280 is
  // (1080, 320) there, (720, 320) in the picture, its right edge.
  SDL_Event finger{};
  finger.type = SDL_FINGERDOWN;
  finger.tfinger.fingerId = 7;
  finger.tfinger.windowID = SDL_GetWindowID(window);
  finger.tfinger.x = 0.625f;  // window x 900: picture x 540
  finger.tfinger.y = 0.25f;
  Push(finger);
  engine->Frame();
  EXPECT_TRUE(Input::PointerHeld());
  EXPECT_NEAR(Input::PointerPosition().x, 540, 1.5);
  EXPECT_NEAR(Input::PointerPosition().y, 320, 1.5);
  finger.type = SDL_FINGERUP;
  Push(finger);
  engine->Frame();
  EXPECT_FALSE(Input::PointerHeld());

  // The screenshot is the picture without the bars.
  Picture same(Screenshot());
  ASSERT_TRUE(same);
  EXPECT_EQ(same.Width(), 720);
  EXPECT_EQ(same.Height(), 1280);
  EXPECT_TRUE(Near(same.At(2, 640), {255, 255, 255}));

  // Twice as large both ways: drawn at double resolution.
  SDL_SetWindowSize(window, 1440, 2560);
  engine->Frame();
  Picture large(Screenshot());
  ASSERT_TRUE(large);
  EXPECT_EQ(large.Width(), 1440);
  EXPECT_EQ(large.Height(), 2560);
}

// The game's layout is a portrait one: a window started wide shows a
// portrait picture of its height, and whatever shape the window takes later
// the picture stands at the largest size that fits, centred. The bars are
// part of the view: a plain quad over the whole picture (a dialog's dim)
// darkens them too, and the pointer maps into the picture.
TEST_F(UiSdlTest, AWindowOfAnyShapeShowsThePortraitPictureWithItsBarsDimmedWithIt) {
  if (!skip.empty()) GTEST_SKIP() << skip;
  engine.reset();
  SdlPlatformOptions options;
  options.hidden = true;
  options.pace = false;
  options.width = 1280;
  options.height = 720;
  options.widestRatio = 720.0f / 1280.0f;
  Backend b;
  auto p = std::make_unique<SdlPlatform>(options);
  ASSERT_EQ(p->ScreenSize(), (Vec2{405, 720})) << "a portrait picture of the window's height";
  SDL_Window* window = p->Window();
  b.renderer = SdlRenderDevice::ForWindow(window, 405, 720, false);
  renderer = static_cast<SdlRenderDevice*>(b.renderer.get());
  b.platform = std::move(p);
  engine = std::make_unique<Engine>(std::move(b));
  canvasNode = engine->Root().CreateChild("UICanvas");
  canvasNode->AddComponent<Canvas>();
  // A white block in the middle of the canvas, under a dim over all of it.
  Box("block", {200, 200}, {0, 0})->AddComponent<Image>()->color = Color::White();
  SceneNode* dim = Box("dim", {0, 0}, {0, 0});
  auto* rt = dim->GetComponent<RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 1};
  dim->AddComponent<Image>()->color = {0, 0, 0, 0.5f};

  auto pixel = [&](int x, int y) {
    SDL_RenderFlush(renderer->Renderer());
    SDL_Surface* s = SDL_GetWindowSurface(window);
    Uint8 r, g, bl;
    SDL_GetRGB(static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x], s->format, &r, &g, &bl);
    return Rgb{r, g, bl};
  };
  const Rgb dimmedClear{14, 16, 23}, dimmedWhite{128, 128, 128};
  struct Case {
    int w, h;
    Vec2 bar;     // a pixel of the window beside the picture, or inside it where there is no bar
    Vec2 centre;  // the picture's centre in the window
  };
  const Case cases[] = {{1280, 720, {100, 360}, {640, 360}},
                        {720, 1280, {10, 10}, {360, 640}},
                        {1000, 1000, {50, 500}, {500, 500}},
                        {390, 844, {195, 40}, {195, 422}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    SDL_SetWindowSize(window, c.w, c.h);
    engine->Frame();
    engine->Frame();
    EXPECT_EQ(engine->GetPlatform().ScreenSize(), (Vec2{405, 720})) << "the picture keeps its size";
    EXPECT_TRUE(Near(pixel(static_cast<int>(c.bar.x), static_cast<int>(c.bar.y)), dimmedClear, 2)) << "a dimmed bar";
    EXPECT_TRUE(Near(pixel(static_cast<int>(c.centre.x), static_cast<int>(c.centre.y)), dimmedWhite, 2));

    SDL_Event mouse{};
    mouse.type = SDL_MOUSEBUTTONDOWN;
    mouse.button.button = SDL_BUTTON_LEFT;
    mouse.button.windowID = SDL_GetWindowID(window);
    mouse.button.x = static_cast<int>(c.centre.x);
    mouse.button.y = static_cast<int>(c.centre.y);
    Push(mouse);
    engine->Frame();
    EXPECT_NEAR(Input::PointerPosition().x, 202.5f, 1.5f);
    EXPECT_NEAR(Input::PointerPosition().y, 360, 1.5f);
    mouse.type = SDL_MOUSEBUTTONUP;
    Push(mouse);
    engine->Frame();
  }
}

// The device keeps the last frame and draws again only what changed: after
// each change the picture must be the one a new device draws of that frame
// whole. The text sits in a box narrower than its glyphs, so its pixels
// reach past its transform.
TEST_F(UiSdlTest, ARetainedFrameIsTheFrameDrawnWhole) {
  if (!skip.empty()) GTEST_SKIP() << skip;
  WriteFramedSprite();
  auto item = [](uint32_t n, Vec2 centre, Vec2 size, Color color, DrawSpace space) {
    DrawItem i;
    i.space = space;
    i.color = color;
    i.transform = Affine2::Trs(centre, 0, size);
    i.source = ObjectId{9, n, 1};
    return i;
  };
  DrawList list;
  list.world = {item(1, {0, 0}, {6, 6}, {0.2f, 0.6f, 0.9f, 1}, DrawSpace::World),
                item(2, {1, 1}, {2, 2}, {1, 0.4f, 0.4f, 0.7f}, DrawSpace::World)};
  DrawItem framed = item(3, {200, 300}, {150, 60}, Color::White(), DrawSpace::Screen);
  framed.sprite = Resources::Load<Sprite>("sprites/framed");
  framed.sliceSize = {150, 60};
  DrawItem label = item(5, {360, 1000}, {40, 60}, Color::White(), DrawSpace::Screen);
  label.text = "Ninefold 1234";
  label.fontSize = 48;
  list.screen = {framed, item(4, {500, 300}, {120, 120}, {1, 1, 0, 1}, DrawSpace::Screen), label};

  std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a world quad moves", [&] { list.world[1].transform.tx += 0.37f; }},
      {"a sliced sprite moves a fraction of a pixel", [&] { list.screen[0].transform.tx += 10.4f; }},
      {"a quad goes", [&] { list.screen.erase(list.screen.begin() + 1); }},
      {"a quad comes before others", [&] { list.screen.insert(list.screen.begin(), item(6, {210, 320}, {80, 80}, {0, 1, 0, 0.5f}, DrawSpace::Screen)); }},
      {"two overlapping quads swap places in the order", [&] { std::swap(list.world[0], list.world[1]); }},
      {"the text changes", [&] { list.screen.back().text = "Ninefold 98765"; }},
      {"the text moves", [&] { list.screen.back().transform.tx -= 150; }},
      {"a quad fades out", [&] { list.screen[0].color.a = 0; }},
      {"the camera moves", [&] { list.cameraPosition = {0.5f, 0}; }},
      {"nothing changes", [] {}},
  };
  auto bytes = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto retained = SdlRenderDevice::Offscreen(720, 1280);
  retained->Render(list);
  retained->Present();
  for (auto& [what, change] : steps) {
    SCOPED_TRACE(what);
    change();
    retained->Render(list);
    retained->Present();
    ASSERT_TRUE(retained->SaveScreenshot((dir / "retained.png").string()));
    auto whole = SdlRenderDevice::Offscreen(720, 1280);
    whole->Render(list);
    whole->Present();
    ASSERT_TRUE(whole->SaveScreenshot((dir / "whole.png").string()));
    EXPECT_TRUE(bytes(dir / "retained.png") == bytes(dir / "whole.png"));
  }
}

}  // namespace
}  // namespace nf
