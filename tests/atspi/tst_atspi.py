#!/usr/bin/python3
"""What a screen reader reads of the program, through the bus Orca reads.

Starts a display (Xvfb), a session bus and the accessibility bus, runs the
probe program (tests/helpers/a11y_probe.cpp) with Qt's AT-SPI bridge on, and
reads its tree and its events with pyatspi, as Orca does. Usage:
    tst_atspi.py PROBE        (re-runs itself under dbus-run-session)
Exit status 0 when every check holds; each failed check is printed.
"""
import os
import subprocess
import sys
import time

PROBE_NAME = "a11y_probe"


def under_own_bus():
    """The whole test runs on a session bus of its own."""
    if os.environ.get("WPELVARO_ATSPI_BUS") == "1":
        return
    env = dict(os.environ, WPELVARO_ATSPI_BUS="1")
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, env)


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return xvfb


def start_accessibility_bus():
    for launcher in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.path.exists(launcher):
            return subprocess.Popen([launcher, "--launch-immediately"], stderr=subprocess.DEVNULL)
    raise SystemExit("at-spi-bus-launcher not found (package at-spi2-core)")


class Probe:
    def __init__(self, path):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   QT_ACCESSIBILITY="1", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("QT_QPA_PLATFORMTHEME", None)
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise SystemExit("the probe did not start")

    def ask(self, command):
        """The probe's lines before its answer."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        said = []
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("the probe ended during " + command)
            if line.strip() == "ok " + command:
                return said
            said.append(line.strip())

    def stop(self):
        try:
            self.ask("quit")
            self.process.wait(30)
        except Exception:
            self.process.kill()


failures = []


def check(condition, what):
    if condition:
        print("PASS: " + what)
    else:
        print("FAIL: " + what)
        failures.append(what)


def main():
    under_own_bus()
    probe_path = os.path.abspath(sys.argv[1])
    xvfb = start_display()
    bus = start_accessibility_bus()
    probe = None
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import GLib
        import pyatspi

        probe = Probe(probe_path)

        def pump(until, rounds=400):
            """Lets the bus deliver for a while; stops early once until() holds."""
            context = GLib.MainContext.default()
            for _ in range(rounds):
                while context.pending():
                    context.iteration(False)
                if until():
                    return True
                time.sleep(0.025)
            return until()

        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == PROBE_NAME:
                    return app
            return None

        found = []
        pump(lambda: found.append(application()) or found[-1] is not None and found[-1].childCount >= 3)
        app = found[-1]
        if app is None:
            raise SystemExit("the probe is not on the accessibility bus")

        def walk(node, depth=0, limit=4000):
            """Every object reached from node by its children, as a reader walks it."""
            out = []
            stack = [node]
            while stack and len(out) < limit:
                n = stack.pop()
                if n is None:
                    continue
                out.append(n)
                try:
                    role = n.getRoleName()
                    count = n.childCount
                except Exception:
                    continue
                # A table's cells are many and reached through the table.
                if role == "table" or role == "tree table":
                    continue
                for i in range(count - 1, -1, -1):
                    stack.append(n.getChildAtIndex(i))
            return out

        everything = walk(app)

        def by_role(role):
            return [o for o in everything if o.getRoleName() == role]

        def states(o):
            return o.getState()

        tables = by_role("table")
        check(len(tables) >= 3, "the grids read as tables (%d found)" % len(tables))
        check(all(t.name for t in tables), "every grid has a name: %s" % [t.name for t in tables])

        # The two grids of the probe window, told apart by their rows: the
        # grouped one starts with a group line.
        probe_tables = []
        for t in tables:
            try:
                ti = t.queryTable()
            except NotImplementedError:
                continue
            if ti.nColumns == 3:
                probe_tables.append((t, ti))
        flat = grouped = None
        for t, ti in probe_tables:
            first = ti.getAccessibleAt(0, 0)
            if first is not None and first.name == "Barilla":
                flat = (t, ti)
            elif first is not None and first.name.startswith("Partener"):
                grouped = (t, ti)
        check(flat is not None and grouped is not None, "the flat and the grouped grid are found by their first line")
        if flat and grouped:
            t, ti = grouped
            headers = [ti.getColumnHeader(c) for c in range(ti.nColumns)]
            check([h.name if h else None for h in headers] == ["Articol", "Partener", "Cantitate"],
                  "grouped, every column has its header: %s" % [h.name if h else None for h in headers])
            cells = [ti.getAccessibleAt(0, c) for c in range(ti.nColumns)]
            distinct = len({(c.name, ti.getColumnAtIndex(c.getIndexInParent())) for c in cells if c is not None})
            check(distinct == 3, "a group line has one cell per column (%d distinct)" % distinct)
            check(cells[0] is not None and cells[0].name.startswith("Partener : P1"),
                  "the group line's first cell holds its caption: %r" % (cells[0].name if cells[0] else None))
            check(all(c is not None and c.name == "" for c in cells[1:]),
                  "the group line's other cells are empty: %s" % [c.name if c else None for c in cells[1:]])

            t, ti = flat
            text_cell = ti.getAccessibleAt(0, 0)
            number_cell = ti.getAccessibleAt(0, 2)
            try:
                text_cell.queryValue()
                text_has_value = True
            except NotImplementedError:
                text_has_value = False
            check(not text_has_value, "a text cell has no Value interface")
            try:
                value = number_cell.queryValue().currentValue
            except NotImplementedError:
                value = None
            check(value == 10.5, "a number cell's Value is its number: %r" % value)

        # The footer's sums: the value painted reaches the reader.
        totals = [o for o in everything if o.name.startswith("Total Cantitate")]
        def shown_text(o):
            try:
                tx = o.queryText()
                return tx.getText(0, tx.characterCount)
            except NotImplementedError:
                return ""
        check(totals and all("31" in (o.name + " " + shown_text(o)) for o in totals),
              "the footer's sum is read with its value: %s" % [(o.name, shown_text(o)) for o in totals])

        # The filter row's boxes are in the tree.
        filters = [o for o in everything if o.name.startswith("Filtru ")]
        check(len([o for o in filters if o.name == "Filtru Articol"]) >= 2,
              "the filter row's boxes are reached from the window: %s" % sorted({o.name for o in filters}))

        # The navigator's buttons: named in words, focusable by keyboard.
        first_buttons = [o for o in everything if o.getRoleName() == "push button" and o.name == "First record"]
        check(len(first_buttons) >= 2, "the navigator's buttons are named in words")
        check(first_buttons and all(states(o).contains(pyatspi.STATE_FOCUSABLE) for o in first_buttons),
              "the navigator's buttons take the keyboard")
        glyphs = [o.name for o in everything if o.getRoleName() == "push button" and o.name in ("|\u25C0", "\u25B6\u25B6")]
        check(not glyphs, "no button is named by a glyph: %s" % glyphs)

        # The login form and the report's dates have names.
        for name in ("Company", "UserName", "Password"):
            check(len([o for o in everything if o.name == name and o.getRoleName() in ("text", "password text")]) == 1,
                  "the login box %s is named" % name)
        for name in ("Data inceput", "Data sfarsit"):
            edits = [o for o in everything if o.name == name and o.getRoleName() in ("spin button", "text", "date editor")]
            check(len(edits) == 1, "the report's date box %s is named" % name)

        # Events: the password box tells that a character came, never which;
        # Shift+Down selects a row aloud.
        heard = []

        def listener(event):
            try:
                heard.append((event.type, event.any_data, event.detail1, event.source.name if event.source else None,
                              event.source.getRoleName() if event.source else None))
            except Exception:
                heard.append((event.type, None, event.detail1, None, None))

        pyatspi.Registry.registerEventListener(listener, "object:text-changed", "object:state-changed:selected",
                                               "object:selection-changed")
        pump(lambda: False, rounds=8)
        heard.clear()
        probe.ask("type-password demo123")
        pump(lambda: sum(1 for h in heard if h[0].startswith("object:text-changed:insert")) >= 7)
        inserted = [h for h in heard if h[0].startswith("object:text-changed:insert")]
        check(len(inserted) >= 7, "each typed character is announced (%d events)" % len(inserted))
        leaked = [h[1] for h in inserted if isinstance(h[1], str) and any(ch in h[1] for ch in "demo123")]
        check(not leaked, "the password's characters stay off the bus: %s" % leaked)
        check(all(h[4] == "password text" for h in inserted), "the password box reads as one: %s" % {h[4] for h in inserted})

        probe.ask("focus-grid")
        pump(lambda: False, rounds=8)
        heard.clear()
        probe.ask("shift-down")
        pump(lambda: any(h[0] == "object:state-changed:selected" and h[2] == 1 for h in heard))
        selected = [h for h in heard if h[0] == "object:state-changed:selected" and h[2] == 1]
        check(any(h[3] == "Dorna" for h in selected),
              "Shift+Down tells that the next row's cells are selected: %s" % [h[3] for h in selected])

        # The report's data-quality links: links to a reader, one Tab each.
        probe.ask("show-flags")
        def flag_links():
            return [o for o in walk(app) if o.name == "3 articole fara date de ambalaj"]
        found_links = []
        pump(lambda: found_links.append(flag_links()) or bool(found_links[-1]))
        roles = [o.getRoleName() for o in found_links[-1]]
        check(roles == ["link"], "a data-quality link reads as a link: %s" % roles)
        if roles == ["link"]:
            try:
                actions = found_links[-1][0].queryAction()
                names = [actions.getName(i) for i in range(actions.nActions)]
            except NotImplementedError:
                names = []
            check("Press" in names or "press" in names, "a reader can follow the link: %s" % names)
        said = probe.ask("tab")
        check(said == ["focus LabelAltaUnitate"], "one Tab goes from one link to the next: %s" % said)

        pyatspi.Registry.deregisterEventListener(listener, "object:text-changed", "object:state-changed:selected",
                                                 "object:selection-changed")
    finally:
        if probe is not None:
            probe.stop()
        for process in (bus, xvfb):
            process.terminate()
            process.wait(30)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
