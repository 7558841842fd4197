"""The main window as the configuration shapes it, and pop-up windows."""

import queue
import signal
import subprocess
import sys
import threading
from pathlib import Path

from harness import (NO_LIMIT, TIMEOUT, RuntimeTestCase, click, eventually, holds_for, send_delete_window, wait_for,
                     window_facts, x_env)

NORMAL = '_NET_WM_WINDOW_TYPE_NORMAL'
DIALOG = '_NET_WM_WINDOW_TYPE_DIALOG'
UTILITY = '_NET_WM_WINDOW_TYPE_UTILITY'
ABOVE = '_NET_WM_STATE_ABOVE'
MAX_V = '_NET_WM_STATE_MAXIMIZED_VERT'
MAX_H = '_NET_WM_STATE_MAXIMIZED_HORZ'

# (case, configuration keys, expectations). size: the X window (outer size,
# no window manager here); type: the window type that must be set, or None
# for a normal window (neither dialog nor utility); min/max: WM_NORMAL_HINTS,
# a None dimension meaning no limit.
WINDOW_CASES = [
    ('empty configuration', {},
     dict(size=(800, 600), decorated=True, resizable=True, type=None, min=(300, 200), max=(None, None))),
    ('border none', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppBorderStyle': 0},
     dict(size=(640, 480), decorated=False, resizable=False, type=None)),
    ('border single', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppBorderStyle': 1},
     dict(size=(640, 480), decorated=True, resizable=False, type=None)),
    ('border sizeable', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppBorderStyle': 2},
     dict(size=(640, 480), decorated=True, resizable=True, type=None)),
    ('border dialog', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppBorderStyle': 3},
     dict(size=(640, 480), decorated=True, resizable=False, type=DIALOG)),
    ('border tool window', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppBorderStyle': 4},
     dict(size=(640, 480), decorated=True, resizable=False, type=UTILITY)),
    ('border sizeable tool window', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppBorderStyle': 5},
     dict(size=(640, 480), decorated=True, resizable=True, type=UTILITY)),
    ('border out of range falls back to sizeable', {'AppWindowWidth': 640, 'AppWindowHeight': 480,
                                                     'AppBorderStyle': 9},
     dict(size=(640, 480), decorated=True, resizable=True, type=None)),
    ('all four limits', {'AppWindowWidth': 700, 'AppWindowHeight': 500, 'AppWindowMinWidth': 500,
                         'AppWindowMaxWidth': 1000, 'AppWindowMinHeight': 400, 'AppWindowMaxHeight': 700},
     dict(size=(700, 500), resizable=True, min=(500, 400), max=(1000, 700))),
    ('maximum width below the stored minimum', {'AppWindowWidth': 640, 'AppWindowHeight': 480,
                                                'AppWindowMaxWidth': 200},
     dict(size=(200, 480), min=(200, 200), max=(200, None))),
    ('maximum height alone', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppWindowMaxHeight': 300},
     dict(size=(640, 300), min=(300, 200), max=(None, 300))),
    ('non-positive minimums keep the stored ones', {'AppWindowWidth': 640, 'AppWindowHeight': 480,
                                                    'AppWindowMinWidth': 0, 'AppWindowMinHeight': -5},
     dict(size=(640, 480), min=(300, 200))),
    ('stays on top', {'AppWindowWidth': 640, 'AppWindowHeight': 480, 'AppWindowOrder': 1},
     dict(size=(640, 480), above=True, type=None)),
    ('borderless maximised ignores order and border', {'AppWindowStyle': 1, 'AppWindowOrder': 1,
                                                       'AppBorderStyle': 3},
     dict(decorated=False, maximised=True, above=False, type=None)),
]


class MainWindowConfigurationTests(RuntimeTestCase):

    def check_window(self, facts, run, expected):
        self.assertEqual(facts.name, run.title)
        self.assertIn('vantorel', facts.wm_class)
        if 'size' in expected:
            self.assertEqual((facts.width, facts.height), expected['size'], 'outer size')
        if 'decorated' in expected:
            self.assertEqual(facts.decorated, expected['decorated'], 'decorations')
        if 'resizable' in expected:
            self.assertEqual(facts.resizable, expected['resizable'], 'resizable')
            if not expected['resizable']:
                self.assertEqual(facts.min_size, (facts.width, facts.height), 'fixed size = window size')
        if 'type' in expected:
            if expected['type'] is None:
                self.assertNotIn(DIALOG, facts.types)
                self.assertNotIn(UTILITY, facts.types)
            else:
                self.assertIn(expected['type'], facts.types)
        if 'min' in expected:
            self.assertEqual(facts.min_size, expected['min'], 'minimum size')
        if 'max' in expected:
            for i, limit in enumerate(expected['max']):
                got = facts.max_size[i] if facts.max_size is not None else None
                if limit is None:
                    self.assertTrue(got is None or got >= NO_LIMIT, 'no maximum expected, got %s' % (got,))
                else:
                    self.assertEqual(got, limit, 'maximum size')
        if 'above' in expected:
            self.assertEqual(ABOVE in facts.states, expected['above'], 'stays on top')
        if expected.get('maximised'):
            self.assertIn(MAX_V, facts.states)
            self.assertIn(MAX_H, facts.states)

    def test_configuration_shapes_the_main_window(self):
        for case, keys, expected in WINDOW_CASES:
            with self.subTest(case=case):
                run = self.launch('shell', keys, label=case)
                run.result('ready')
                wid = run.main_window()

                def check():
                    facts = window_facts(wid)
                    try:
                        self.check_window(facts, run, expected)
                    except AssertionError as e:
                        raise AssertionError('%s\n%s' % (e, facts.describe()))
                eventually(check, timeout=5)
                if 'size' in expected:
                    # The page's view fills the whole window.
                    eventually(lambda: self.assertEqual(
                        run.eval('[window.innerWidth, window.innerHeight]'), list(expected['size'])), timeout=5)
                run.close()


# (case, script in the main page, channel the pop-up serves, expectations)
POPUP_CASES = [
    ('window features', "window.open('popup.html?ch=feat', 'feat', 'width=300,height=200,resizable=no,left=40,top=50')",
     'feat', dict(size=(300, 200), position=(40, 50), resizable=False)),
    ('no features', "window.open('popup.html?ch=plain', 'plain')",
     'plain', dict(size=(411, 302), position=(0, 0), resizable=True)),
    ('link with a new target', "document.getElementById('blank').click()", 'blank', dict()),
]


class PopUpTests(RuntimeTestCase):

    def open_popup(self, run, main, script, channel):
        run.eval(script + "; 'opened'")
        report = run.result(channel)
        self.assertTrue(report['href'].startswith('vtp://app/popup.html'), report['href'])
        self.assertEqual(report['hasExternal'], 'function', 'a vtp: pop-up page has window.external')
        popups = wait_for(lambda: [w for w in run.windows() if w != main], 'the pop-up window')
        self.assertEqual(len(popups), 1, 'one new window')
        return popups[0]

    def test_popups_get_the_requested_window(self):
        for case, script, channel, expected in POPUP_CASES:
            with self.subTest(case=case):
                run = self.launch('shell', label=case)
                run.result('ready')
                main = run.main_window()
                popup = self.open_popup(run, main, script, channel)

                def check():
                    facts = window_facts(popup)
                    try:
                        self.assertEqual(facts.name, run.title, 'pop-ups carry the application title')
                        self.assertIn('vantorel', facts.wm_class)
                        if 'size' in expected:
                            self.assertEqual((facts.width, facts.height), expected['size'], 'outer size')
                        if 'position' in expected:
                            self.assertEqual((facts.x, facts.y), expected['position'], 'position')
                        if 'resizable' in expected:
                            self.assertEqual(facts.resizable, expected['resizable'], 'resizable')
                    except AssertionError as e:
                        raise AssertionError('%s\n%s' % (e, facts.describe()))
                eventually(check, timeout=5)
                run.close()

    def test_closing_a_popup_only_hides_it(self):
        closers = [
            ('by its page', lambda run, popup: run.eval('setTimeout(function () { window.close(); }, 0); 1',
                                                        channel='feat')),
            ('by the user', lambda run, popup: send_delete_window(popup)),
        ]
        for case, close in closers:
            with self.subTest(case=case):
                run = self.launch('shell', label='popup closed ' + case)
                run.result('ready')
                main = run.main_window()
                # Any close query would be logged and refused.
                run.eval("setAnswer('false')")
                popup = self.open_popup(run, main, POPUP_CASES[0][1], 'feat')
                close(run, popup)
                wait_for(lambda: run.windows() == [main], 'the pop-up to go')
                self.assertTrue(holds_for(lambda: run.running() and run.windows() == [main]),
                                'the application should stay with its main window')
                self.assertIsNone(run.peek('canclose'), 'closing a pop-up must not ask the main page')
                self.assertEqual(run.eval('document.title'), 'shell')
                run.close()


class TrayIconTests(RuntimeTestCase):
    """The notification-area icon, docked in a small tray of the test's own."""

    def start_tray(self):
        tray = subprocess.Popen([sys.executable, str(Path(__file__).resolve().parent / 'traymanager.py')],
                                env=x_env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (tray.kill(), tray.wait(), tray.stdout.close()))
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line.split()) for line in tray.stdout], daemon=True).start()
        kind, tray_id = lines.get(timeout=TIMEOUT)
        self.assertEqual(kind, 'tray')
        return int(tray_id), lines

    def test_clicks_hide_and_show_the_main_window(self):
        tray_id, lines = self.start_tray()
        run = self.launch('shell', {'UseTrayIcon': 1})
        run.result('ready')
        main = run.main_window()
        before = window_facts(main)
        kind, _ = lines.get(timeout=TIMEOUT)
        self.assertEqual(kind, 'docked')

        click(tray_id, 12, 12)
        wait_for(lambda: run.windows() == [], 'the main window to hide')
        self.assertTrue(run.running())
        click(tray_id, 12, 12)
        wait_for(lambda: run.windows() == [main], 'the main window to show again')
        after = window_facts(main)
        self.assertEqual((after.x, after.y, after.width, after.height),
                         (before.x, before.y, before.width, before.height), 'shown where it was')
        run.signal(signal.SIGTERM)
        self.assertExitsCleanly(run, 'SIGTERM with a tray icon')

    def test_no_icon_unless_configured(self):
        tray_id, lines = self.start_tray()
        run = self.launch('shell')
        run.result('ready')
        self.assertTrue(holds_for(lines.empty, 1.5), 'no icon should dock')
