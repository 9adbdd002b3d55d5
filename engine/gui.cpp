/*
 * Lays out buttons, labels, fixed windows and scroll areas through Dear ImGui's current context.
 * BeginLayout, BeginWindow and BeginScrollView each leave a window open that the matching End
 * closes, so the calls must nest in pairs. The scroll position lives with the caller, and a copy
 * in the child window's storage tells a caller's change from the player's.
 */
#include "engine/gui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <filesystem>
#include <string>

#include "engine/fonts.h"
#include "engine/log.h"

namespace nf {

ImFontAtlas* Gui::SharedFontAtlas() {
  static ImFontAtlas* atlas = [] {
    auto* a = new ImFontAtlas();  // lives as long as the process; every context shares it
    const char* font = FONT_GUI;
    std::error_code ec;
    if (std::filesystem::exists(font, ec)) {
      ImFontConfig config;
      // One sample per pixel keeps the texture small, which matters with thousands of Chinese
      // glyphs.
      config.OversampleH = 1;
      config.OversampleV = 1;
      a->AddFontFromFileTTF(font, 16.0f, &config, a->GetGlyphRangesChineseSimplifiedCommon());
    } else {
      Log::Warning(std::string("GUI font missing: ") + font);
      a->AddFontDefault();
    }
    unsigned char* pixels;
    int w, h;
    // The pixels are not used here; asking for them makes ImGui build the atlas now.
    a->GetTexDataAsRGBA32(&pixels, &w, &h);
    return a;
  }();
  return atlas;
}

namespace {
constexpr ImGuiWindowFlags kBare = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
}

void Gui::BeginLayout() {
  ImGui::SetNextWindowPos({0, 0}, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::Begin("##layout", nullptr, kBare | ImGuiWindowFlags_AlwaysAutoResize);
}

void Gui::EndLayout() {
  ImGui::End();
  ImGui::PopStyleVar();
}

// Item spacing is added on both sides: with ImGui's default of 4, Space(10) leaves 18 pixels
// between two buttons.
void Gui::Space(float pixels) { ImGui::Dummy({1, pixels}); }

bool Gui::Button(std::string_view label, float width, float height) {
  std::string text(label);
  return ImGui::Button(text.c_str(), {width, height});
}

void Gui::BeginWindow(int id, std::string_view title, Rect area) {
  // ImGui hides what follows ## but hashes the whole name: title Bag with id 3 becomes Bag##3, and
  // a new title makes a new window.
  std::string name = std::string(title) + "##" + std::to_string(id);
  ImGui::SetNextWindowPos({area.x, area.y}, ImGuiCond_Always);
  ImGui::SetNextWindowSize({area.w, area.h}, ImGuiCond_Always);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
}

void Gui::EndWindow() { ImGui::End(); }

void Gui::BeginScrollView(Vec2& scroll, float width, float height, bool alwaysShowVertical) {
  ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar;
  if (alwaysShowVertical) flags |= ImGuiWindowFlags_AlwaysVerticalScrollbar;
  ImGui::BeginChild("##scroll", {width, height}, false, flags);
  // A position changed by the caller since the last report is taken at once;
  // ImGui clamps it to the content at the next Begin, and End reports that.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID lastX = ImGui::GetID("##reportedX"), lastY = ImGui::GetID("##reportedY");
  // If 40 was last reported and the wheel has since moved the view to 60, an unchanged 40 leaves
  // 60 alone, while a caller's 0 is written.
  if (scroll.x != storage->GetFloat(lastX, 0)) window->Scroll.x = std::max(0.0f, scroll.x);
  if (scroll.y != storage->GetFloat(lastY, 0)) window->Scroll.y = std::max(0.0f, scroll.y);
}

void Gui::EndScrollView(Vec2& scroll) {
  // All of this comes before EndChild, because the storage and the ids belong to the child window.
  scroll = {ImGui::GetScrollX(), ImGui::GetScrollY()};
  ImGuiStorage* storage = ImGui::GetStateStorage();
  storage->SetFloat(ImGui::GetID("##reportedX"), scroll.x);
  storage->SetFloat(ImGui::GetID("##reportedY"), scroll.y);
  ImGui::EndChild();
}

void Gui::Label(std::string_view text, float width) {
  // The wrap position counts from the window's left edge, so the cursor is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

void Gui::LabelAt(Rect area, std::string_view text) {
  // The name comes from the truncated position, 12.7 and 40 giving ##label12_40, so labels shown
  // together need different whole-pixel positions.
  std::string name = "##label" + std::to_string(static_cast<int>(area.x)) + "_" + std::to_string(static_cast<int>(area.y));
  ImGui::SetNextWindowPos({area.x, area.y}, ImGuiCond_Always);
  ImGui::SetNextWindowSize({area.w, area.h}, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::Begin(name.c_str(), nullptr, kBare | ImGuiWindowFlags_NoInputs);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::End();
  ImGui::PopStyleVar();
}

}  // namespace nf
