"""Lupe for a screen reader and for the keyboard alone, on a real X server with openbox and a
private D-Bus session with the accessibility bus (run under dbus-run-session, with the system's
Python and its AT-SPI bindings):

- the accessibility tree of both windows as a screen reader reads it: roles, names, states and
  actions, the zoom levels inside their group; each action invoked through AT-SPI does what its
  control does, the open context menu is in the tree and its items can be invoked; the changes
  come as state-change events (checked, expanded), a zoom level also as a change of the view's
  description, a change no focused control tells as a notification, and a message of the
  message display as an alert;
- a run from the keyboard alone (no pointer motion, no click) that changes the zoom, inverts,
  pins, folds, swaps to the compact window and back, opens the menu (on its first item) and
  closes;
- the same tree in English under an English locale, in German under the C locale, and the save
  dialog in the one language (no English in it under German, no German under English).

usage: test_accessible.py LUPE_BINARY FAILING_POINTER_BINARY
"""

import os
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lupe_e2e as e2e  # noqa: E402
from test_focus import bus_ready  # noqa: E402

try:
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError):
    Atspi = None

LUPE = FAILING = None
FULL_HEIGHT, FOLDED_HEIGHT = 269, 79
ICON = "Lupe aufnehmen oder dem Tastaturfokus folgen"
ZOOMS = ["100%", "200%", "250%", "300%", "400%", "800%", "1000%"]


def language(lang):
    """Sets the language the next program starts with; nothing else of the locale is set."""
    for var in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        os.environ.pop(var, None)
    os.environ["LANG"] = lang


def pump(seconds=0.0):
    """Lets the bindings deliver the events that arrived, for at least `seconds`."""
    deadline = time.monotonic() + seconds
    ctx = GLib.MainContext.default()
    while True:
        while ctx.iteration(False):
            pass
        if time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def wait(condition, timeout=5.0, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def states(obj):
    s = obj.get_state_set()
    return {nick for nick in ("checked", "checkable", "expanded", "collapsed", "expandable",
                              "focusable", "focused", "showing", "visible")
            if s.contains(getattr(Atspi.StateType, nick.upper()))}


def actions(obj):
    """The actions as {name: (index, description, key binding)}."""
    act = obj.get_action_iface()
    if act is None:
        return {}
    return {act.get_action_name(i): (i, act.get_action_description(i), act.get_key_binding(i))
            for i in range(act.get_n_actions())}


def do(obj, name):
    index = actions(obj)[name][0]
    obj.get_action_iface().do_action(index)


def walk(obj, depth=0):
    if obj is None or depth > 12:
        return
    yield obj
    for i in range(obj.get_child_count()):
        try:
            child = obj.get_child_at_index(i)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1)


def find(root, name, role=None):
    for obj in walk(root):
        try:
            if obj.get_name() == name and (role is None or obj.get_role_name() == role):
                return obj
        except GLib.Error:
            continue
    return None


def application(pid, timeout=10.0):
    def found():
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                pass
        return None
    return wait(found, timeout, "lupe on the accessibility bus")


def open_menu(root):
    """The context menu under `root` while it is open."""
    return next((o for o in walk(root) if o.get_role_name() == "popup menu"
                 and "showing" in states(o)), None)


def frames(app):
    """The program's windows that are shown, as the bus has them."""
    out = []
    for i in range(app.get_child_count()):
        w = app.get_child_at_index(i)
        if w is not None and "showing" in states(w):
            out.append(w)
    return out


class Events:
    """The state changes and alerts the bus sends, as (kind, source name, detail1)."""

    KINDS = ("object:state-changed:checked", "object:state-changed:expanded",
             "object:state-changed:showing", "object:state-changed:focused",
             "object:property-change:accessible-description", "window:activate",
             "window:create")

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self._on)
        for kind in self.KINDS:
            self.listener.register(kind)

    def _on(self, event):
        try:
            name, role = event.source.get_name(), event.source.get_role_name()
        except GLib.Error:
            name, role = None, None
        self.seen.append((event.type, name, role, event.detail1))

    def clear(self):
        pump()
        self.seen.clear()

    def wait_for(self, kind, name, detail1=None, role=None, timeout=5.0):
        def hit():
            return any(t == kind and n == name and (detail1 is None or d == detail1)
                       and (role is None or r == role) for t, n, r, d in self.seen)
        return wait(hit, timeout, f"{kind} from {name!r} ({detail1}); seen {self.seen[-8:]}")

    def spoken(self):
        """The texts of the notifications shown so far."""
        pump()
        return [n for t, n, r, d in self.seen
                if t == "object:state-changed:showing" and r == "notification" and d == 1]

    def close(self):
        for kind in self.KINDS:
            self.listener.deregister(kind)


class BusTestCase(unittest.TestCase):
    """One lupe (or `binary`) started in `lang` with the accessibility bus up."""

    lang = "C.UTF-8"
    binary = None

    @classmethod
    def setUpClass(cls):
        cls.display = os.environ["DISPLAY"]
        language(cls.lang)
        os.environ.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        e2e.move_pointer(cls.display, 5, 1000)
        cls.lupe = e2e.Lupe(cls.binary or LUPE, cls.display)
        cls.app = application(cls.lupe.proc.pid)
        cls.main = wait(lambda: find(cls.app, "Tessarwind Lupe by tessarwind.example", "frame"),
                        what="the main window")

    @classmethod
    def tearDownClass(cls):
        cls.lupe.stop()

    def control(self, name, role=None, root=None):
        obj = wait(lambda: find(root or self.main, name, role), what=f"{name!r} in the tree")
        return obj

    def compact_shown(self):
        return len(self.lupe.visible_windows()) == 1 and \
            e2e.window_info(self.display, self.lupe.visible_windows()[0])["width"] == 408

    def active(self):
        """The window shown has the keyboard focus (as a user waits for it before typing)."""
        out = e2e.run("xdotool", "getactivewindow", display=self.display, check=False).split()
        return out and int(out[0]) in self.lupe.visible_windows()

    def main_window(self):
        """The main window's X window (pinning makes a new one)."""
        for w in self.lupe.visible_windows():
            if e2e.window_info(self.display, w)["width"] == 430:
                return w
        return None

    def main_shown(self):
        return self.main_window() is not None

    def height(self):
        return e2e.window_info(self.display, self.main_window())["height"]

    def on_top(self):
        return "_NET_WM_STATE_ABOVE" in e2e.run("xprop", "-id", str(self.main_window()),
                                                "_NET_WM_STATE", display=self.display)


class Tree(BusTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.events = Events()

    @classmethod
    def tearDownClass(cls):
        cls.events.close()
        super().tearDownClass()

    def setUp(self):
        self.events.clear()

    def test_controls_of_the_main_window(self):
        # role, name, states it has, states it has not, actions
        table = [
            ("radio button", "200%", {"checked"}, set(), {"Toggle"}),
            ("radio button", "1000%", set(), {"checked"}, {"Toggle"}),
            ("check box", "Der Maus immer folgen", {"checked"}, set(), {"Toggle"}),
            ("check box", "Invertieren", set(), {"checked"}, {"Toggle"}),
            ("check box", "Graustufen", set(), {"checked"}, {"Toggle"}),
            ("push button", "Ansicht ein- und ausklappen", {"expandable", "expanded"},
             {"collapsed"}, {"Press"}),
            ("check box", "Im Vordergrund halten", {"checked"}, set(), {"Press"}),
            ("check box", ICON, set(), {"checked"}, {"Press"}),
            ("image", "Ansicht", set(), set(), {"Press", "ShowMenu"}),
        ]
        for role, name, has, has_not, acts in table:
            with self.subTest(name=name):
                obj = self.control(name, role)
                st = states(obj)
                self.assertIn("focusable", st)
                self.assertTrue(has <= st, f"{name}: {st}")
                self.assertFalse(has_not & st, f"{name}: {st}")
                self.assertTrue(acts <= set(actions(obj)), f"{name}: {actions(obj)}")
        # The fold button is named for what it does, not for its two angle brackets; the
        # actions that have keys say them.
        self.assertIsNone(find(self.main, ">>"))
        # The keys in the program's language, as Qt's own translation names them.
        self.assertEqual(actions(self.control("Im Vordergrund halten"))["Press"][2], "Strg+P")
        self.assertEqual(actions(self.control("Ansicht", "image"))["Press"][2], "Strg+K")
        self.assertIn("200%", self.control("Ansicht", "image").get_description())

    def test_pin_through_the_bus(self):
        pin = self.control("Im Vordergrund halten", "check box")
        self.assertTrue(self.on_top())
        do(pin, "Press")
        self.events.wait_for("object:state-changed:checked", "Im Vordergrund halten", 0)
        wait(lambda: not self.on_top(), what="the window no longer on top")
        self.assertNotIn("checked", states(pin))
        do(pin, "Press")
        self.events.wait_for("object:state-changed:checked", "Im Vordergrund halten", 1)
        wait(self.on_top, what="the window on top again")

    def test_fold_through_the_bus(self):
        fold = self.control("Ansicht ein- und ausklappen", "push button")
        do(fold, "Press")
        wait(lambda: self.height() == FOLDED_HEIGHT, what="the window folded")
        self.assertEqual(states(fold) & {"expanded", "collapsed"}, {"collapsed"})
        self.events.wait_for("object:state-changed:expanded", "Ansicht ein- und ausklappen", 0)
        do(fold, "Press")
        wait(lambda: self.height() == FULL_HEIGHT, what="the window unfolded")
        self.assertEqual(states(fold) & {"expanded", "collapsed"}, {"expanded"})
        self.events.wait_for("object:state-changed:expanded", "Ansicht ein- und ausklappen", 1)
        # The focus was not on the button: the change is spoken as a notification, once each.
        self.assertEqual(self.events.spoken(), ["Ansicht ein- und ausklappen: eingeklappt",
                                                "Ansicht ein- und ausklappen: ausgeklappt"])

    def test_zoom_levels_are_in_their_group(self):
        group = self.control("Zoom", "panel")
        levels = [group.get_child_at_index(i) for i in range(group.get_child_count())]
        self.assertEqual([(c.get_role_name(), c.get_name()) for c in levels],
                         [("radio button", z) for z in ZOOMS])
        self.assertEqual(levels[0].get_parent().get_name(), "Zoom")
        self.assertEqual(levels[0].get_index_in_parent(), 0)
        # Not also children of the window.
        own = [self.main.get_child_at_index(i) for i in range(self.main.get_child_count())]
        self.assertNotIn("radio button", [c.get_role_name() for c in own if c is not None])

    def test_changes_elsewhere_are_spoken_once(self):
        # Each change made where the focus is not (on a zoom level here) is spoken once, as a
        # notification, whichever way it was made: the bus, or an item of the menu.
        def from_menu(item):
            do(self.control("Ansicht", "image"), "ShowMenu")
            menu = wait(lambda: open_menu(self.main), what="the open menu")
            entry = find(menu, item)
            do(entry, next(iter(actions(entry))))
            if open_menu(self.main) is not None:
                e2e.run("xdotool", "key", "Escape", display=self.display)
            wait(lambda: open_menu(self.main) is None, what="the menu closed")

        table = [
            (lambda: do(self.control("Graustufen", "check box"), "Toggle"), "Graustufen: an"),
            (lambda: do(self.control("Graustufen", "check box"), "Toggle"), "Graustufen: aus"),
            (lambda: from_menu("Invertieren"), "Invertieren: an"),
            (lambda: from_menu("Invertieren"), "Invertieren: aus"),
            (lambda: from_menu("Kanten glätten"), "Kanten glätten: an"),
            (lambda: from_menu("Kanten glätten"), "Kanten glätten: aus"),
            (lambda: from_menu("Der Maus immer folgen"), "Der Maus immer folgen: aus"),
            (lambda: do(self.control("Der Maus immer folgen", "check box"), "Toggle"),
             "Der Maus immer folgen: an"),
        ]
        for change, text in table:
            with self.subTest(text=text):
                self.events.clear()
                change()
                wait(lambda: text in self.events.spoken(), what=f"{text!r} spoken")
                pump(0.3)
                self.assertEqual(self.events.spoken(), [text])

    def test_menu_through_the_bus(self):
        view = self.control("Ansicht", "image")
        do(view, "ShowMenu")
        menu = wait(lambda: open_menu(self.main), what="the open menu in the tree")
        names = {menu.get_child_at_index(i).get_name() for i in range(menu.get_child_count())}
        for item in ("Tastaturfokus und Textcursor folgen", "Ansicht kopieren", "Vergrößern",
                     "Invertieren", "Im Vordergrund halten", "Ansicht einklappen",
                     "Kompaktes Fenster", "Schließen"):
            self.assertIn(item, names)
        invert = find(menu, "Invertieren", "check menu item") or find(menu, "Invertieren")
        do(invert, next(iter(actions(invert))))
        # The item does what the check box does, and the check box tells it.
        self.events.wait_for("object:state-changed:checked", "Invertieren", 1, "check box")
        box = self.control("Invertieren", "check box")
        self.assertIn("checked", states(box))
        do(box, "Toggle")
        self.events.wait_for("object:state-changed:checked", "Invertieren", 0, "check box")

    def test_zoom_change_is_announced(self):
        radio = self.control("400%", "radio button")
        do(radio, "Toggle")
        self.events.wait_for("object:state-changed:checked", "400%", 1)
        self.events.wait_for("object:state-changed:checked", "200%", 0)
        self.events.wait_for("object:property-change:accessible-description", "Ansicht")
        self.assertIn("400%", self.control("Ansicht", "image").get_description())
        do(self.control("200%", "radio button"), "Toggle")
        self.events.wait_for("object:state-changed:checked", "200%", 1)

    def test_pick_up_stands_for_following_the_focus(self):
        icon = self.control(ICON, "check box")
        self.assertEqual(actions(icon)["Press"][2], "Strg+F")
        do(icon, "Press")
        self.events.wait_for("object:state-changed:checked", ICON, 1)
        self.assertIn("checked", states(icon))
        do(icon, "Press")
        self.events.wait_for("object:state-changed:checked", ICON, 0)
        self.assertNotIn("checked", states(icon))
        self.assertEqual(self.events.spoken(), ["Tastaturfokus und Textcursor folgen: an",
                                                "Tastaturfokus und Textcursor folgen: aus"])

    def test_swap_through_the_bus(self):
        do(self.control("Ansicht", "image"), "Press")
        wait(self.compact_shown, what="the compact window alone")
        wait(self.active, what="the compact window active")
        # The one window shown now is the compact one.
        compact = wait(lambda: len(frames(self.app)) == 1 and frames(self.app)[0],
                       what="the compact window in the tree")
        self.assertEqual(compact.get_role_name(), "frame")
        self.assertEqual(compact.get_name(),
                         "Kompaktes Fenster – Tessarwind Lupe by tessarwind.example")
        view = find(compact, "Ansicht", "image")
        self.assertEqual(actions(view)["Press"][1], "Zeigt wieder das Hauptfenster mit den Schaltern")
        self.assertEqual(actions(view)["Press"][2], "Strg+K")
        self.assertIn("ShowMenu", actions(view))
        do(view, "ShowMenu")
        wait(lambda: open_menu(compact), what="the menu under the compact window")
        e2e.run("xdotool", "key", "Escape", display=self.display)
        wait(lambda: open_menu(compact) is None, what="the menu closed")
        do(view, "Press")
        wait(self.main_shown, what="the main window back")
        self.assertFalse(self.compact_shown())


class Alert(BusTestCase):
    """The message display as an alert: a program whose pointer cannot be read while a flag
    file exists."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.flag = os.path.join(cls.tmp.name, "fail")
        os.environ["LUPE_TEST_FAIL_POINTER"] = cls.flag
        cls.binary = FAILING
        try:
            super().setUpClass()
        finally:
            os.environ.pop("LUPE_TEST_FAIL_POINTER", None)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.tmp.cleanup()

    def test_message_is_an_alert(self):
        events = Events()
        try:
            open(self.flag, "w").close()
            # The view rests while the pointer is still: a move wakes it, and the tick fails.
            e2e.move_pointer(self.display, 600, 900)
            text = "Die Position des Mauszeigers kann nicht gelesen werden."
            alert = wait(lambda: next((o for o in walk(self.app)
                                       if o.get_role_name() == "alert"), None),
                         what="an alert in the tree")
            self.assertEqual(alert.get_name(), text)
            self.assertTrue(any(n == text for _, n, r, _ in events.seen if r == "alert")
                            or events.wait_for("window:activate", text, role="alert"))
        finally:
            os.remove(self.flag)
            events.close()


class Keyboard(BusTestCase):
    """Everything from the keyboard: xdotool types into the active window and never moves the
    pointer or clicks."""

    def key(self, *keys):
        e2e.run("xdotool", "key", "--delay", "60", *keys, display=self.display)
        time.sleep(0.3)

    def checked(self, name, role):
        return "checked" in states(self.control(name, role))

    def pointer(self):
        return e2e.run("xdotool", "getmouselocation", display=self.display).split()[:2]

    def focused(self):
        focused = next((o for o in walk(self.main) if "focused" in states(o)), None)
        return focused.get_name() if focused else None

    def test_everything_from_the_keyboard(self):
        events = Events()
        self.addCleanup(events.close)
        start = self.pointer()
        e2e.run("xdotool", "windowactivate", "--sync", str(self.main_window()),
                display=self.display)
        time.sleep(0.3)
        # The window opens with the focus on the checked zoom level; the arrows move the level.
        wait(lambda: "focused" in states(self.control("200%", "radio button")),
             what="the focus on 200%")
        self.key("Right")
        wait(lambda: self.checked("250%", "radio button"), what="250% by the arrow key")
        # + and - choose the next level, and the focus goes with it.
        for key, level in (("plus", "300%"), ("plus", "400%"), ("minus", "300%")):
            self.key(key)
            wait(lambda: self.checked(level, "radio button"), what=f"{level} by {key}")
            wait(lambda: self.focused() == level, what=f"the focus on {level} after {key}")
        # Tab goes on to the check boxes, left to right (follow, invert, greys); Space toggles,
        # and the check box itself tells it: nothing more is spoken.
        self.key("Tab", "Tab")
        wait(lambda: "focused" in states(self.control("Invertieren", "check box")),
             what="the focus on Invertieren")
        events.clear()
        self.key("space")
        wait(lambda: self.checked("Invertieren", "check box"), what="inverted")
        events.wait_for("object:state-changed:checked", "Invertieren", 1)
        self.assertEqual(events.spoken(), [])
        # Further on: greys, fold button, view, pin, pick-up icon, round to the zoom level.
        order = []
        for _ in range(6):
            self.key("Tab")
            order.append(self.focused())
        self.assertEqual(order, ["Graustufen", "Ansicht ein- und ausklappen", "Ansicht",
                                 "Im Vordergrund halten", ICON, "300%"])
        # On the view, + and - change the level in the view's description.
        self.key("shift+Tab", "shift+Tab", "shift+Tab")
        wait(lambda: self.focused() == "Ansicht", what="the focus on the view")
        events.clear()
        self.key("plus")
        events.wait_for("object:property-change:accessible-description", "Ansicht")
        self.assertIn("400%", self.control("Ansicht", "image").get_description())
        self.assertEqual(events.spoken(), [])
        self.key("minus")
        wait(lambda: "300%" in self.control("Ansicht", "image").get_description(),
             what="300% in the view's description")
        self.key("Tab", "Tab", "Tab")
        wait(lambda: self.focused() == "300%", what="the focus round to 300%")
        # The pin by its key and by Space on it.
        self.key("ctrl+p")
        wait(lambda: not self.on_top(), what="unpinned by Ctrl+P")
        self.key("shift+Tab", "shift+Tab", "space")
        wait(self.on_top, what="pinned by Space on the pin")
        # Fold and unfold.
        self.key("ctrl+e")
        wait(lambda: self.height() == FOLDED_HEIGHT, what="folded by Ctrl+E")
        self.key("ctrl+e")
        wait(lambda: self.height() == FULL_HEIGHT, what="unfolded by Ctrl+E")
        # The menu by the Menu key and by Shift+F10 opens on its first item, which has the
        # focus at once; Escape closes it.
        for keys in (("Menu",), ("shift+F10",)):
            with self.subTest(keys=keys):
                events.clear()
                self.key(*keys)
                menu = wait(lambda: open_menu(self.main), what=f"the menu by {keys}")
                first = menu.get_child_at_index(0)
                self.assertEqual(first.get_name(), "Im Vordergrund halten")
                events.wait_for("object:state-changed:focused", "Im Vordergrund halten", 1)
                self.key("Escape")
                wait(lambda: "showing" not in states(menu), what="the menu closed")
        # To the compact window and back, and closing the compact window brings the main one.
        for keys, shown in (("ctrl+k", self.compact_shown), ("ctrl+k", self.main_shown),
                            ("ctrl+k", self.compact_shown), ("ctrl+w", self.main_shown)):
            self.key(keys)
            wait(shown, what=f"{shown.__name__} after {keys}")
            wait(self.active, what=f"the window active after {keys}")
        self.assertEqual(self.pointer(), start, "the pointer moved")
        self.key("ctrl+w")
        self.assertEqual(self.lupe.wait_exit(timeout=10), 0)


class English(BusTestCase):
    lang = "en_US.UTF-8"

    def test_the_tree_speaks_english(self):
        for role, name in (("check box", "Always follow the mouse"), ("check box", "Invert"),
                           ("check box", "Greys"), ("check box", "Keep on top"),
                           ("push button", "Fold and unfold the view"),
                           ("check box", "Pick up the magnifier or follow the keyboard focus"),
                           ("image", "View")):
            with self.subTest(name=name):
                self.control(name, role)
        self.assertIsNone(find(self.main, "Invertieren"))
        view = self.control("View", "image")
        self.assertIn("magnified view", view.get_description())
        do(view, "ShowMenu")
        menu = wait(lambda: open_menu(self.main), what="the open menu")
        names = {menu.get_child_at_index(i).get_name() for i in range(menu.get_child_count())}
        for item in ("Follow the keyboard focus and text cursor", "Copy the view",
                     "Save the view …", "Zoom in", "Zoom out", "Invert", "Greys",
                     "Keep on top", "Fold the view away", "Compact window", "Close"):
            self.assertIn(item, names)
        e2e.run("xdotool", "key", "Escape", display=self.display)


class SaveDialog(BusTestCase):
    """The save dialog, in the program's one language: Qt's own texts in it too."""

    title = "Ansicht speichern"
    # Words of the other language that Qt's dialog shows where its own translation is missing
    # (and the type of a PNG file in the folder it opens in).
    foreign = {"File", "Files", "Save", "Cancel", "Look", "Detail", "List", "Back", "Forward",
               "Parent", "Create", "Folder", "Directory", "Size", "Date", "Modified", "image",
               "bytes"}
    own = {"Speichern", "Abbrechen", "Bild"}

    @classmethod
    def setUpClass(cls):
        # The dialog opens in the program's working folder: one with a picture in it.
        cls.cwd = os.getcwd()
        cls.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.folder.name, "x.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        os.chdir(cls.folder.name)
        try:
            super().setUpClass()
        finally:
            os.chdir(cls.cwd)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.folder.cleanup()

    def test_the_dialog_speaks_one_language(self):
        e2e.run("xdotool", "windowactivate", "--sync", str(self.main_window()),
                display=self.display)
        e2e.run("xdotool", "key", "ctrl+s", display=self.display)
        dialog = wait(lambda: next((w for w in frames(self.app)
                                    if w.get_role_name() in ("dialog", "file chooser")), None),
                      what="the save dialog")
        try:
            wait(lambda: dialog.get_name() == self.title, what=f"the title {self.title!r}")
            words = set()
            for obj in walk(dialog):
                try:
                    for text in (obj.get_name(), obj.get_description()):
                        words |= set(re.findall(r"\w+", text or ""))
                except GLib.Error:
                    continue
            self.assertFalse(words & self.foreign, sorted(words))
            self.assertTrue(self.own <= words, sorted(words))
            # A place under /proc typed into the file name: the dialog lists it, and the
            # program keeps answering (it once read a blocking file there on the GUI thread).
            e2e.run("xdotool", "type", "--delay", "40", "/proc/self/task/", display=self.display)
            for _ in range(5):
                started = time.monotonic()
                self.assertEqual(dialog.get_name(), self.title)
                self.assertLess(time.monotonic() - started, 0.5)
                time.sleep(0.3)
        finally:
            for _ in range(3):
                if not any(w.get_role_name() == "dialog" for w in frames(self.app)):
                    break
                e2e.run("xdotool", "key", "Escape", display=self.display)
                pump(0.5)
            wait(lambda: not any(w.get_role_name() == "dialog" for w in frames(self.app)),
                 what="the dialog closed")


class EnglishSaveDialog(SaveDialog):
    lang = "en_US.UTF-8"
    title = "Save the view"
    foreign = {"Datei", "Dateien", "Dateiname", "Speichern", "Abbrechen", "Suchen", "Ordner",
               "Verzeichnis", "Ansicht", "Größe", "Typ", "Zurück", "Vorwärts", "Bild"}
    own = {"Save", "Cancel", "image"}


def main():
    global LUPE, FAILING
    if len(sys.argv) < 3:
        print(f"usage: {sys.argv[0]} LUPE_BINARY FAILING_POINTER_BINARY", file=sys.stderr)
        sys.exit(2)
    LUPE, FAILING = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if Atspi is None:
        print("no AT-SPI bindings (gir1.2-atspi-2.0): skipped")
        sys.exit(e2e.SKIP)
    if not e2e.display_answers(os.environ.get("DISPLAY")):
        print("no X display: skipped")
        sys.exit(e2e.SKIP)
    bus_ready()
    Atspi.init()
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])


if __name__ == "__main__":
    main()
