#!/usr/bin/env python3
"""A newcomer's play-through of the real game, driven only through X input.

Starts `yunlei` from a fresh copy of the run folder (no record.xml, no save/),
makes a profile in the new-player dialog, opens and closes every panel of both
screens (the studio panel also after a click on its text), reads the locked level
in the level list, wins level 1, checks record.xml and the save record, loses a run
of level 2 by placing nothing, leaves to the start screen and ends the game
through 退出游戏. Every window it clicks must be
inside the 800 x 600 area and drawn; no frame of the run may take a second.

Usage: play_through.py RUN_FOLDER [--frame-limit MS] [--slow FACTOR]
The game prints its state (YUNLEI_STATE=1) and its frame times (YUNLEI_FRAMES);
it is played only through its window.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from yunlei_play import (PlayError, Game, SCREEN_W, SCREEN_H, frame_summary, parse_coins, parse_icons,  # noqa: E402
                         rect_centre)

PLAYER = "tester"
LANES = (43, 45, 47, 49, 51, 53)


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting."""
    n = len(vector)
    a = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col and a[col][col] != 0:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


def fit_projection(samples):
    """The plane projection (u, v) -> (x, z) that fits the samples best; returned as
    the 3 x 3 matrix of its inverse, world -> screen."""
    rows, rhs = [], []
    for u, v, x, z in samples:
        rows.append([u, v, 1, 0, 0, 0, -u * x, -v * x])
        rhs.append(x)
        rows.append([0, 0, 0, u, v, 1, -u * z, -v * z])
        rhs.append(z)
    normal = [[sum(r[i] * r[j] for r in rows) for j in range(8)] for i in range(8)]
    target = [sum(r[i] * b for r, b in zip(rows, rhs)) for i in range(8)]
    h = solve(normal, target) + [1.0]
    m = [h[0:3], h[3:6], h[6:9]]
    det = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
    inverse = [[(m[(j + 1) % 3][(i + 1) % 3] * m[(j + 2) % 3][(i + 2) % 3]
                 - m[(j + 1) % 3][(i + 2) % 3] * m[(j + 2) % 3][(i + 1) % 3]) / det for j in range(3)]
               for i in range(3)]
    return inverse


def inside_points(rect):
    """Every other pixel of the window, less its border."""
    x0, y0, x1, y1 = rect
    return [(x, y) for y in range(y0 + 1, y1 - 1, 2) for x in range(x0 + 1, x1 - 1, 2)]


def count_changed(shot, before, points):
    """How many of the window's points differ on `shot` from `before`."""
    ox, oy = shot.origin
    return sum(1 for x, y in points
               if sum(abs(a - b) for a, b in zip(shot.rgb(ox + x, oy + y), before.rgb(ox + x, oy + y))) > 30)


def screen_of(inverse, x, z):
    u, v, w = (inverse[i][0] * x + inverse[i][1] * z + inverse[i][2] for i in range(3))
    return u / w, v / w


def luminance(rgb):
    """WCAG 2 relative luminance of an 8-bit colour."""
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def row_band(shot, box, y):
    """The lines of a selected list row through screen line y: those whose right end,
    past any text, shows the row's ground."""
    ox, oy = shot.origin
    x = box[2] - 24  # inside the frame, left of the scroll bar
    ground = shot.rgb(ox + x, oy + y)
    top, bottom = y, y
    while top > box[1] + 2 and shot.rgb(ox + x, oy + top - 1) == ground:
        top -= 1
    while bottom < box[3] - 2 and shot.rgb(ox + x, oy + bottom + 1) == ground:
        bottom += 1
    return top, bottom


def row_reading(shot, box, band):
    """A list row's ground (the commonest colour of its lines), its text pixels (far
    from the ground) and the text pixel that stands out most, with its contrast."""
    ox, oy = shot.origin
    pixels = [shot.rgb(ox + x, oy + y) for y in range(band[0], band[1] + 1) for x in range(box[0] + 4, box[2] - 20)]
    ground = max(set(pixels), key=pixels.count)
    text = [c for c in pixels if sum(abs(a - b) for a, b in zip(c, ground)) > 60]
    best = max(text, key=lambda c: contrast(c, ground)) if text else ground
    return ground, len(text), best, contrast(best, ground)


class LevelLost(PlayError):
    pass


class PlayThrough:
    def __init__(self, run_dir, slow):
        self.slow = slow
        self.game = Game(run_dir, os.environ.get("DISPLAY", ":0"))
        self.failures = []
        self.checked = set()
        self.cells = {}
        self.refused = {}
        # For each open panel, the picture taken before it opened: what lies
        # behind the panel and its children.
        self.behind = {}

    def log(self, text):
        print("[%6.1f s] %s" % (time.time() - self.started, text), flush=True)

    # --- looking -------------------------------------------------------------------

    def rect(self, name):
        rect = self.game.state["open"].get(name)
        if rect is None:
            raise PlayError("%s is not shown; open: %s" % (name, sorted(self.game.state["open"])))
        return rect

    def check_on_screen(self, name, rect):
        x0, y0, x1, y1 = rect
        if not (0 <= x0 < x1 <= SCREEN_W and 0 <= y0 < y1 <= SCREEN_H):
            raise PlayError("%s at %s is not inside the 800 x 600 area" % (name, rect))

    def check_drawn(self, name, rect, behind=None):
        """The window's pixels differ from what lies behind it: from a picture taken
        before it opened when there is one, else from the ring of pixels around it."""
        self.check_on_screen(name, rect)
        if behind is None:
            panels = [p for p in self.behind if name == p or name.startswith(p + "/")]
            if panels:
                behind = self.behind[max(panels, key=len)]
        shot = self.game.screenshot()
        ox, oy = shot.origin
        x0, y0, x1, y1 = rect
        inside = inside_points(rect)
        if behind is not None:
            differing = count_changed(shot, behind, inside)
        else:
            ring = [(x, y) for x in range(x0 - 4, x1 + 4, 2) for y in (y0 - 4, y1 + 3)
                    if 0 <= x < SCREEN_W and 0 <= y < SCREEN_H]
            ring += [(x, y) for y in range(y0 - 4, y1 + 4, 2) for x in (x0 - 4, x1 + 3)
                     if 0 <= x < SCREEN_W and 0 <= y < SCREEN_H]
            colours = [shot.rgb(ox + x, oy + y) for x, y in ring]
            mean = [sum(c[i] for c in colours) / max(1, len(colours)) for i in range(3)]
            differing = sum(1 for x, y in inside
                            if sum(abs(a - b) for a, b in zip(shot.rgb(ox + x, oy + y), mean)) > 40)
        share = differing / max(1, len(inside))
        if share < 0.2:
            shot.save_ppm(os.path.join(self.game.folder, "undrawn-%s.ppm" % name.replace("/", "_")), ox, oy)
            raise PlayError("%s at %s is not drawn: %.0f %% of its pixels differ from what lies behind it"
                            % (name, rect, 100 * share))
        self.checked.add(name)

    def check_drawn_on(self, name, rect, shot, behind):
        """check_drawn on a picture taken earlier."""
        self.check_on_screen(name, rect)
        inside = inside_points(rect)
        differing = count_changed(shot, behind, inside)
        if differing < 0.2 * max(1, len(inside)):
            raise PlayError("%s at %s was not drawn: %d of %d pixels differ from what lay behind it"
                            % (name, rect, differing, len(inside)))
        self.checked.add(name)

    # --- acting --------------------------------------------------------------------

    def click(self, name, drawn=True):
        """Clicks the middle of a shown window after checking it is on screen and
        drawn; with drawn=False only its place, its picture is looked at later."""
        rect = self.rect(name)
        if not drawn:
            self.check_on_screen(name, rect)
        elif name not in self.checked:
            self.check_drawn(name, rect)
        self.game.click(*rect_centre(rect))

    def open_panel(self, button, panel, timeout=10):
        before = self.game.screenshot()
        self.click(button)
        self.game.wait_for(panel + " shown", lambda s: panel in s["open"], timeout * self.slow)
        self.game.pump(0.3)
        self.behind[panel] = before
        self.check_drawn(panel, self.rect(panel), before)

    def close_panel(self, button, panel):
        self.click(button)
        self.game.wait_for(panel + " hidden", lambda s: panel not in s["open"], 10 * self.slow)
        self.behind.pop(panel, None)

    def wait(self, what, test, timeout=20):
        return self.game.wait_for(what, test, timeout * self.slow)

    # --- the start screen ------------------------------------------------------------

    def make_profile(self):
        g = self.game
        self.wait("the start screen", lambda s: s["sheet"] == "start_root", 60)
        if "start_root/logo" in g.state["open"]:
            g.click(400, 300)
            self.wait("the logo to go", lambda s: "start_root/logo" not in s["open"])
        self.wait("the new-player dialog", lambda s: "start_root/player/newplayer" in s["open"])
        # The panel and its dialog are open from the start: what lies behind them is
        # seen once they have closed, and their windows are compared with it then.
        g.pump(0.5)
        shown = g.screenshot()
        opened = dict(g.state["open"])
        self.click("start_root/player/newplayer/edit", drawn=False)
        g.type_text(PLAYER)
        self.click("start_root/player/newplayer/ok", drawn=False)
        self.wait("the dialog to close", lambda s: "start_root/player/newplayer" not in s["open"])
        record = self.read("record.xml")
        if "<%s" % PLAYER not in record or 'player="%s"' % PLAYER not in record:
            raise PlayError("record.xml lacks the new profile:\n" + record)
        # The player list shows the profile; choosing it closes the panel.
        box = self.rect("start_root/player/listbox")
        self.check_on_screen("start_root/player/listbox", box)
        g.click(box[0] + 40, box[1] + 10)
        self.click("start_root/player/select", drawn=False)
        self.wait("the player banner", lambda s: "start_root/player" not in s["open"]
                  and "start_root/select_player" in s["open"])
        g.pump(0.3)
        after = g.screenshot()
        for name in ("start_root/player", "start_root/player/newplayer", "start_root/player/newplayer/edit",
                     "start_root/player/newplayer/ok", "start_root/player/listbox", "start_root/player/select"):
            self.check_drawn_on(name, opened[name], shown, after)
        self.check_drawn("start_root/select_player", self.rect("start_root/select_player"))
        self.log("profile %s made and chosen" % PLAYER)

    def level_list_works(self):
        self.open_panel("start_root/new_game", "start_root/level_list")
        self.close_panel("start_root/level_list/beak", "start_root/level_list")

    def studio_panel(self):
        """A click on the studio panel's text leaves its 关闭 button in front; the
        panel closes through it."""
        g = self.game
        self.open_panel("start_root/studio", "start_root/studio/show")
        text = self.rect("start_root/studio/show/text")
        button = self.rect("start_root/studio/show/exit")
        before = g.screenshot()
        g.click(text[0] + 20, text[1] + 20)
        g.move(text[0] + 20, text[1] + 40)
        g.pump(0.3)
        after = g.screenshot()
        points = inside_points(button)
        moved = count_changed(after, before, points)
        if moved > 0.05 * len(points):
            after.save_ppm(os.path.join(g.folder, "studio-text-clicked.ppm"), *after.origin)
            raise PlayError("a click on the studio text changed %d of %d pixels of its close button"
                            % (moved, len(points)))
        self.close_panel("start_root/studio/show/exit", "start_root/studio/show")
        self.log("studio panel: its text clicked, closed through its button")

    def locked_level_readable(self):
        """The locked level 2, dark red, reads at 3:1 or better on the list's ground,
        selected and not, on the screenshot."""
        g = self.game
        self.open_panel("start_root/new_game", "start_root/level_list")
        box = self.rect("start_root/level_list/listbox")
        if g.state["maxlevel"] != "0":
            raise PlayError("level 2 is not locked for a new player: maxlevel %s" % g.state["maxlevel"])
        y = box[1] + 12 + 20  # the second item
        g.pump(0.3)
        unselected = g.screenshot()
        g.click(box[0] + 60, y)
        g.move(box[0] - 40, y)  # the pointer off the list
        g.pump(0.3)
        selected = g.screenshot()
        # The selected row's own ground shows where the row lies.
        band = row_band(selected, box, y)
        if not 10 <= band[1] - band[0] + 1 <= 40:
            raise PlayError("no selected row of a text line's height through y %d: lines %s" % (y, band))
        readings = {}
        for name, shot in (("unselected", unselected), ("selected", selected)):
            ground, count, best, ratio = row_reading(shot, box, band)
            readings[name] = ground
            self.log("locked level %s: ground %s, %d text pixels, text %s, contrast %.2f:1"
                     % (name, ground, count, best, ratio))
            if count < 20 or ratio < 3.0 or not best[0] > max(best[1], best[2]):
                shot.save_ppm(os.path.join(g.folder, "locked-level-%s.ppm" % name), shot.origin[0] + box[0],
                              shot.origin[1] + box[1], box[2] - box[0], box[3] - box[1])
                raise PlayError("the locked level's dark red text does not read when %s: %d text pixels, "
                                "%s on %s at %.2f:1" % (name, count, best, ground, ratio))
        if readings["selected"] == readings["unselected"]:
            raise PlayError("the selected row looks like the others: %s" % (readings["selected"],))
        # OK on a locked level starts nothing.
        self.click("start_root/level_list/ok")
        g.pump(0.5)
        if g.state["sheet"] != "start_root":
            raise PlayError("OK on the locked level left the start screen")
        self.close_panel("start_root/level_list/beak", "start_root/level_list")

    def start_screen_panels(self):
        self.studio_panel()
        # The menu under the closed studio panel answers.
        self.level_list_works()
        self.locked_level_readable()
        self.unlock_panel("start_root/lock", "start_root")
        self.level_list_works()
        self.log("studio panel, level list and unlock panel open and close")

    def exit_game(self):
        """退出游戏 ends the game at once with exit code 0, its sound device closed:
        OpenAL reports a device left open when the process ends."""
        g = self.game
        rect = self.rect("start_root/exit_game")
        g.move(*rect_centre(rect))
        g.xdotool("click", 1)
        try:
            code = g.process.wait(20 * self.slow)
        except subprocess.TimeoutExpired:
            raise PlayError("the game did not end after a click on 退出游戏")
        g.join_output(5)
        if code != 0:
            raise PlayError("the game ended with exit code %s after 退出游戏" % code)
        left_open = [line for line in g.output if "not closed" in line]
        if left_open:
            raise PlayError("the game's exit left sound output open: %s" % left_open)
        self.log("退出游戏 ended the game with exit code 0; no device left open")

    def unlock_panel(self, button, back_sheet):
        before = self.game.screenshot()
        self.click(button)
        self.wait("the unlock panel", lambda s: s["sheet"] == "Root" and "Root/unlock" in s["open"])
        self.game.pump(0.3)
        self.check_drawn("Root/unlock", self.rect("Root/unlock"), before)
        self.click("Root/unlock/ok")
        self.wait("the unlock panel to close", lambda s: s["sheet"] == back_sheet)

    def start_level(self, index):
        self.open_panel("start_root/new_game", "start_root/level_list")
        box = self.rect("start_root/level_list/listbox")
        self.check_drawn("start_root/level_list/listbox", box)
        # List items are one text line each; the first starts at the box's top.
        self.game.click(box[0] + 60, box[1] + 12 + 20 * index)
        self.click("start_root/level_list/ok")
        self.wait("level %d" % (index + 1), lambda s: s["sheet"] == "root" and s["level"] == str(index), 60)
        self.log("level %d started" % (index + 1))

    # --- the main screen -------------------------------------------------------------

    def exit_to_start_screen(self):
        self.open_panel("root/main", "root/config")
        self.click("root/config/exit")
        self.wait("the start screen", lambda s: s["sheet"] == "start_root")

    def settings_panel(self, after_defeat=False):
        g = self.game
        self.open_panel("root/main", "root/config")
        if g.state["paused"] != "1":
            raise PlayError("the settings panel does not pause the game")
        if after_defeat:
            # The panel is in front of the defeat window: its buttons are reachable.
            self.check_drawn("root/config/restart", self.rect("root/config/restart"))
        self.close_panel("root/config/ok", "root/config")

    def sound_slider(self):
        g = self.game
        self.open_panel("root/main", "root/config")
        track = self.rect("root/config/sound")
        thumb = g.state["open"].get("root/config/sound/__auto_thumb__")
        if thumb is None:
            raise PlayError("the sound slider shows no thumb")
        self.check_drawn("root/config/sound", track)
        before = self.cfg_value("vol")
        x, y = rect_centre(thumb)
        target = track[0] + (track[2] - track[0]) * 8 // 10
        g.drag(x, y, target, y)
        g.pump(0.3)
        after = self.cfg_value("vol")
        if after is None or after == before or not 60 <= after <= 100:
            raise PlayError("dragging the sound thumb from x %d to %d left vol at %s (was %s)"
                            % (x, target, after, before))
        self.log("sound slider dragged: vol %s -> %s" % (before, after))
        self.close_panel("root/config/ok", "root/config")

    def recruit(self):
        g = self.game
        self.open_panel("root/call_recruit", "root/recruit")
        self.wait("the recruit grid", lambda s: s["grid"] != "-")
        for name, rect, disabled in parse_icons(g.state["grid"]):
            self.check_drawn("root/recruit/" + name, rect, self.behind.get("root/recruit"))
            in_bar = lambda s: name in [i[0] for i in parse_icons(s["bar"])]  # noqa: E731
            for attempt in range(3):
                g.click(*rect_centre(rect))
                try:
                    self.wait("%s in the bar" % name, in_bar, 2)
                    break
                except PlayError:
                    if attempt == 2:
                        raise
        for name, rect, disabled in parse_icons(g.state["bar"]):
            self.check_drawn("bar icon " + name, rect)
        self.close_panel("root/recruit/ok", "root/recruit")
        self.wait("the game to go on", lambda s: s["paused"] == "0")
        self.log("recruited: %s" % g.state["bar"])

    def learn_cells(self):
        """Where on the screen the lanes are: the preview follows the pointer and
        reports the cell it stands on. A plane's projection fitted to a grid of
        samples predicts every cell; each is then confirmed by pointing at it."""
        g = self.game
        # The first type that silver pays for gives a preview.
        for icon in parse_icons(g.state["bar"]):
            g.click(*rect_centre(icon[1]))
            g.pump(0.3)
            if g.state["preview"] != "-":
                break
        self.wait("a preview unit", lambda s: s["preview"] != "-", 5)
        samples = []
        for v in range(170, 531, 90):
            for u in range(60, 741, 136):
                g.move(u, v)
                g.pump(0.05)
                cell = g.state.get("preview", "-")
                if cell not in ("-", "0,0"):
                    x, z = (int(c) for c in cell.split(","))
                    samples.append((u, v, x, z))
        g.click(400, 300, button=3)  # a right click ends placing
        if len(samples) < 8:
            raise PlayError("the preview followed the pointer at %d points only" % len(samples))
        self.ground = fit_projection(samples)
        self.log("%d ground samples; lane cells at column 41 drawn at %s" % (
            len(samples), [tuple(int(c) for c in screen_of(self.ground, 41, z)) for z in LANES]))

    def point_at(self, cell):
        """A screen point whose preview stands on `cell`, found near the prediction."""
        g = self.game
        if cell in self.cells:
            return self.cells[cell]
        u0, v0 = screen_of(self.ground, cell[0], cell[1])
        for du, dv in [(0, 0), (6, 0), (-6, 0), (0, 5), (0, -5), (6, 5), (-6, -5), (6, -5), (-6, 5), (12, 0),
                       (-12, 0), (0, 10), (0, -10)]:
            u, v = int(u0 + du), int(v0 + dv)
            if not (0 < u < SCREEN_W and 80 < v < 550):
                continue
            g.move(u, v)
            g.pump(0.1)
            if g.state.get("preview") == "%d,%d" % cell:
                self.cells[cell] = (u, v)
                return u, v
        return None

    def place(self, type_name, cell):
        """Chooses the type in the bar and clicks the cell; true when a unit was placed.

        The game ends the preview when, and only when, a left click on the map placed
        its unit: a click it refused (the cell taken, a coin picked there) leaves the
        preview, which a right click then ends. Neither the silver nor the count of
        the player's units tells it: farmers pay (a new one at once), coins are worth
        silver and units fall in the same frames. A refused cell is counted in
        self.refused."""
        g = self.game
        icon = [i for i in parse_icons(g.state["bar"]) if i[0] == type_name]
        if not icon:
            raise PlayError("no %s in the recruit bar: %s" % (type_name, g.state["bar"]))
        g.click(*rect_centre(icon[0][1]))
        # The click has reached the game once two frames have ended after it.
        g.next_frames(2, 2 * self.slow)
        g.pump(0.02)
        if g.state["preview"] == "-":
            return False  # cooling down or too dear
        point = self.point_at(cell)
        if point is None:
            g.click(400, 300, button=3)
            raise PlayError("cell %s cannot be pointed at" % (cell,))
        g.click(*point)
        try:
            self.wait("the preview to end", lambda s: s["preview"] == "-", 2)
        except PlayError:
            self.refused[cell] = self.refused.get(cell, 0) + 1
            self.log("%s refused at %d,%d (%d times): silver %s, friends %s, coins %s"
                     % (type_name, cell[0], cell[1], self.refused[cell], g.state["silver"], g.state["friends"],
                        g.state["coins"]))
            g.click(400, 300, button=3)
            return False
        return True

    def pick_coins(self):
        """Clicks every coin drawn over the map; the number picked, each seen to leave
        the map. The state gives where a coin is drawn, rounded to 4 pixels; the
        recruit bar above y 80 and the buttons below 550 are not clicked through."""
        g = self.game
        picked = 0
        for name, x, y in parse_coins(g.state.get("coins", "-")):
            if not (0 <= x < SCREEN_W and 80 < y < 550):
                continue

            def here(s, name=name, x=x, y=y):
                """Coins of the kind drawn within 8 pixels of the one clicked (it bobs)."""
                return sum(1 for n, cx, cy in parse_coins(s.get("coins", "-"))
                           if n == name and abs(cx - x) <= 8 and abs(cy - y) <= 8)
            before = here(g.state)
            if before == 0:
                continue  # picked by an earlier click
            g.click(x, y)
            try:
                self.wait("the %s coin at %d,%d to be picked" % (name, x, y), lambda s: here(s) < before, 1)
                picked += 1
            except PlayError:
                self.log("a %s coin drawn at %d,%d stayed after a click on it" % (name, x, y))
        return picked

    def win_level_1(self, limit_s):
        """The newcomer's plan: two farmers at the back, a swordsman at column 43 of
        every lane, two more farmers, a second swordsman behind each first one, the
        last farmers; coins picked up as they fall. A cell the game refuses three
        times holds a unit already (the click that placed it went unseen) or cannot
        take one: the plan goes on without it."""
        g = self.game
        plan = [("farmer", 37, 45), ("farmer", 37, 51)] + [("swordsman", 43, z) for z in LANES]
        plan += [("farmer", 37, 43), ("farmer", 37, 53)] + [("swordsman", 41, z) for z in LANES]
        plan += [("farmer", 37, 47), ("farmer", 37, 49)]
        step, placed, coins = 0, 0, 0
        self.refused = {}
        deadline = time.time() + limit_s * self.slow
        reported = 0.0
        while "root/win" not in g.state["open"]:
            if time.time() > deadline:
                raise PlayError("level 1 not won in %d s (placed %d units, picked %d coins); state %s"
                                % (limit_s, placed, coins, g.state))
            if g.state["over"] == "1" or "root/defeat" in g.state["open"]:
                raise LevelLost("level 1 was lost (placed %d units, picked %d coins; silver %s, %s of the "
                                "player's units, %s enemies, wave %s)" % (placed, coins, g.state["silver"],
                                                                       g.state["friends"], g.state["enemies"],
                                                                       g.state["waves"]))
            if time.time() - reported >= 10:
                reported = time.time()
                self.log("silver %s, level gold %s, %s of the player's units, %s enemies, wave %s, coins %s"
                         % (g.state["silver"], g.state["levelgold"], g.state["friends"], g.state["enemies"],
                            g.state["waves"], g.state["coins"]))
            coins += self.pick_coins()
            if step < len(plan) and g.state["paused"] == "0":
                type_name, x, z = plan[step]
                if self.place(type_name, (x, z)):
                    step += 1
                    placed += 1
                    self.log("%s placed at %d,%d; silver %s, enemies %s" % (type_name, x, z, g.state["silver"],
                                                                          g.state["enemies"]))
                elif self.refused.get((x, z), 0) >= 3:
                    step += 1
                    self.log("%s not placed at %d,%d: the cell was refused three times" % (type_name, x, z))
            g.pump(0.25)
        self.log("level 1 won: %d units placed, %d coins picked, level gold %s"
                 % (placed, coins, g.state["levelgold"]))
        if placed == 0 or coins == 0:
            raise PlayError("won without placing a unit or picking a coin (%d, %d)" % (placed, coins))

    # --- files ---------------------------------------------------------------------

    def read(self, name):
        with open(os.path.join(self.game.folder, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def cfg_value(self, key):
        for line in self.read("game.cfg").splitlines():
            if line.strip().startswith(key + "="):
                return int(line.split("=", 1)[1])
        return None

    def save_record(self):
        with open(os.path.join(self.game.folder, "save", PLAYER), "rb") as f:
            data = f.read()
        if len(data) != 216:
            raise PlayError("save/%s holds %d bytes, not 216" % (PLAYER, len(data)))
        words = struct.unpack("<54i", data)
        return {"MaxLevel": words[1], "Gold": words[3]}

    # --- the whole play ------------------------------------------------------------

    def run(self):
        g = self.game
        self.started = time.time()
        g.find_window()
        self.make_profile()
        self.start_screen_panels()

        self.start_level(0)
        self.settings_panel()
        self.sound_slider()
        self.recruit()
        self.learn_cells()
        gold_before = int(g.state["gold"])
        # A run lost to an unlucky wave is played again from the defeat window, once.
        for attempt in range(2):
            try:
                self.win_level_1(150)
                break
            except LevelLost as lost:
                if attempt == 1:
                    raise
                self.log("%s; the level again" % lost)
                self.wait("the defeat window", lambda s: "root/defeat" in s["open"])
                self.click("root/defeat/ok")
                self.wait("a new run", lambda s: s["paused"] == "0" and "root/defeat" not in s["open"])
                self.recruit()
        level_gold = int(g.state["levelgold"])
        self.check_drawn("root/win", self.rect("root/win"))
        record = self.save_record()
        if record["MaxLevel"] < 1 or record["Gold"] != gold_before + level_gold:
            raise PlayError("save record after the victory: %s; expected MaxLevel >= 1 and Gold %d"
                            % (record, gold_before + level_gold))
        if 'player="%s"' % PLAYER not in self.read("record.xml"):
            raise PlayError("record.xml no longer names the player")
        self.unlock_panel("root/win/lock", "root")
        if "root/win" not in g.state["open"]:
            raise PlayError("the victory window is gone after the unlock panel")
        self.log("victory banked: %s" % record)

        # Back to the start screen and into level 2 from the list.
        self.exit_to_start_screen()
        self.start_level(1)
        # Level 1's music ended with it: level 2's plays alone.
        self.wait("one music channel in level 2", lambda s: s.get("music") == "1", 10)
        deadline = time.time() + 150 * self.slow
        while "root/defeat" not in g.state["open"]:
            if time.time() > deadline:
                raise PlayError("level 2 not lost in 150 s with nothing placed; state %s" % g.state)
            if "root/win" in g.state["open"]:
                raise PlayError("level 2 was won with nothing placed")
            if "root/recruit" in g.state["open"] and g.state["grid"] != "-":
                # The wave calls the recruit panel: a type is chosen, none placed.
                self.behind.setdefault("root/recruit", None)
                icon = parse_icons(g.state["grid"])[0]
                g.click(*rect_centre(icon[1]))
                self.wait("an icon in the bar", lambda s: s["bar"] != "-")
                self.close_panel("root/recruit/ok", "root/recruit")
            g.pump(0.3)
        self.check_drawn("root/defeat", self.rect("root/defeat"))
        self.log("level 2 lost by placing nothing")
        self.settings_panel(after_defeat=True)
        self.unlock_panel("root/defeat/lock", "root")
        if "root/defeat" not in g.state["open"]:
            raise PlayError("the defeat window is gone after the unlock panel")
        self.exit_to_start_screen()
        self.level_list_works()
        if self.save_record()["MaxLevel"] < 1:
            raise PlayError("MaxLevel fell after the defeat")
        self.log("back on the start screen; %d windows checked on screenshots" % len(self.checked))
        self.exit_game()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("run_dir")
    parser.add_argument("--frame-limit", type=float, default=1000.0)
    parser.add_argument("--slow", type=float, default=1.0, help="scales every wait (sanitizer builds)")
    args = parser.parse_args()
    play = PlayThrough(args.run_dir, args.slow)
    status = 0
    try:
        play.run()
    except PlayError as error:
        print("FAILED: %s" % error, flush=True)
        status = 1
    finally:
        play.game.stop()
    times = play.game.frame_times()
    print(frame_summary(times), flush=True)
    # Every frame after the first draws the 3D view: a frame file without draws
    # would mean the counts no longer reach it (the benchmark reads them).
    draws = play.game.frame_draws()
    print("3D view draw calls per frame: most %d, frames counted %d of %d"
          % (max(draws) if draws else 0, len(draws), len(times)), flush=True)
    if len(draws) != len(times) or not draws or max(draws) == 0:
        print("FAILED: the frame file does not count the 3D view's draw calls", flush=True)
        status = 1
    # A frame's busy time is the part of its span after its work began.
    busy = play.game.frame_columns(4)
    if len(busy) != len(times) or any(b < 0 or b > t + 0.01 for b, t in zip(busy, times)):
        print("FAILED: the frame file's busy times are missing or longer than their frames", flush=True)
        status = 1
    # The game's own work is a part of the main thread's time in the frame.
    own = play.game.frame_columns(5)
    threads = play.game.frame_thread_times()
    if len(own) != len(times) or any(o < 0 or o > c + 0.01 for o, c in zip(own, threads)):
        print("FAILED: the frame file's times of the game's own work are missing or longer than "
              "the main thread's", flush=True)
        status = 1
    # The aim is no frame over 1 s; the failing limit is set by the caller.
    long = [(i, t) for i, t in enumerate(times) if t > 1000.0]
    print("frames over 1000 ms: %d %s" % (len(long), long[:10]), flush=True)
    slow = [(i, t) for i, t in enumerate(times) if t > args.frame_limit]
    if slow:
        print("FAILED: %d frames over %.0f ms: %s" % (len(slow), args.frame_limit, slow[:10]), flush=True)
        status = 1
    if status == 0:
        shutil.rmtree(play.game.folder, ignore_errors=True)
    else:
        with open(os.path.join(play.game.folder, "game-output.txt"), "w") as f:
            f.write("\n".join(play.game.output) + "\n")
        print("game folder kept: %s" % play.game.folder)
    return status


if __name__ == "__main__":
    sys.exit(main())
