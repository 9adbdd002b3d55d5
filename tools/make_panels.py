#!/usr/bin/env python3
"""Writes the view templates under assets/prefabs/panel/.

Canvas units are reference pixels of a 720x1280 screen, y up; a node's
"position" is its anchored position. Panels keep the board (roughly y 190 to
910 from the top) and the piece slots below it free of anything that takes
hits; the debug overlay's buttons sit at the top-left corner (x < 100, y 40 to
150 from the top), so nothing is placed there or within 60 units of it.

Icons mean one thing everywhere: icon_play continues the game in progress,
icon_replay starts a new game from nothing, icon_home leaves for home.
Rows of an icon, a label and a number ("maxScore", "oldScore", "bestNode")
are laid out by their controllers so the line stays centred whatever the
number's width.
"""
import json
import pathlib

OUT = pathlib.Path(__file__).resolve().parent.parent / "assets" / "prefabs" / "panel"

# The least a finger can press: 44 CSS pixels on a 360-pixel-wide phone,
# whose screen shows the 720-unit canvas at half size. A toggle's hit area is
# taller than its picture.
TARGET = 88

TEAL, VIOLET, CORAL, AMBER = "#2EC4B6", "#7B61FF", "#FF6B6B", "#FFC145"
WHITE, MUTED, SLATE = "#FFFFFF", "#AEB7CC", "#3A4560"


def rect(anchor=(0.5, 0.5), size=(100, 100), pivot=(0.5, 0.5), stretch=False):
    if stretch:
        return {"type": "RectTransform", "stretch": True}
    return {"type": "RectTransform", "anchorMin": list(anchor), "anchorMax": list(anchor),
            "pivot": list(pivot), "sizeDelta": list(size)}


def node(name, pos=(0, 0), components=(), children=(), active=True, **layout):
    n = {"name": name, "position": list(pos), "components": [rect(**layout)] + list(components)}
    if children:
        n["children"] = list(children)
    if not active:
        n["active"] = False
    return n


def text(name, value, pos=(0, 0), size=(400, 60), font=32, color=WHITE, bold=False, align="center", **layout):
    return node(name, pos, [{"type": "Text", "text": value, "fontSize": font, "color": color, "bold": bold,
                             "align": align}], size=size, **layout)


def image(name, sprite, pos=(0, 0), size=(100, 100), color=WHITE, raycast=False, children=(), **layout):
    comp = {"type": "Image", "color": color, "raycastTarget": raycast}
    if sprite:
        comp["sprite"] = sprite
    return node(name, pos, [comp], children, size=size, **layout)


def pill_button(name, label, pos, color, size=(440, 110), icon=None, **layout):
    children = []
    if icon:
        children.append(image("icon", icon, (-size[0] / 2 + 70, 0), (56, 56)))
        children.append(text("label", label, (24, 0), (size[0] - 120, 60), 36, bold=True))
    else:
        children.append(text("label", label, (0, 0), (size[0] - 40, 60), 36, bold=True))
    return node(name, pos, [{"type": "Image", "sprite": "sprites/button_pill", "color": color, "raycastTarget": True},
                            {"type": "Button", "pressedColor": "#C8C8C8"}], children, size=size, **layout)


def icon_button(name, icon, pos, color=SLATE, size=(104, 104), **layout):
    return node(name, pos, [{"type": "Image", "sprite": "sprites/button_pill", "color": color, "raycastTarget": True},
                            {"type": "Button", "pressedColor": "#C8C8C8"}],
                [image("icon", icon, (0, 0), (60, 60))], size=size, **layout)


def toggle(name, is_on=True):
    return node(name, (150, 0), [{"type": "Toggle", "isOn": is_on, "graphic": "on", "offGraphic": "off",
                                   "knob": "knob", "knobOnPosition": [28, 0], "knobOffPosition": [-28, 0]},
                                  {"type": "Image", "color": "#00000000", "raycastTarget": True}],
                [image("off", "sprites/toggle_bg", (0, 0), (120, 64), "#59627A"),
                 image("on", "sprites/toggle_bg", (0, 0), (120, 64), TEAL),
                 image("knob", "sprites/toggle_knob", (28, 0), (56, 56))], size=(120, TARGET))


def setting_row(name, toggle_name, icon, label, y, label_size=34):
    return node(name, (0, y), children=[image("icon", icon, (-190, 0), (56, 56), MUTED),
                                        text("label", label, (-30, 0), (240, 56), label_size, align="left",
                                             bold=True),
                                        toggle(toggle_name)], size=(480, 80))


def colour_row(y):
    """The colour-blind palette's switch, off until the player turns it on."""
    row = setting_row("colourNode", "colourToggle", "sprites/icon_eye", "Colour-blind", y, label_size=30)
    row["children"][2] = toggle("colourToggle", is_on=False)
    return row


def motion_row(y):
    """The reduced-motion switch, off until the player turns it on."""
    row = setting_row("motionNode", "motionToggle", "sprites/icon_play", "Less motion", y, label_size=30)
    row["children"][2] = toggle("motionToggle", is_on=False)
    return row


def haptic_row(y):
    """The vibration switch, on until the player turns it off."""
    return setting_row("hapticNode", "hapticToggle", "sprites/icon_vibrate", "Vibration", y, label_size=30)


def dialog(name, title, height, rows, y=40):
    content = image("node", "sprites/panel", (0, y), (580, height), children=[
        text("title", title, (0, height / 2 - 70), (480, 70), 48, bold=True)] + rows, raycast=True)
    return {"name": name, "components": [rect(stretch=True)],
            "children": [image("dim", None, size=(0, 0), color="#0B0E16B0", raycast=True, stretch=True), content]}


def close_button(height):
    return icon_button("closeBtn", "sprites/icon_close", (230, height / 2 - 60), "#4A5572", (TARGET, TARGET))


def load_panel():
    return {"name": "LoadPanel", "components": [rect(stretch=True)], "children": [
        image("logo", "sprites/title_blocks", (0, -360), (220, 220), anchor=(0.5, 1)),
        text("title", "Ninefold", (0, -540), (600, 110), 92, bold=True, anchor=(0.5, 1)),
        node("progressBar", (0, 300), [{"type": "Image", "sprite": "sprites/bar_bg", "color": "#2A3247",
                                         "raycastTarget": False},
                                        {"type": "Slider", "value": 0, "fill": "fill", "interactable": False}],
             [image("fill", "sprites/bar_fill", color=AMBER, stretch=True)], size=(480, 36), anchor=(0.5, 0)),
        text("hint", "Loading…", (0, 240), (480, 50), 30, MUTED, anchor=(0.5, 0)),
    ]}


# The reference height; the home panel's rows are placed at these heights
# from its top and keep their share of a taller (or shorter) screen.
REFERENCE_HEIGHT = 1280


def spread(y):
    """Layout for a row whose centre is `y` units from the top of a
    reference-height screen: anchored at that share of the height, so on a
    tall phone the rows spread over the whole screen instead of bunching at
    its top."""
    return {"anchor": (0.5, 1 - y / REFERENCE_HEIGHT)}


def home_panel():
    return {"name": "HomePanel", "components": [rect(stretch=True)], "children": [
        image("logo", "sprites/title_blocks", (0, 0), (240, 240), **spread(330)),
        text("title", "Ninefold", (0, 0), (600, 110), 96, bold=True, **spread(520)),
        text("tagline", "Fill rows, columns and boxes", (0, 0), (600, 50), 30, MUTED, **spread(600)),
        node("maxScore", (0, 0), children=[
            image("trophy", "sprites/icon_trophy", (-160, 0), (56, 56), AMBER),
            text("label", "BEST", (-70, 0), (110, 50), 30, MUTED, bold=True, align="right"),
            text("score", "0", (110, 0), (220, 60), 42, bold=True, align="left")], size=(420, 70), **spread(700)),
        pill_button("newGameBtn", "New Game", (0, 0), TEAL, icon="sprites/icon_replay", **spread(840)),
        pill_button("continueBtn", "Continue", (0, 0), VIOLET, icon="sprites/icon_play", **spread(980)),
        icon_button("setBtn", "sprites/icon_settings", (-70, -95), anchor=(1, 1)),
        pill_button("dailyBtn", "Daily", (-115, 0), AMBER, size=(210, 100), **spread(1120)),
        pill_button("statsBtn", "Stats", (115, 0), SLATE, size=(210, 100), **spread(1120)),
    ]}


def game_panel():
    return {"name": "GamePanel", "components": [rect(stretch=True)], "children": [
        node("top", (0, 0), children=[
            icon_button("backBtn", "sprites/icon_home", (214, -95), size=(96, 96), anchor=(0, 1)),
            node("score", (0, -78), [{"type": "Text", "text": "0", "fontSize": 64, "bold": True, "color": WHITE}],
                 size=(300, 80), anchor=(0.5, 1)),
            node("oldScore", (0, -145), children=[
                image("trophy", "sprites/icon_trophy", (-60, 0), (36, 36), AMBER),
                text("value", "0", (30, 0), (140, 44), 30, MUTED, bold=True, align="left")],
                 size=(220, 44), anchor=(0.5, 1)),
            icon_button("setBtn", "sprites/icon_settings", (-70, -95), anchor=(1, 1)),
        ], size=(720, 190), anchor=(0.5, 1), pivot=(0.5, 1)),
    ]}


def set_view():
    # Rows are placed from the panel's top edge, which stays 550 units above
    # the screen's centre, so each keeps its place as rows are added below.
    h = 1120
    top = h / 2
    return dialog("SetView", "Paused", h, [
        close_button(h),
        setting_row("musicNode", "musicToggle", "sprites/icon_music", "Music", top - 220),
        setting_row("audioNode", "audioToggle", "sprites/icon_sound", "Sound", top - 320),
        colour_row(top - 420),
        motion_row(top - 520),
        haptic_row(top - 620),
        pill_button("continueBtn", "Continue", (0, top - 750), TEAL, icon="sprites/icon_play"),
        pill_button("replayBtn", "Restart", (0, top - 880), VIOLET, icon="sprites/icon_replay"),
        pill_button("homeBtn", "Home", (0, top - 1010), CORAL, icon="sprites/icon_home"),
    ], y=550 - top)


def home_set_view():
    # Its top edge stays 360 units above the screen's centre, as in SetView.
    h = 750
    top = h / 2
    return dialog("HomeSetView", "Settings", h, [
        close_button(h),
        setting_row("musicNode", "musicToggle", "sprites/icon_music", "Music", top - 210),
        setting_row("audioNode", "audioToggle", "sprites/icon_sound", "Sound", top - 320),
        colour_row(top - 430),
        motion_row(top - 540),
        haptic_row(top - 650),
    ], y=360 - top)


def reward_view():
    h = 640
    return dialog("RewardView", "Game Over", h, [
        node("scoreNode", (0, 70), children=[
            text("label", "SCORE", (0, 60), (300, 44), 30, MUTED, bold=True),
            text("score", "0", (0, -10), (420, 100), 88, bold=True)], size=(440, 180)),
        text("newBest", "New best!", (0, -20), (420, 50), 36, AMBER, bold=True, active=False),
        node("bestNode", (0, -80), children=[
            image("trophy", "sprites/icon_trophy", (-100, 0), (40, 40), AMBER),
            text("label", "BEST", (-30, 0), (90, 44), 28, MUTED, bold=True),
            text("score", "0", (60, 0), (160, 50), 36, bold=True)], size=(440, 56)),
        pill_button("newGameBtn", "New Game", (0, -205), TEAL, icon="sprites/icon_replay"),
    ])


def daily_result_view():
    # The daily game's end: its score and moves, the line to share and a
    # button that copies it, and home.
    h = 640
    return dialog("DailyResultView", "Daily", h, [
        text("date", "2026-12-25", (0, h / 2 - 125), (480, 44), 30, MUTED, bold=True),
        node("scoreNode", (0, 95), children=[
            text("label", "SCORE", (0, 50), (300, 44), 30, MUTED, bold=True),
            text("score", "0", (0, -20), (420, 100), 88, bold=True)], size=(440, 160)),
        text("moves", "in 0 moves", (0, 0), (420, 44), 30, MUTED),
        image("shareBox", "sprites/panel", (0, -90), (500, 100), SLATE, children=[
            text("share", "", (0, 0), (470, 90), 24)]),
        pill_button("copyBtn", "Copy", (-115, -220), TEAL, size=(210, 100)),
        pill_button("homeBtn", "Home", (115, -220), CORAL, size=(210, 100)),
    ])


def stats_row(name, label, y):
    return node(name, (0, y), children=[
        text("label", label, (-90, 0), (300, 50), 30, MUTED, bold=True, align="left"),
        text("value", "0", (150, 0), (200, 50), 34, bold=True, align="right")], size=(500, 56))


def stats_view():
    # The player's statistics; "chart" is filled by the controller with one
    # bar per game (the last 30 scores), drawn by the engine.
    h = 960
    return dialog("StatsView", "Statistics", h, [
        close_button(h),
        stats_row("games", "Games played", 320),
        stats_row("average", "Average score", 262),
        stats_row("best", "Best score", 204),
        stats_row("combo", "Best combo", 146),
        stats_row("streak", "Daily streak", 88),
        stats_row("longest", "Longest streak", 30),
        text("chartLabel", "Last 30 scores", (0, -35), (480, 40), 26, MUTED, bold=True),
        image("chartBox", "sprites/panel", (0, -255), (500, 370), "#2A3247", children=[
            node("chart", (0, 0), size=(460, 330)),
            text("empty", "No games yet", (0, 0), (440, 50), 28, MUTED)]),
    ])


def best_score_view():
    return {"name": "BestScoreView", "components": [rect(stretch=True)], "children": [
        image("node", "sprites/panel", (0, 330), (560, 150), children=[
            image("trophy", "sprites/icon_trophy", (-200, 0), (80, 80), AMBER),
            text("label", "BEST SCORE", (40, 30), (360, 44), 30, MUTED, bold=True),
            text("socre", "0", (40, -22), (360, 70), 60, bold=True)]),
    ]}


def save_notice():
    # Not a view: one line at the bottom edge, under the piece slots, that takes no hits.
    return {"name": "SaveNotice", "components": [rect(stretch=True)], "children": [
        image("node", "sprites/panel", (0, 64), (680, 76), SLATE, anchor=(0.5, 0), children=[
            text("text", "Progress can't be saved", (0, 0), (640, 48), 26, AMBER, bold=True)]),
    ]}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for view in (load_panel(), home_panel(), game_panel(), set_view(), home_set_view(), reward_view(),
                 daily_result_view(), stats_view(), best_score_view(), save_notice()):
        (OUT / f"{view['name']}.json").write_text(json.dumps(view, indent=1, ensure_ascii=False) + "\n",
                                                  encoding="utf-8")


if __name__ == "__main__":
    main()
