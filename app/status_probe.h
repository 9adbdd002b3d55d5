#pragma once

#include <string>

namespace nf {

class Program;

// What a driver outside the program (the browser build's page, for its test
// and its load-time report) can read of a running game, as one JSON object:
//   "views": names of the open views, among LoadPanel, HomePanel, GamePanel,
//            SetView, HomeSetView, RewardView and BestScoreView;
//   "saveProblem": why progress cannot be saved, while it cannot (the text
//            the save notice shows after its prefix);
//   "score", "best": the record's Score and HistoryScore (absent before the
//            record is loaded); "board": the record's BoardData;
//   "targets": {view: [{"name": node, "rect": [x, y, w, h]}]} for each open
//            view, every widget under it that takes presses now (active and
//            interactable): its hit rectangle as laid out, top left and size;
//   "newGame": [x, y] the home screen's New Game button, when it is open;
//   "continueGame": [x, y] its Continue button, when it is open and shown;
//   "toggles": {name: {"at": [x, y], "on": bool}} the switches of the open
//            settings dialog (musicToggle, audioToggle, colourToggle,
//            motionToggle, hapticToggle), and "close": [x, y] its close
//            button;
//   "move": {"from": [x, y], "to": [x, y]} a drag that places a piece (the
//            built-in player's choice), when the game screen is open with
//            no dialog over it, no move is under way and some piece fits;
//            with what the move will do by the rules: "groups" it clears,
//            and the record's "score" and "board" (the occupied squares in
//            increasing order) once it is done;
//   "frame": the frames the program has run; "time": the game's clock
//            (Time::time, seconds);
//   "moveRunning": whether a move's sequence runs or a drop waits (only
//            while the game's rules exist), with "model", the rules' board,
//            and "cells", the squares whose cell holds a block (blocks that
//            shrink away included), both in increasing order.
// Points are in the picture's logical pixels (ScreenSize), origin top left.
std::string StatusJson(Program& program);

}  // namespace nf
