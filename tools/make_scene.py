#!/usr/bin/env python3
"""Writes the main scene and the piece templates as JSON under assets/.

World units: the camera's orthographic size is 5 (10 units visible in
height). Board cells are 0.6 apart; row node cellNode1 is the bottom row and
cell1 the left column, because a piece counts its rows from its bottom.
"""
import json
import pathlib

ASSETS = pathlib.Path(__file__).resolve().parent.parent / "assets"
STEP = 0.6
BOARD_Y = 0.7          # board centre, a little above the screen centre
SLOTS_Y = -3.3         # the three piece slots below the board
SLOT_X = 1.85


def cell(i, j):
    row, col = i - 1, j - 1
    box = (row // 3) * 3 + col // 3
    return {
        "name": f"cell{j}",
        "position": [round((j - 5) * STEP, 4), 0],
        "components": [
            {"type": "SpriteRenderer", "sprite": "sprites/cell_a" if box % 2 == 0 else "sprites/cell_b",
             "size": [STEP, STEP], "layer": "Default", "order": 0},
            {"type": "BoxCollider2D", "size": [0.5, 0.5]},
            {"type": "Cell"},
        ],
    }


def board():
    rows = [{"name": f"cellNode{i}", "position": [0, round((i - 5) * STEP, 4)],
             "children": [cell(i, j) for j in range(1, 10)]} for i in range(1, 10)]
    return {
        "name": "board",
        "position": [0, BOARD_Y],
        "components": [{"type": "SpriteRenderer", "sprite": "sprites/board", "size": [5.56, 5.56],
                        "color": "#FFFFFF", "layer": "Default", "order": -1}],
        "children": [{"name": "cells", "children": rows},
                     # The landing preview of a dragged piece (LandingGhost): its
                     # blocks and glow are made at run time.
                     {"name": "ghost", "components": [{"type": "LandingGhost", "glow": "sprites/lit",
                                                       "size": [0.5, 0.5], "glowSize": [0.6, 0.6]}]}],
    }


def combo():
    digits = [f"sprites/digit{d}" for d in range(10)]
    return {
        "name": "Combo",
        "active": False,
        "position": [0, -1],
        "components": [
            {"type": "SpriteRenderer", "sprite": "sprites/combo_bg", "size": [3.1, 1.1], "layer": "UI", "order": 30},
            {"type": "Combo", "icons": digits, "num1": "gameNode/Combo/num1", "num2": "gameNode/Combo/num2"},
        ],
        "children": [
            {"name": "num1", "position": [0.79, 0],
             "components": [{"type": "SpriteRenderer", "sprite": "sprites/digit1", "size": [0.44, 0.64],
                             "layer": "UI", "order": 31}]},
            {"name": "num2", "position": [1.23, 0], "active": False,
             "components": [{"type": "SpriteRenderer", "sprite": "sprites/digit0", "size": [0.44, 0.64],
                             "layer": "UI", "order": 31}]},
        ],
    }


def scene():
    slots = [{"name": f"blockPanent{k}", "position": [(k - 2) * SLOT_X, 0]} for k in (1, 2, 3)]
    return {"nodes": [
        {"name": "Main Camera", "position": [0, 0, -10],
         "components": [{"type": "Camera", "orthographicSize": 5, "background": "#151A24"},
                        {"type": "FitCamera"}]},
        {"name": "LoadingLogic", "components": [{"type": "LoadingLogic", "isShowDebugLogWindow": False}]},
        {"name": "GameLogic", "components": [{"type": "GameLogic", "Combo": "gameNode/Combo", "lizi": "lizi",
                                              "cellParent": "gameNode/board/cells",
                                              "blockPanent": "gameNode/blockPanent", "gameNode": "gameNode"}]},
        {"name": "gameNode", "children": [
            board(),
            {"name": "blockPanent", "position": [0, SLOTS_Y], "children": slots},
            combo(),
        ]},
        {"name": "lizi", "active": False, "position": [0, 0],
         "components": [{"type": "ParticleEmitter", "sprite": "sprites/particle", "area": [6, 10],
                         "rate": 8, "lifetime": 6, "speed": [0.15, 0.45], "size": [0.12, 0.36],
                         "colors": ["#FF6B6B", "#FFC145", "#2EC4B6", "#7B61FF"], "maxAlpha": 0.5,
                         "layer": "Default", "order": -5}]},
        {"name": "UICanvas", "components": [{"type": "Canvas"}],
         "children": [{"name": "Panel", "components": [{"type": "RectTransform", "stretch": True}]},
                      {"name": "View", "components": [{"type": "RectTransform", "stretch": True}]}]},
        {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
    ]}


def block():
    return {
        "name": "Block",
        "tag": "Block",
        "components": [
            {"type": "SpriteRenderer", "sprite": "sprites/block0", "size": [0.5, 0.5], "layer": "Element", "order": 5},
            {"type": "BoxCollider2D", "size": [0.5, 0.5]},
            {"type": "Block", "icons": [f"sprites/block{k}" for k in range(1, 5)],
             "colorBlindIcons": [f"sprites/block_cb{k}" for k in range(1, 5)]},
        ],
    }


def block_group():
    return {
        "name": "BlockGroup",
        "components": [
            {"type": "SpriteRenderer", "sprite": "sprites/piece_backdrop", "size": [0.7, 0.7], "color": [1, 1, 1, 0],
             "layer": "Default", "order": 2},
            {"type": "BlockGroup"},
            {"type": "MoveWithMouse"},
        ],
    }


def clear_burst():
    # Shards of the cleared blocks flying off a full group for a moment,
    # above the board's blocks and below a dragged piece. The game emits
    # them (ParticleEmitter.Burst) with each block's own sprite.
    return {
        "name": "clearBurst",
        "components": [
            {"type": "ParticleEmitter", "rate": 0, "size": [0.12, 0.24], "burstSpeed": [1.0, 3.4],
             "burstLife": [0.28, 0.4], "drag": 2.5, "gravity": 5, "spin": [180, 540], "maxAlpha": 1,
             "layer": "Element", "order": 20, "destroyWhenDone": True},
        ],
    }


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(data, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")


if __name__ == "__main__":
    write(ASSETS / "scenes" / "Main.json", scene())
    write(ASSETS / "prefabs" / "game" / "Block.json", block())
    write(ASSETS / "prefabs" / "game" / "BlockGroup.json", block_group())
    write(ASSETS / "prefabs" / "game" / "ClearBurst.json", clear_burst())
