"""Helpers of the end-to-end suite: one Xvfb for the run, packing fixture
applications, running a package in a folder of its own, reading what its
pages report, reading window facts from the X server and sending it input.

Every run gets its own HOME, TMPDIR and XDG folders, so a test can tell what
the runtime left in its temporary folder and in its registry store, and
nothing leaks from one test into the next. Waits poll with a timeout
(VT_E2E_TIMEOUT seconds, default 20); nothing asserts how long anything took.
"""

import array
import collections
import json
import os
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import http.server
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
APPS = HERE / 'apps'
WEB = HERE / 'web'

TIMEOUT = float(os.environ.get('VT_E2E_TIMEOUT', '20'))
# How long a test watches for something that must not happen (a window that
# must stay open, a file that must not appear). Long enough for the 500 ms
# pause of the password prompt and a close query to have run several times.
QUIET = float(os.environ.get('VT_E2E_QUIET', '2'))
KEEP = os.environ.get('VT_E2E_KEEP') == '1'

ROOT_NAME = 'app'


class Config:
    """Suite-wide settings, filled in by run_e2e.py before the tests run."""
    runtime = None
    packer = None
    display = None
    work_root = None


class E2EError(AssertionError):
    pass


# ---------------------------------------------------------------- waiting

def wait_for(predicate, what, timeout=None, interval=0.05):
    """Polls predicate until it returns a true value and returns that value;
    fails with `what` after the timeout."""
    deadline = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise E2EError('timed out waiting for ' + what)
        time.sleep(interval)


def eventually(check, timeout=None, interval=0.1):
    """Runs check (which asserts) until it passes; after the timeout the last
    assertion error is raised. For facts that settle shortly after a page
    load, such as a window's size hints."""
    deadline = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while True:
        try:
            return check()
        except AssertionError:
            if time.monotonic() > deadline:
                raise
        time.sleep(interval)


def holds_for(predicate, seconds=None, interval=0.05):
    """True when predicate stays true for the whole quiet period; returns as
    soon as it turns false."""
    deadline = time.monotonic() + (QUIET if seconds is None else seconds)
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(interval)
    return bool(predicate())


# ------------------------------------------------------------------- Xvfb

def end_process(proc):
    """Terminates proc if it still runs, killing it when it lingers."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


class Xvfb:
    """An X server on a display number it picks itself: one for the whole
    run, and one more for a test that needs a window manager."""

    def __init__(self):
        self.proc = None
        self.display = None

    def start(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ['Xvfb', '-displayfd', str(write_fd), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_fd)
        data = b''
        deadline = time.monotonic() + TIMEOUT
        try:
            while not data.endswith(b'\n'):
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise E2EError('Xvfb did not start (exit code %s)' % self.proc.poll())
                ready, _, _ = select.select([read_fd], [], [], left)
                if ready:
                    chunk = os.read(read_fd, 64)
                    if not chunk:
                        raise E2EError('Xvfb closed its display pipe')
                    data += chunk
        finally:
            os.close(read_fd)
        self.display = ':' + data.decode().strip()
        return self.display

    def stop(self):
        if self.proc is not None:
            end_process(self.proc)


class WindowManagerDisplay:
    """An X server of its own with openbox managing it, for tests of what
    only a window manager does (iconifying); the rest of the suite keeps its
    display without one. While active, Config.display names this server."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.xvfb = Xvfb()
        self.wm = None
        self.previous = None

    def start(self):
        display = self.xvfb.start()
        env = dict(os.environ)
        home = self.folder / 'wm-home'
        home.mkdir(parents=True, exist_ok=True)
        env.update({'DISPLAY': display, 'HOME': str(home), 'XDG_CONFIG_HOME': str(home / 'config'),
                    'XDG_CACHE_HOME': str(home / 'cache')})
        env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        with open(self.folder / 'openbox.log', 'wb') as log:
            self.wm = subprocess.Popen(['openbox', '--sm-disable'], env=env, stdout=subprocess.DEVNULL, stderr=log,
                                       start_new_session=True)
        self.previous, Config.display = Config.display, display

        def managed():
            if self.wm.poll() is not None:
                raise E2EError('openbox exited with code %s' % self.wm.returncode)
            return '_NET_SUPPORTING_WM_CHECK(WINDOW)' in x_tool('xprop', '-root', '_NET_SUPPORTING_WM_CHECK',
                                                                 check=False)
        wait_for(managed, 'openbox to manage the display')
        return display

    def stop(self):
        if self.previous is not None:
            Config.display = self.previous
            self.previous = None
        if self.wm is not None:
            end_process(self.wm)
        self.xvfb.stop()


# --------------------------------------------------------------- X facts

def x_env():
    env = dict(os.environ)
    env['DISPLAY'] = Config.display
    return env


def x_tool(*args, check=True):
    """Runs an X tool against the suite's display and returns its stdout."""
    result = subprocess.run(list(args), env=x_env(), capture_output=True, text=True, timeout=TIMEOUT)
    if check and result.returncode != 0:
        raise E2EError('%s failed (%d): %s' % (' '.join(args), result.returncode, result.stderr.strip()))
    return result.stdout


def find_windows(title=None, pid=None, visible=True):
    """Top-level windows by exact title and/or by the _NET_WM_PID of their
    process, as X window ids. visible: mapped ones only."""
    if title is not None and pid is not None:
        # xdotool finds nothing for --name and --pid together, so each alone.
        by_pid = set(find_windows(pid=pid, visible=visible))
        return [w for w in find_windows(title=title, visible=visible) if w in by_pid]
    args = ['xdotool', 'search']
    if visible:
        args.append('--onlyvisible')
    if title is not None:
        args += ['--name', '^' + re.escape(title) + '$']
    if pid is not None:
        args += ['--pid', str(pid)]
    out = x_tool(*args, check=False)  # exit code 1 when nothing matches
    return [int(w) for w in out.split()]


@dataclass
class WindowFacts:
    wid: int
    name: str = None
    x: int = None
    y: int = None
    width: int = None
    height: int = None
    viewable: bool = False
    wm_class: tuple = ()
    min_size: tuple = None
    max_size: tuple = None
    motif_decorations: int = None  # None: not specified (decorated)
    types: tuple = ()
    states: tuple = ()
    pid: int = None
    raw: str = field(default='', repr=False)

    @property
    def decorated(self):
        return self.motif_decorations is None or self.motif_decorations != 0

    @property
    def resizable(self):
        """Not resizable shows as a minimum size equal to the maximum size."""
        return not (self.min_size is not None and self.max_size is not None and self.min_size == self.max_size)

    def describe(self):
        return ('window 0x%x %r at %s,%s size %sx%s viewable=%s class=%s min=%s max=%s motif_decorations=%s '
                'types=%s states=%s' % (self.wid, self.name, self.x, self.y, self.width, self.height, self.viewable,
                                        self.wm_class, self.min_size, self.max_size, self.motif_decorations,
                                        self.types, self.states))


# GDK clips size hints to the X protocol's 16-bit range, so "no maximum"
# shows as 32767.
NO_LIMIT = 32767


def window_facts(wid):
    facts = WindowFacts(wid)
    info = x_tool('xwininfo', '-id', str(wid))
    for key, attr in (('Absolute upper-left X', 'x'), ('Absolute upper-left Y', 'y'),
                      ('Width', 'width'), ('Height', 'height')):
        m = re.search(r'^\s*' + re.escape(key) + r':\s*(-?\d+)', info, re.M)
        if m:
            setattr(facts, attr, int(m.group(1)))
    facts.viewable = 'Map State: IsViewable' in info
    props = x_tool('xprop', '-id', str(wid), 'WM_NAME', '_NET_WM_NAME', 'WM_CLASS', 'WM_NORMAL_HINTS',
                   '_MOTIF_WM_HINTS', '_NET_WM_WINDOW_TYPE', '_NET_WM_STATE', '_NET_WM_PID')
    facts.raw = props
    m = re.search(r'^_NET_WM_NAME\([^)]*\) = "(.*)"$', props, re.M) or \
        re.search(r'^WM_NAME\([^)]*\) = "(.*)"$', props, re.M)
    if m:
        facts.name = m.group(1)
    m = re.search(r'^WM_CLASS\([^)]*\) = (.*)$', props, re.M)
    if m:
        facts.wm_class = tuple(re.findall(r'"([^"]*)"', m.group(1)))
    m = re.search(r'program specified minimum size: (\d+) by (\d+)', props)
    if m:
        facts.min_size = (int(m.group(1)), int(m.group(2)))
    m = re.search(r'program specified maximum size: (\d+) by (\d+)', props)
    if m:
        facts.max_size = (int(m.group(1)), int(m.group(2)))
    m = re.search(r'^_MOTIF_WM_HINTS\([^)]*\) = (.*)$', props, re.M)
    if m:
        values = [int(v.strip(), 0) for v in m.group(1).split(',')]
        # flags, functions, decorations, input mode, status; bit 1 of the
        # flags says that the decorations field counts.
        if len(values) >= 3 and values[0] & 2:
            facts.motif_decorations = values[2]
    m = re.search(r'^_NET_WM_WINDOW_TYPE\([^)]*\) = (.*)$', props, re.M)
    if m:
        facts.types = tuple(t.strip() for t in m.group(1).split(','))
    m = re.search(r'^_NET_WM_STATE\([^)]*\) = (.*)$', props, re.M)
    if m:
        facts.states = tuple(s.strip() for s in m.group(1).split(','))
    m = re.search(r'^_NET_WM_PID\([^)]*\) = (\d+)', props, re.M)
    if m:
        facts.pid = int(m.group(1))
    return facts


def send_delete_window(wid):
    """What a close button or Alt+F4 makes a window manager send: a
    WM_PROTOCOLS client message with WM_DELETE_WINDOW."""
    from Xlib import X, display as xdisplay, protocol
    d = xdisplay.Display(Config.display)
    try:
        window = d.create_resource_object('window', wid)
        wm_protocols = d.intern_atom('WM_PROTOCOLS')
        wm_delete = d.intern_atom('WM_DELETE_WINDOW')
        event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                             data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        d.sync()
    finally:
        d.close()


class WindowImage:
    """A window's pixels as the X server holds them, packed 0xRRGGBB row by
    row."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    def pixel(self, x, y):
        return self.pixels[y * self.width + x]

    def colour_counts(self):
        return collections.Counter(self.pixels)

    def dominant(self):
        """The most common colour as (r, g, b)."""
        return rgb(self.colour_counts().most_common(1)[0][0])


def rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def window_image(wid):
    """What the window shows. There is no compositor, so this is the
    screen's content over the window's area: keep the window uncovered."""
    from Xlib import X, display as xdisplay
    d = xdisplay.Display(Config.display)
    try:
        window = d.create_resource_object('window', wid)
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    finally:
        d.close()
    data = image.data if isinstance(image.data, bytes) else bytes(image.data)
    if len(data) != geometry.width * geometry.height * 4:
        raise E2EError('unexpected image layout: %d bytes for %dx%d' % (len(data), geometry.width, geometry.height))
    # 32 bits per pixel, little-endian: blue, green, red, padding.
    pixels = array.array('I', data)
    if sys.byteorder != 'little':
        pixels.byteswap()
    return WindowImage(geometry.width, geometry.height, [p & 0xFFFFFF for p in pixels])


def focus(wid):
    # Without a window manager nothing gives focus on its own; this is
    # XSetInputFocus on the window.
    x_tool('xdotool', 'windowfocus', '--sync', str(wid))


def press(*keys):
    x_tool('xdotool', 'key', '--clearmodifiers', *keys)


def type_text(text):
    x_tool('xdotool', 'type', '--delay', '30', text)


def click(wid, x, y):
    x_tool('xdotool', 'mousemove', '--window', str(wid), str(x), str(y), 'click', '1')


# ----------------------------------------------------------------- packing

def read_config(path):
    """The keys of the [Vantorel] section of a fixture's vt-config, in order."""
    keys = {}
    section = None
    for line in Path(path).read_text(encoding='utf-8').splitlines():
        s = line.strip()
        if not s or s.startswith(';'):
            continue
        if s.startswith('['):
            section = s.strip('[]')
            continue
        if section == 'Vantorel' and '=' in s:
            k, v = s.split('=', 1)
            keys[k.strip()] = v.strip()
    return keys


def write_config(path, keys):
    lines = ['[Vantorel]'] + ['%s=%s' % (k, v) for k, v in keys.items() if v is not None]
    Path(path).write_text('\n'.join(lines) + '\n', encoding='utf-8')


def pack(app, folder, config):
    """Packs the fixture `app` with the harness page script under the root
    name "app" and the given configuration (a dict of keys) into
    folder/<app>; returns the package's path."""
    stage = Path(folder) / ('stage-' + app)
    shutil.copytree(APPS / app, stage, ignore=shutil.ignore_patterns('vt-config'))
    shutil.copy(APPS / 'common' / 'e2e.js', stage / 'e2e.js')
    config_file = Path(folder) / (app + '.vt-config')
    write_config(config_file, config)
    output = Path(folder) / app
    result = subprocess.run([str(Config.packer), str(stage), '-o', str(output), '--config', str(config_file),
                             '--root', ROOT_NAME, '--runtime', str(Config.runtime), '--quiet'],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise E2EError('packing %s failed: %s' % (app, result.stderr.strip()))
    shutil.rmtree(stage)
    return output


def strip_written(data):
    """The text of a file written by appWriteFile: UTF-8 with a byte-order
    mark and CR LF line ends."""
    text = data.decode('utf-8')
    if text.startswith('\ufeff'):
        text = text[1:]
    return text.replace('\r\n', '\n')


# ------------------------------------------------------------------- runs

_counter = 0


def unique_title(label):
    global _counter
    _counter += 1
    return 'Vantorel e2e %s %d-%d' % (re.sub(r'[^A-Za-z0-9]+', ' ', label).strip(), os.getpid(), _counter)


class AppRun:
    """One package started in a folder of its own.

    Layout of the folder: pkg/ (the package, so "beside the executable" is
    private), home/ (HOME), tmp/ (TMPDIR), config/ cache/ data/ (XDG),
    results/ (what pages report), scratch/ (for file functions), cwd/."""

    def __init__(self, app='shell', config=None, label=None, title=None):
        self.label = label or app
        self.dir = Path(tempfile.mkdtemp(prefix='run-', dir=Config.work_root))
        for sub in ('pkg', 'home', 'tmp', 'config', 'cache', 'data', 'results', 'scratch', 'cwd'):
            (self.dir / sub).mkdir()
        self.home = self.dir / 'home'
        self.tmp = self.dir / 'tmp'
        self.config_home = self.dir / 'config'
        self.scratch = self.dir / 'scratch'
        self.base = self.dir / 'results' / 'r'
        self.proc = None
        self.package = None
        self.title = None
        self.app = app
        self.stdout_path = self.dir / 'stdout.log'
        self.stderr_path = self.dir / 'stderr.log'
        self.extra_env = {}  # variables a test adds to the run's environment
        self._channels = {}
        if app is not None:
            keys = read_config(APPS / app / 'vt-config')
            keys['AppTitle'] = title or unique_title(self.label)
            keys.update(config or {})
            self.title = keys['AppTitle']
            self.config = keys
            self.package = pack(app, self.dir / 'pkg', keys)

    def env(self):
        env = dict(os.environ)
        for name in ('WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR', 'XDG_CONFIG_DIRS'):
            env.pop(name, None)
        env.update({
            'DISPLAY': Config.display,
            'GDK_BACKEND': 'x11',
            'NO_AT_BRIDGE': '1',
            'GSETTINGS_BACKEND': 'memory',
            'HOME': str(self.home),
            'TMPDIR': str(self.tmp),
            'XDG_CONFIG_HOME': str(self.config_home),
            'XDG_CACHE_HOME': str(self.dir / 'cache'),
            'XDG_DATA_HOME': str(self.dir / 'data'),
        })
        env.update(self.extra_env)
        return env

    def start(self, *extra_args, executable=None, with_result=True):
        """Starts the package (or another executable) with the result base
        as first parameter, then extra_args."""
        exe = str(executable or self.package)
        args = [exe] + ([str(self.base)] if with_result else []) + [str(a) for a in extra_args]
        self.argv = args
        self._out = open(self.stdout_path, 'wb')
        self._err = open(self.stderr_path, 'wb')
        # A session of its own: the engine's helper processes go with it.
        self.proc = subprocess.Popen(args, cwd=str(self.dir / 'cwd'), env=self.env(), stdout=self._out,
                                     stderr=self._err, stdin=subprocess.DEVNULL, start_new_session=True)
        return self

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    # --- results

    def result_path(self, tag):
        return Path(str(self.base) + '.' + tag)

    def peek(self, tag):
        """The value reported under tag, or None while there is none (or it
        is still being written)."""
        path = self.result_path(tag)
        try:
            data = path.read_bytes()
        except FileNotFoundError:
            return None
        try:
            return json.loads(strip_written(data))
        except (ValueError, UnicodeDecodeError):
            return None

    def result(self, tag, timeout=None):
        def ready():
            if self.proc is not None and self.proc.poll() is not None and not self.result_path(tag).exists():
                raise E2EError('the runtime exited with code %s before reporting %r\n%s'
                               % (self.proc.returncode, tag, self.diagnostics()))
            value = self.peek(tag)
            return (value,) if value is not None else None
        return wait_for(ready, 'the page to report %r\n%s' % (tag, self.diagnostics(lazy=True)), timeout)[0]

    def channel(self, name='main'):
        if name not in self._channels:
            self._channels[name] = PageChannel(self, name)
        return self._channels[name]

    def eval(self, js, channel='main', timeout=None):
        return self.channel(channel).eval(js, timeout)

    # --- windows

    def windows(self, visible=True):
        return find_windows(title=self.title, visible=visible)

    def main_window(self):
        """The main window: the only visible window with the title (call it
        before any pop-up opens)."""
        wins = wait_for(lambda: self.windows(), 'a window titled %r' % self.title)
        if len(wins) != 1:
            raise E2EError('expected one window titled %r, found %d' % (self.title, len(wins)))
        return wins[0]

    # --- ending

    def wait_exit(self, timeout=None):
        try:
            return self.proc.wait(TIMEOUT if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            raise E2EError('the runtime did not exit\n' + self.diagnostics())

    def signal(self, sig):
        self.proc.send_signal(sig)

    def output_text(self, stream='stderr'):
        """What the runtime wrote so far to 'stdout' or 'stderr'."""
        path = self.stdout_path if stream == 'stdout' else self.stderr_path
        try:
            return path.read_text(errors='replace')
        except OSError:
            return ''

    def temp_entries(self):
        return sorted(str(p.relative_to(self.tmp)) for p in self.tmp.rglob('*'))

    def diagnostics(self, lazy=False):
        if lazy:
            return '(runtime output: %s)' % self.stderr_path
        try:
            err = self.stderr_path.read_text(errors='replace')[-3000:]
        except OSError:
            err = ''
        return 'runtime stderr (%s):\n%s' % (self.stderr_path, err)

    def close(self):
        """Ends whatever of the run is left: the runtime, then any helper
        process of its session."""
        if self.proc is not None:
            end_process(self.proc)
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self._out.close()
            self._err.close()
        # Packages are copies of the runtime and can be made again; the
        # rest of the folder stays for a look after a failure.
        if self.package is not None and not KEEP and self.package.exists():
            self.package.unlink()


class PageChannel:
    """Runs JavaScript in a page that serves a channel (see apps/common/e2e.js)."""

    def __init__(self, run, name):
        self.run = run
        self.name = name
        self.seq = 0

    def eval(self, js, timeout=None):
        self.seq += 1
        prefix = '%s.%s' % (self.run.base, self.name)
        cmd = Path('%s.cmd.%d' % (prefix, self.seq))
        tmp = cmd.with_name(cmd.name + '.part')
        tmp.write_text(js, encoding='utf-8')
        os.rename(tmp, cmd)  # the page never sees half a command
        reply_tag = '%s.reply.%d' % (self.name, self.seq)
        reply = self.run.result(reply_tag, timeout)
        if not reply.get('ok'):
            raise E2EError('page %s: %r failed: %s' % (self.name, js, reply.get('error')))
        return reply.get('value')


# ----------------------------------------------------------- registry store

def registry_values(config_home):
    """Every value in the runtime's registry store under config_home, as
    {'Key\\Path': {'Name': text}}; names as stored, data read as UTF-16LE."""
    path = Path(config_home) / 'vantorel' / 'registry.sqlite3'
    if not path.exists():
        return {}
    db = sqlite3.connect('file:%s?mode=ro' % path, uri=True)
    try:
        keys = {row[0]: (row[1], row[2]) for row in db.execute('SELECT id, parent, name FROM keys')}

        def key_path(kid):
            names = []
            while kid is not None and kid in keys and keys[kid][0] is not None:
                names.append(bytes(keys[kid][1]).decode('utf-16-le'))
                kid = keys[kid][0]
            return '\\'.join(reversed(names))

        values = {}
        for kid, name, data in db.execute('SELECT key, name, data FROM key_values'):
            text = bytes(data).decode('utf-16-le', errors='replace').split('\0')[0]
            values.setdefault(key_path(kid), {})[bytes(name).decode('utf-16-le')] = text
        return values
    finally:
        db.close()


# --------------------------------------------------------------- web server

class ForeignServer:
    """An http://127.0.0.1 server: serves tests/e2e/web and collects what
    its pages POST to /report?id=..."""

    def __init__(self):
        self.reports = {}
        self.requests = []
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(WEB), **kwargs)

            def log_message(self, *args):
                pass

            def do_GET(self):
                with outer.lock:
                    outer.requests.append(self.path)
                super().do_GET()

            def do_POST(self):
                length = int(self.headers.get('Content-Length') or 0)
                body = self.rfile.read(length)
                m = re.search(r'[?&]id=([^&]*)', self.path)
                with outer.lock:
                    outer.reports[m.group(1) if m else ''] = json.loads(body.decode('utf-8'))
                self.send_response(204)
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return 'http://127.0.0.1:%d/%s' % (self.port, path)

    def report(self, rid, timeout=None):
        def get():
            with self.lock:
                return self.reports.get(rid)
        return wait_for(get, 'the foreign page to report %r' % rid, timeout)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# -------------------------------------------------------------- test base

class RuntimeTestCase(unittest.TestCase):
    """Starts packages for a test and always ends them; the runner prints the
    runtime's output of a failed test's runs."""

    _class_runs = ()

    def new_run(self, app='shell', config=None, label=None, **kw):
        """A package made for this test, not started yet."""
        run = AppRun(app, config, label=label or self._testMethodName, **kw)
        self.__dict__.setdefault('_runs', []).append(run)
        self.addCleanup(run.close)
        return run

    def launch(self, app='shell', config=None, args=(), label=None, **kw):
        return self.new_run(app, config, label, **kw).start(*args)

    @classmethod
    def new_class_run(cls, app='shell', config=None, label=None):
        """A package shared by the tests of a class, not started yet."""
        run = AppRun(app, config, label=label or cls.__name__)
        cls._class_runs = tuple(cls._class_runs) + (run,)
        cls.addClassCleanup(run.close)
        return run

    def runs(self, latest_only=False):
        own = list(self.__dict__.get('_runs', []))
        if latest_only and own:
            return own[-1:]
        return own + list(type(self)._class_runs)

    def assertExitsCleanly(self, run, why):
        """The process ends with exit code 0 and leaves nothing in its
        temporary folder."""
        code = run.wait_exit()
        self.assertEqual(code, 0, '%s: exit code\n%s' % (why, run.diagnostics()))
        self.assertEqual(run.temp_entries(), [], '%s: left in the temporary folder' % why)
        if run.package is not None:
            # Values the runtime keeps under its executable's name while it
            # runs (browser emulation settings) are gone at exit.
            named = ['%s\\%s' % (key, name) for key, values in registry_values(run.config_home).items()
                     for name in values if name == run.package.name]
            self.assertEqual(named, [], '%s: registry values named after the executable stayed' % why)

    def assertKeepsRunning(self, run, why, windows=1):
        """The process stays up and its main window stays mapped for the
        quiet period."""
        ok = holds_for(lambda: run.running() and len(run.windows()) == windows)
        self.assertTrue(ok, '%s: running=%s, visible windows=%d\n%s'
                        % (why, run.running(), len(run.windows()) if run.running() else 0, run.diagnostics()))
