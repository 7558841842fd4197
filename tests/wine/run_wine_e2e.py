#!/usr/bin/python3
"""End-to-end tests of the Windows runtime under Wine.

Fixture applications are packed with the Linux packer around the Windows
runtime and started with scripts/wine-run.sh in one throwaway Wine prefix,
on an X server of the suite's own. The runtime's windows are read two ways:
from the X server (xdotool, xwininfo, xprop) and, for what X cannot tell
(Win32 styles, outer rectangles, size limits, a message box's button), with
vt_wine_probe.exe inside the same Wine session. A running package is ended
in order through the main window's registered "close now" message, since
under Wine no page can answer the close query.

Wine has no HTML engine here (no Gecko): nothing that needs a rendered page
is tested; those tests are listed as skipped with the reason.

usage: run_wine_e2e.py --runtime vantorel.exe --probe vt_wine_probe.exe
                       --packer vantorel-pack --wine-run scripts/wine-run.sh
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / 'e2e'))
import harness  # noqa: E402

TIMEOUT = float(os.environ.get('VT_WINE_TIMEOUT', '40'))
# How long a test watches for something that must not happen.
QUIET = float(os.environ.get('VT_WINE_QUIET', '2'))
KEEP = os.environ.get('VT_WINE_KEEP') == '1'

MAIN_CLASS = 'VantorelMainWindow'
PROMPT_CLASS = 'VantorelRestrictedForm'
DIALOG_CLASS = '#32770'
CLOSE_NOW = 'Vantorel.CloseNow'
EMULATION_KEYS = (
    r'HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION',
    r'HKCU\Software\Microsoft\Internet Explorer\Main\FeatureControl\FEATURE_GPU_RENDERING',
)
NO_ENGINE = 'Wine has no HTML engine here (no Gecko): pages do not render'

# Win32 style bits.
WS_POPUP = 0x80000000
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000
WS_EX_DLGMODALFRAME = 0x00000001
WS_EX_TOPMOST = 0x00000008
WS_EX_TOOLWINDOW = 0x00000080
WS_EX_APPWINDOW = 0x00040000


class Env:
    runtime = None
    packer = None
    probe = None
    wine_run = None
    display = None
    prefix = None
    work = None
    screen = (1280, 1024)


# Waiting, processes and the X server work as in the Linux suite, with this
# suite's limits.
harness.TIMEOUT = TIMEOUT
harness.QUIET = QUIET
WineE2EError = harness.E2EError
wait_for = harness.wait_for
holds_for = harness.holds_for
end_process = harness.end_process
Xvfb = harness.Xvfb


def wine_env():
    env = dict(os.environ)
    env['DISPLAY'] = Env.display
    env['VT_WINEPREFIX'] = Env.prefix
    env['WINEPREFIX'] = Env.prefix
    env['WINEDEBUG'] = '-all'
    return env


def wine(*args, check=True):
    """Runs a program in the suite's Wine session and returns its output.
    The output goes through a file, not a pipe: Wine's helper processes
    (the desktop, services) started on the way inherit the handles and would
    keep a pipe open long after the program ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([Env.wine_run] + [str(a) for a in args], env=wine_env(), stdout=out, stderr=err,
                              timeout=TIMEOUT * 3).returncode
        out.seek(0)
        err.seek(0)
        if check and code != 0:
            raise WineE2EError('wine %s failed (%d): %s' % (' '.join(map(str, args)), code,
                                                           err.read().decode(errors='replace').strip()))
        return out.read().decode('utf-8', errors='replace')


def x_tool(*args, check=True):
    env = dict(os.environ)
    env['DISPLAY'] = Env.display
    result = subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True, timeout=TIMEOUT)
    if check and result.returncode != 0:
        raise WineE2EError('%s failed: %s' % (' '.join(map(str, args)), result.stderr.strip()))
    return result.stdout


# ------------------------------------------------------------ Wine facts

def windows():
    """The visible top-level windows of the Wine session, as the probe reads
    them."""
    return [json.loads(line) for line in wine(Env.probe, 'list').splitlines() if line.startswith('{')]


def find_window(cls, title=None):
    for window in windows():
        if window['class'] == cls and (title is None or window['title'] == title):
            return window
    return None


def outer_size(window):
    left, top, right, bottom = window['rect']
    return right - left, bottom - top


def resize(window, width, height):
    out = wine(Env.probe, 'resize', window['hwnd'], width, height)
    return json.loads(out.splitlines()[-1])


def reg_value(key, name):
    """The data of a registry value as `reg query` prints it, or None."""
    for line in wine('reg', 'query', key, '/v', name, check=False).splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0].lower() == name.lower():
            return ' '.join(parts[1:])
    return None


def temp_files():
    """Every file in the Wine user's temporary folders."""
    users = Path(Env.prefix, 'drive_c', 'users')
    found = set()
    for temp in list(users.glob('*/Temp')) + list(users.glob('*/AppData/Local/Temp')):
        if temp.is_dir():
            found.update(str(p) for p in temp.rglob('*') if p.is_file())
    return found


def urlmon_binding(log, url):
    """What Wine's urlmon trace (+urlmon) in the file log tells of the first
    binding of url: its result ('start ret', hex), the flags and size our
    protocol handler reported to its sink, and the size and first 32 bytes of
    the data urlmon read from the handler to sniff the MIME type. None while
    the binding has not ended."""
    text = Path(log).read_text(encoding='utf-8', errors='replace')
    begin = text.find('CreateURLMonikerEx (0000000000000000, L"%s",' % url)
    if begin < 0:
        return None
    ended = re.compile(r':trace:urlmon:start_binding start ret (\w+)').search(text, begin)
    if ended is None:
        return None
    binding = text[begin:ended.end()]
    reported = re.search(r':trace:urlmon:BPInternetProtocolSink_ReportData \(\w+\)->\((\w+) (\d+) (\d+)\)', binding)
    sniffed = re.search(r':trace:urlmon:FindMimeFromData \(\w+,L"%s",\w+,(\d+),' % re.escape(url), binding)
    head = re.search(r':trace:urlmon:find_mime_from_buffer found L"[^"]*" for "(.*)"$', binding[sniffed.end():],
                     re.M) if sniffed else None
    return {
        'result': ended.group(1),
        'reported': (reported.group(1), int(reported.group(2)), int(reported.group(3))) if reported else None,
        'read': (int(sniffed.group(1)), head.group(1) if head else None) if sniffed else None,
    }


def x_window(title):
    """The X window id of a mapped window with exactly this title, or None."""
    out = x_tool('xdotool', 'search', '--onlyvisible', '--name', '^%s$' % re.escape(title), check=False)
    ids = [int(w) for w in out.split()]
    return ids[0] if ids else None


def x_geometry(wid):
    out = x_tool('xwininfo', '-id', str(wid))
    values = {}
    for key, name in (('width', 'Width'), ('height', 'Height'), ('x', 'Absolute upper-left X'),
                      ('y', 'Absolute upper-left Y')):
        match = re.search(r'^\s*%s:\s*(-?\d+)' % re.escape(name), out, re.M)
        values[key] = int(match.group(1)) if match else None
    return values


def x_props(wid):
    return x_tool('xprop', '-id', str(wid), check=False)


def x_focus_and_type(wid, text=None, keys=()):
    x_tool('xdotool', 'windowfocus', '--sync', str(wid), check=False)
    if text is not None:
        x_tool('xdotool', 'type', '--delay', '40', text)
    for key in keys:
        x_tool('xdotool', 'key', key)


# ---------------------------------------------------------------- packages

class Package:
    """A fixture application packed around the Windows runtime, in a folder of
    its own."""

    def __init__(self, name, config, pages=None):
        self.name = name
        self.folder = Path(Env.work, name)
        self.folder.mkdir(parents=True, exist_ok=True)
        stage = self.folder / 'stage'
        stage.mkdir(exist_ok=True)
        for page, text in (pages or {'index.html': '<html><body>%s</body></html>' % name}).items():
            (stage / page).write_text(text, encoding='utf-8')
        config_file = self.folder / 'vt-config'
        lines = ['[Vantorel]'] + ['%s=%s' % (k, v) for k, v in config.items()]
        config_file.write_text('\r\n'.join(lines) + '\r\n', encoding='utf-8')
        self.exe = self.folder / (name + '.exe')
        result = subprocess.run([Env.packer, str(stage), '-o', str(self.exe), '--config', str(config_file), '--root',
                                 'app', '--runtime', Env.runtime, '--quiet'], capture_output=True, text=True,
                                timeout=120)
        if result.returncode != 0:
            raise WineE2EError('packing %s failed: %s' % (name, result.stderr.strip()))
        self.proc = None

    def start(self):
        self.temp_before = temp_files()
        self.proc = subprocess.Popen([Env.wine_run, self.exe.name], cwd=self.folder, env=wine_env(),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def start_traced(self, channels):
        """Starts the package with Wine's debug channels on, its stderr in
        the file it returns."""
        self.temp_before = temp_files()
        log = self.folder / 'wine-debug.log'
        env = wine_env()
        env['VT_WINEDEBUG'] = channels
        with open(log, 'wb') as err:
            self.proc = subprocess.Popen([Env.wine_run, self.exe.name], cwd=self.folder, env=env,
                                         stdout=subprocess.DEVNULL, stderr=err)
        return log

    def wait_exit(self, timeout=None):
        try:
            return self.proc.wait(TIMEOUT if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            raise WineE2EError('%s did not end' % self.name)

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def new_temp_files(self):
        return temp_files() - self.temp_before

    def stop(self):
        if self.proc is not None:
            end_process(self.proc)


def close_now(window):
    wine(Env.probe, 'post', window['hwnd'], CLOSE_NOW)


# ------------------------------------------------------------------- tests

class WineTestCase(unittest.TestCase):
    def setUp(self):
        self.packages = []

    def tearDown(self):
        for package in self.packages:
            if package.running():
                window = find_window(MAIN_CLASS, package.title) if hasattr(package, 'title') else None
                if window is not None:
                    close_now(window)
                    try:
                        package.wait_exit(10)
                    except WineE2EError:
                        pass
            package.stop()

    def package(self, name, config, **kwargs):
        package = Package(name, config, **kwargs)
        package.title = config.get('AppTitle', '')
        self.packages.append(package)
        return package

    def main_window(self, package):
        return wait_for(lambda: package.running() and find_window(MAIN_CLASS, package.title) or
                        (not package.running() and self.fail('%s ended early (%s)' % (package.name,
                                                                                      package.proc.returncode))),
                        'the main window of ' + package.name)

    def end_in_order(self, package, window):
        close_now(window)
        self.assertEqual(package.wait_exit(), 0)


class StartAndEnd(WineTestCase):
    def test_bare_runtime_reports_not_a_valid_application(self):
        folder = Path(Env.work, 'bare')
        folder.mkdir(parents=True, exist_ok=True)
        exe = folder / 'bare.exe'
        shutil.copy(Env.runtime, exe)
        before = temp_files()
        proc = subprocess.Popen([Env.wine_run, exe.name], cwd=folder, env=wine_env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            box = wait_for(lambda: find_window(DIALOG_CLASS, 'Error'), 'the "Error" box')
            self.assertIsNone(find_window(MAIN_CLASS))
            wid = wait_for(lambda: x_window('Error'), 'the box on the X server')
            self.assertTrue(holds_for(lambda: proc.poll() is None, 1), 'ended before the box was dismissed')
            x_focus_and_type(wid, keys=['Return'])
            self.assertEqual(proc.wait(TIMEOUT), 0)
            self.assertEqual(temp_files() - before, set())
            self.assertEqual(box['ok_button'], 'OK')
        finally:
            end_process(proc)

    def test_run_writes_emulation_values_and_cleans_up(self):
        package = self.package('lifecycle', {'AppTitle': 'Lifecycle Test'})
        self.assertIsNone(reg_value(EMULATION_KEYS[0], package.exe.name))
        package.start()
        window = self.main_window(package)
        self.assertEqual(reg_value(EMULATION_KEYS[0], package.exe.name), 'REG_DWORD 0x2af9')
        self.assertEqual(reg_value(EMULATION_KEYS[1], package.exe.name), 'REG_DWORD 0x1')
        # The archive copy lives in the temporary folder while the package runs.
        self.assertTrue(package.new_temp_files(), 'no temporary archive copy while running')
        self.end_in_order(package, window)
        self.assertEqual(package.new_temp_files(), set())
        for key in EMULATION_KEYS:
            self.assertIsNone(reg_value(key, package.exe.name))

    def test_close_without_html_document_keeps_window_open(self):
        # The close query finds no HTML document (no engine), so the page never
        # answers: the window stays, and asks again on the next request.
        package = self.package('closequery', {'AppTitle': 'Close Query Test', 'AppEscapeClose': 1}).start()
        window = self.main_window(package)
        wid = wait_for(lambda: x_window('Close Query Test'), 'the X window')
        x_focus_and_type(wid, keys=['alt+F4'])
        x_focus_and_type(wid, keys=['Escape'])
        self.assertTrue(holds_for(lambda: package.running() and find_window(MAIN_CLASS, package.title)),
                        'the window closed without the page agreeing')
        self.end_in_order(package, window)

    def test_unknown_theme_reports_once(self):
        package = self.package('theme', {'AppTitle': 'Theme Test', 'AppTheme': 'Carbon X'}).start()
        box = wait_for(lambda: find_window(DIALOG_CLASS, 'Error'), 'the "Error" box')
        self.assertEqual(box['ok_button'], '&Close')
        self.assertIsNone(find_window(MAIN_CLASS, package.title), 'the main window came before the box')
        x_focus_and_type(wait_for(lambda: x_window('Error'), 'the box on the X server'), keys=['Return'])
        window = self.main_window(package)
        self.assertTrue(holds_for(lambda: find_window(DIALOG_CLASS, 'Error') is None), 'a second box appeared')
        self.end_in_order(package, window)

    def test_known_theme_shows_no_box(self):
        package = self.package('carbon', {'AppTitle': 'Carbon Test', 'AppTheme': 'carbon'}).start()
        window = self.main_window(package)
        self.assertIsNone(find_window(DIALOG_CLASS))
        self.end_in_order(package, window)


class PasswordPrompt(WineTestCase):
    CONFIG = {'AppTitle': 'Locked App', 'AppPassword': 'Open Sesame'}

    def prompt(self, package):
        window = wait_for(lambda: find_window(PROMPT_CLASS, 'Locked App'), 'the password prompt')
        self.assertIsNone(find_window(MAIN_CLASS, 'Locked App'), 'the main window came before the prompt')
        wid = wait_for(lambda: x_window('Locked App'), 'the prompt on the X server')
        return window, wid

    def test_right_password_opens_the_application(self):
        package = self.package('prompt_ok', self.CONFIG).start()
        window, wid = self.prompt(package)
        # A client area of 313 x 54 in a fixed dialog frame with a caption.
        self.assertEqual(window['style'] & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME), WS_CAPTION | WS_SYSMENU)
        self.assertTrue(window['exstyle'] & WS_EX_DLGMODALFRAME)
        x_focus_and_type(wid, 'Open Sesame')
        main = self.main_window(package)
        self.assertIsNone(find_window(PROMPT_CLASS))
        self.end_in_order(package, main)
        self.assertEqual(package.new_temp_files(), set())

    def test_wrong_text_keeps_prompt_until_exact_match(self):
        package = self.package('prompt_wrong', self.CONFIG).start()
        _, wid = self.prompt(package)
        # Letter case counts; Enter and Escape do nothing.
        x_focus_and_type(wid, 'open sesame', keys=['Return', 'Escape'])
        self.assertTrue(holds_for(lambda: package.running() and find_window(PROMPT_CLASS, 'Locked App') and
                                  not find_window(MAIN_CLASS, 'Locked App')), 'the prompt let a wrong text pass')
        # The comparison runs after every change: an extra character, then
        # deleting it, opens the application.
        x_focus_and_type(wid, None, keys=['ctrl+a', 'BackSpace'])
        x_focus_and_type(wid, 'Open Sesamex')
        self.assertTrue(holds_for(lambda: find_window(MAIN_CLASS, 'Locked App') is None, 1))
        x_focus_and_type(wid, None, keys=['BackSpace'])
        main = self.main_window(package)
        self.end_in_order(package, main)

    def test_closing_the_prompt_ends_with_zero_and_no_trace(self):
        package = self.package('prompt_close', self.CONFIG).start()
        _, wid = self.prompt(package)
        self.assertEqual(reg_value(EMULATION_KEYS[0], package.exe.name), 'REG_DWORD 0x2af9')
        x_focus_and_type(wid, keys=['alt+F4'])
        self.assertEqual(package.wait_exit(), 0)
        self.assertIsNone(find_window(MAIN_CLASS, 'Locked App'))
        self.assertEqual(package.new_temp_files(), set())
        for key in EMULATION_KEYS:
            self.assertIsNone(reg_value(key, package.exe.name))


class MainWindowGeometry(WineTestCase):
    def start_shaped(self, name, config):
        config = dict(config, AppTitle='Shape ' + name)
        package = self.package('shape_' + name, config).start()
        return package, self.main_window(package)

    def centred(self, window):
        width, height = outer_size(window)
        left, top = window['rect'][:2]
        self.assertEqual((left, top), ((Env.screen[0] - width) // 2, (Env.screen[1] - height) // 2))

    def test_border_styles(self):
        # (AppBorderStyle, style bits that must be set, bits that must not,
        # extended bits that must be set, resizable, the decorations Wine
        # asks of a window manager: title 0x8, border 0x2, resize 0x4, menu
        # 0x10, minimise 0x20, maximise 0x40; Wine draws tool windows itself)
        sizeable = (WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0, 0, True, 0x7e)
        cases = [
            (None,) + sizeable,
            (0, WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, False, 0),
            (1, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_THICKFRAME, 0, False, 0x7a),
            (3, WS_CAPTION | WS_SYSMENU, WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_DLGMODALFRAME, False,
             0x1a),
            (4, WS_CAPTION | WS_SYSMENU, WS_THICKFRAME, WS_EX_TOOLWINDOW, False, 0),
            (5, WS_CAPTION | WS_THICKFRAME, 0, WS_EX_TOOLWINDOW, True, 0),
            (7,) + sizeable,  # out of range: sizeable
        ]
        running = []
        for case in cases:
            config = {'AppWindowWidth': 640, 'AppWindowHeight': 480}
            if case[0] is not None:
                config['AppBorderStyle'] = case[0]
            running.append(case + (self.start_shaped('border%s' % case[0], config),))
        for border, must, must_not, ex_must, resizable, decorations, (package, window) in running:
            with self.subTest(border=border):
                self.assertEqual(window['style'] & must, must)
                self.assertEqual(window['style'] & must_not, 0)
                self.assertEqual(window['exstyle'] & ex_must, ex_must)
                self.assertTrue(window['exstyle'] & WS_EX_APPWINDOW, 'no taskbar button of its own')
                self.assertFalse(window['exstyle'] & WS_EX_TOPMOST)
                self.assertEqual(outer_size(window), (640, 480))
                self.centred(window)
                hints = x_props(wait_for(lambda: x_window(package.title), 'the X window'))
                fixed = re.search(r'program specified minimum size: (\d+) by (\d+).*?'
                                  r'program specified maximum size: (\d+) by (\d+)', hints, re.S)
                x_fixed = fixed is not None and fixed.group(1, 2) == fixed.group(3, 4)
                self.assertEqual(x_fixed, not resizable, hints)
                motif = re.search(r'_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (\w+), (\w+), (\w+)', hints)
                self.assertIsNotNone(motif, hints)
                self.assertEqual(int(motif.group(3), 16), decorations)
        for *_, (package, window) in running:
            self.end_in_order(package, window)

    def test_size_limits(self):
        # (configuration, (width, height) after asking for 100 x 100, after
        # asking for 1200 x 1000)
        cases = [
            ({}, (300, 200), (1200, 1000)),
            ({'AppWindowMinWidth': 450, 'AppWindowMaxHeight': 500}, (450, 200), (1200, 500)),
            ({'AppWindowMaxWidth': 200}, (200, 200), (200, 1000)),  # the maximum lowers the minimum
            ({'AppWindowMinWidth': -5, 'AppWindowMinHeight': 0, 'AppWindowMaxWidth': 900}, (300, 200), (900, 1000)),
            ({'AppWindowMinHeight': 700, 'AppWindowMaxHeight': 650}, (300, 650), (1200, 650)),
        ]
        for index, (config, small, large) in enumerate(cases):
            with self.subTest(config=config):
                package, window = self.start_shaped('limits%d' % index, config)
                width = min(800, config.get('AppWindowMaxWidth', 800))
                self.assertEqual(outer_size(window)[0], width)
                self.assertEqual(outer_size(resize(window, 100, 100)), small)
                self.assertEqual(outer_size(resize(window, 1200, 1000)), large)
                self.end_in_order(package, window)

    def test_borderless_maximised_ignores_border_order_and_limits(self):
        package, window = self.start_shaped('maximised', {'AppWindowStyle': 1, 'AppWindowOrder': 1,
                                                          'AppBorderStyle': 3, 'AppWindowMaxWidth': 400})
        self.assertTrue(window['zoomed'])
        self.assertEqual(window['style'] & (WS_CAPTION | WS_THICKFRAME), 0)
        self.assertFalse(window['exstyle'] & (WS_EX_TOPMOST | WS_EX_DLGMODALFRAME))
        self.assertEqual(outer_size(window), Env.screen)
        # Without a window manager Wine leaves maximising the X window to
        # nobody; the X side can only show that no frame is asked for.
        hints = x_props(wait_for(lambda: x_window(package.title), 'the X window'))
        self.assertRegex(hints, r'_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = \w+, \w+, 0x0\b')
        self.end_in_order(package, window)

    def test_stay_on_top_and_borderless(self):
        package, window = self.start_shaped('ontop', {'AppWindowOrder': 1, 'AppBorderStyle': 0,
                                                      'AppWindowWidth': 500, 'AppWindowHeight': 300})
        self.assertTrue(window['exstyle'] & WS_EX_TOPMOST)
        self.assertFalse(window['zoomed'])
        self.assertEqual(outer_size(window), (500, 300))
        self.centred(window)
        wid = wait_for(lambda: x_window(package.title), 'the X window')
        geometry = x_geometry(wid)
        # Without a frame the X window is the whole window.
        self.assertEqual((geometry['width'], geometry['height'], geometry['x'], geometry['y']),
                         (500, 300, window['rect'][0], window['rect'][1]))
        self.assertIn('_NET_WM_STATE_ABOVE', x_props(wid))
        self.end_in_order(package, window)


class VtpScheme(WineTestCase):
    # The name space lives in the runtime's process, so only that process can
    # show a vtp request being served: Wine's urlmon trace of the main
    # window's navigation to the index page names the URL, the size our
    # handler reported and the first bytes urlmon read from it. The page
    # starts with a template, so those bytes are the runtime's expansion, not
    # the archive entry as packed.
    PAGES = {
        'index.html': '<!--template:head.html--><body>vtp page</body></html>',
        'head.html': '<html><title>expanded</title>',
    }

    def test_navigation_is_served_by_the_runtime(self):
        served = self.PAGES['head.html'] + self.PAGES['index.html'].split('-->', 1)[1]
        # (index page, the binding's result, what the handler reported, what
        # urlmon read); a missing entry is left to the default handler
        # (INET_E_USE_DEFAULT_PROTOCOLHANDLER) without data.
        cases = [
            ('index.html', '00000000', ('d', len(served), len(served)), (len(served), served[:32])),
            ('missing.html', '800c0011', None, None),
        ]
        for page, result, reported, read in cases:
            with self.subTest(page=page):
                package = self.package('vtp_' + page.split('.')[0], {
                    'AppTitle': 'Vtp ' + page, 'IndexPage': 'app/' + page, 'RootDirName': 'app'}, pages=self.PAGES)
                log = package.start_traced('+urlmon')
                window = self.main_window(package)
                binding = wait_for(lambda: urlmon_binding(log, 'vtp://app/' + page), 'the binding of ' + page)
                self.assertEqual(binding, {'result': result, 'reported': reported, 'read': read})
                self.end_in_order(package, window)


class NeedsRenderedPage(unittest.TestCase):
    @unittest.skip(NO_ENGINE + ': a page answering appCanClose, window.external, Escape inside the page')
    def test_page_driven_behaviour(self):
        pass


def prepare_prefix():
    Path(Env.prefix).mkdir(parents=True, exist_ok=True)
    subprocess.run([Env.wine_run, 'wineboot', '-i'], env=wine_env(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    # One wineserver for the whole suite: every start after the first is quick.
    subprocess.Popen(['wineserver', '-p'], env=wine_env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_prefix():
    subprocess.run(['wineserver', '-k'], env=wine_env(), capture_output=True, timeout=60)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--runtime', required=True)
    parser.add_argument('--probe', required=True)
    parser.add_argument('--packer', required=True)
    parser.add_argument('--wine-run', required=True)
    args, rest = parser.parse_known_args()
    for path in (args.runtime, args.probe, args.packer, args.wine_run):
        if not Path(path).is_file():
            print('missing: %s (build the Windows targets vantorel and vt_wine_probe)' % path, file=sys.stderr)
            return 1
    Env.runtime = str(Path(args.runtime).resolve())
    Env.probe = str(Path(args.probe).resolve())
    Env.packer = str(Path(args.packer).resolve())
    Env.wine_run = str(Path(args.wine_run).resolve())
    Env.work = tempfile.mkdtemp(prefix='vt-wine-e2e-')
    Env.prefix = str(Path(Env.work, 'prefix'))
    xvfb = Xvfb()
    try:
        Env.display = xvfb.start()
        prepare_prefix()
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        try:
            stop_prefix()
        finally:
            xvfb.stop()
            if not KEEP:
                shutil.rmtree(Env.work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
