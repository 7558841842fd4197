"""Desktop features of the Linux shell: themes on every GTK-drawn window, the
file and folder dialogs, Find, the print preview, zoom, and minimising."""

import configparser
import json
import re
import signal
import tempfile
import time

from harness import (APPS, Config, E2EError, RuntimeTestCase, WindowManagerDisplay, click, eventually, find_windows, focus,
                     holds_for, press, type_text, wait_for, window_facts, window_image, x_tool)
from test_content import enter_file_name

PALETTES_INI = APPS.parents[2] / 'resources' / 'themes' / 'palettes.ini'

# Flat fills come out exactly; a little room for dithering or rounding of a
# mixed colour. Two palettes' Window colours are 1 apart, so a loose
# tolerance would not tell them apart anyway, and the nearest palette is
# 6 away from the native look.
TOLERANCE = 3

STYLE_SHEET_ERROR = 'theme style sheet'


def read_palettes():
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys as written
    parser.read(PALETTES_INI, encoding='utf-8')
    return {name: {key: hex_colour(value) for key, value in parser[name].items() if value.startswith('#')}
            for name in parser.sections()}


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def distance(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


def stable_image(wid):
    """The window's picture once two grabs in a row agree (drawn, settled)."""
    last = [None]

    def settled():
        image = window_image(wid)
        same = last[0] is not None and last[0].pixels == image.pixels
        last[0] = image
        return image if same else None
    return wait_for(settled, 'window 0x%x to be drawn' % wid, interval=0.3)


def share_different(a, b, threshold=24):
    """The share of the overlapping area whose pixels differ clearly."""
    width, height = min(a.width, b.width), min(a.height, b.height)
    differ = sum(1 for y in range(height) for x in range(width)
                 if distance(rgb_of(a.pixel(x, y)), rgb_of(b.pixel(x, y))) > threshold)
    return differ / float(width * height)


def rgb_of(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def dialog_log(run):
    """(kind, types, selected) of every file dialog the run logged so far.
    GLib writes debug messages to standard output."""
    return re.findall(r'file dialog: (\w+); types: (.*?); selected: (.*)$', run.output_text('stdout'), re.M)


def wm_state(wid):
    out = x_tool('xprop', '-id', str(wid), 'WM_STATE', check=False)
    m = re.search(r'window state: (\w+)', out)
    return m.group(1) if m else None


class DesktopTestCase(RuntimeTestCase):

    def start_desktop(self, config=None, label=None, env=None):
        run = self.new_run('desktop', config, label=label)
        run.extra_env.update(env or {})
        run.start()
        run.result('ready')
        return run, run.main_window()

    def other_windows(self, run, main, **kw):
        return [w for w in find_windows(pid=run.pid, **kw) if w != main]

    def new_window(self, run, main, what):
        found = wait_for(lambda: self.other_windows(run, main), '%s\n%s' % (what, run.diagnostics(lazy=True)))
        self.assertEqual(len(found), 1, 'one new window for ' + what)
        return found[0]

    def open_alert(self, run, main):
        run.eval("later('alerted', function () { alert('x'); return 1; })")
        return self.new_window(run, main, 'the alert')

    def assertDominant(self, wid, expected, why):
        def check():
            got = window_image(wid).dominant()
            self.assertLessEqual(distance(got, expected), TOLERANCE,
                                 '%s: most common colour %s, expected %s' % (why, got, expected))
        eventually(check, timeout=5)

    def assertNoStyleSheetError(self, run):
        self.assertNotIn(STYLE_SHEET_ERROR, run.output_text())


class ThemeTests(DesktopTestCase):
    PALETTES = read_palettes()
    _native = None

    def native_alert(self):
        """The alert of a package without AppTheme, once for the class."""
        if ThemeTests._native is None:
            run, main = self.start_desktop(label='native look')
            alert = self.open_alert(run, main)
            ThemeTests._native = stable_image(alert)
            self.assertEqual(find_windows(title='Error', pid=run.pid), [], 'no theme, no message')
            self.assertNoStyleSheetError(run)
            run.close()
        return ThemeTests._native

    def test_palette_names_cover_the_table(self):
        self.assertEqual(len(self.PALETTES), 33)
        for name, palette in self.PALETTES.items():
            self.assertIn('Window', palette, name)

    def test_every_theme_draws_page_dialogs_in_its_palette(self):
        spellings = (str.lower, str.upper, str.swapcase)
        for i, (name, palette) in enumerate(sorted(self.PALETTES.items())):
            spelled = spellings[i % len(spellings)](name)
            with self.subTest(theme=spelled):
                run, main = self.start_desktop({'AppTheme': spelled}, label='theme ' + name)
                alert = self.open_alert(run, main)
                self.assertDominant(alert, palette['Window'], 'alert in %s' % spelled)
                self.assertEqual(find_windows(title='Error', pid=run.pid), [], 'a known theme shows no message')
                self.assertNoStyleSheetError(run)
                run.close()

    def test_native_look_is_no_palette_and_themes_change_it(self):
        native = self.native_alert()
        dominant = native.dominant()
        for name, palette in self.PALETTES.items():
            self.assertGreater(distance(dominant, palette['Window']), TOLERANCE,
                               'the native alert (%s) looks like %s' % (dominant, name))
        # A dark and a light theme, both unlike the native background.
        for name in ('Carbon', 'khaki'):
            with self.subTest(theme=name):
                self.assertGreater(distance(self.PALETTES[name]['Window'], dominant), 24)
                run, main = self.start_desktop({'AppTheme': name}, label='compared ' + name)
                themed = stable_image(self.open_alert(run, main))
                self.assertGreater(share_different(native, themed), 0.5,
                                   '%s should change most of the alert' % name)
                run.close()

    def test_unknown_or_empty_name_reports_once_then_native_look(self):
        native = self.native_alert().dominant()
        for case, value in (('unknown name', 'CARBON X'), ('empty value', '')):
            with self.subTest(case=case):
                run = self.new_run('desktop', {'AppTheme': value}, label=case)
                run.start()
                errors = wait_for(lambda: find_windows(title='Error', pid=run.pid), 'the "Error" message')
                self.assertEqual(len(errors), 1)
                self.assertIsNone(run.peek('ready'), 'the message comes before the page')
                focus(errors[0])
                press('Return')
                run.result('ready')
                self.assertTrue(holds_for(lambda: not find_windows(title='Error', pid=run.pid)),
                                'the message must not come back')
                alert = self.open_alert(run, run.main_window())
                self.assertDominant(alert, native, 'alert after %s' % case)
                self.assertNoStyleSheetError(run)
                run.close()

    def test_password_prompt_is_drawn_in_the_theme(self):
        run = self.launch('desktop', {'AppPassword': 'secret', 'AppTheme': 'Carbon'})
        prompt = wait_for(lambda: run.windows(), 'the password prompt')
        self.assertEqual(len(prompt), 1)
        self.assertDominant(prompt[0], self.PALETTES['Carbon']['Window'], 'password prompt')
        self.assertNoStyleSheetError(run)

    def test_find_and_file_dialogs_are_drawn_in_the_theme(self):
        carbon = self.PALETTES['Carbon']
        run, main = self.start_desktop({'AppTheme': 'Carbon'})
        run.eval('window.external.webFind()')
        find = wait_for(lambda: find_windows(title='Find', pid=run.pid), 'the Find dialog')[0]
        self.assertDominant(find, carbon['Window'], 'Find dialog')
        close_find(run, find)

        run.eval("later('opened', function () { return window.external.appFileOpenDialog(); })")
        chooser = self.new_window(run, main, 'the file dialog')
        # The file list (a field) or the dialog's background, whichever is larger.
        image = stable_image(chooser)
        got = image.dominant()
        self.assertTrue(any(distance(got, carbon[key]) <= TOLERANCE for key in ('Window', 'Field')),
                        'file dialog: most common colour %s, not Carbon\'s Window or Field' % (got,))
        send_escape(chooser)
        self.assertEqual(run.result('opened'), {'type': 'undefined', 'value': None})
        self.assertNoStyleSheetError(run)


def close_find(run, find):
    """Clicks the Find dialog's Close button, the last of its button row."""
    facts = window_facts(find)
    click(find, facts.width - 30, facts.height - 18)
    wait_for(lambda: not find_windows(title='Find', pid=run.pid), 'the Find dialog to close by Close')


def send_escape(wid):
    focus(wid)
    press('Escape')


FILTER = 'Text files|*.txt, Bad piece, Two|bars|x ,  All | *.* '

# (case, call, logged (kind, types, selected), name to confirm in scratch or
# None to cancel, expected result: name in scratch or None for undefined)
DIALOG_CASES = [
    ('open with a mixed filter', 'appFileOpenDialog(%s)' % json.dumps(FILTER),
     ('open', 'Text files=*.txt | All=*.*', 'Text files'), 'pick.txt', 'pick.txt'),
    ('open with two arguments ignores the filter', "appFileOpenDialog('Text|*.txt', 'x')",
     ('open', '', ''), None, None),
    ('save adds the default extension', "appFileSaveDialog('Notes|*.txt', 'txt')",
     ('save', 'Notes=*.txt', 'Notes'), 'new-note', 'new-note.txt'),
    ('save without a default extension', "appFileSaveDialog('Notes|*.txt')",
     ('save', 'Notes=*.txt', 'Notes'), 'plain-name', 'plain-name'),
    ('save over an existing file asks nothing', "appFileSaveDialog('Notes|*.txt;*.md', 'txt')",
     ('save', 'Notes=*.txt;*.md', 'Notes'), 'existing.txt', 'existing.txt'),
    ('save cancelled', 'appFileSaveDialog()', ('save', '', ''), None, None),
    ('folder', 'appDirOpenDialog()', ('folder', '', ''), 'pickdir', 'pickdir/'),
    ('folder cancelled', 'appDirOpenDialog()', ('folder', '', ''), None, None),
]


class FileDialogTests(DesktopTestCase):

    def test_dialogs_return_the_chosen_path_or_undefined(self):
        run, main = self.start_desktop(env={'G_MESSAGES_DEBUG': 'vantorel'})
        scratch = run.scratch
        (scratch / 'pick.txt').write_text('picked')
        (scratch / 'existing.txt').write_bytes(b'keep me')
        (scratch / 'pickdir').mkdir()
        before = (scratch / 'existing.txt').stat().st_mtime_ns
        for n, (case, call, logged, answer, expected) in enumerate(DIALOG_CASES, start=1):
            with self.subTest(case=case):
                tag = 'dialog%d' % n
                run.eval("later('%s', function () { return window.external.%s; })" % (tag, call))
                dialog = self.new_window(run, main, 'the %s dialog' % logged[0])
                self.assertIn('GtkFileChooserDialog', x_tool('xprop', '-id', str(dialog), 'WM_WINDOW_ROLE'))
                log = wait_for(lambda: len(dialog_log(run)) >= n and dialog_log(run), 'the dialog log line')
                self.assertEqual(log[n - 1], logged)
                self.assertIsNone(run.peek(tag), 'the page waits for the dialog')
                if answer is None:
                    send_escape(dialog)
                    want = {'type': 'undefined', 'value': None}
                else:
                    enter_file_name(dialog, scratch / answer, lambda: dialog in find_windows(pid=run.pid),
                                    location=True)
                    # (pathlib drops a trailing slash)
                    path = str(scratch / expected) + ('/' if expected.endswith('/') else '')
                    want = {'type': 'string', 'value': path}
                self.assertEqual(run.result(tag), want)
                wait_for(lambda: not self.other_windows(run, main), 'no window but the main one (no question)')
        # Saving only names the file.
        self.assertEqual(sorted(p.name for p in scratch.iterdir()), ['existing.txt', 'pick.txt', 'pickdir'])
        self.assertEqual((scratch / 'existing.txt').read_bytes(), b'keep me')
        self.assertEqual((scratch / 'existing.txt').stat().st_mtime_ns, before)

    def test_download_dialog_offers_the_name_confirmed_last(self):
        run = self.new_run('download')
        run.extra_env['G_MESSAGES_DEBUG'] = 'vantorel'
        run.start()
        run.result('ready')
        main = run.main_window()
        target = run.scratch / 'kept' / 'saved-once.zip'
        target.parent.mkdir()
        expected = (APPS / 'download' / 'files' / 'sample.zip').read_bytes()
        still_open = lambda: bool(self.other_windows(run, main))  # noqa: E731

        run.eval("document.getElementById('zip').click(); 'clicked'")
        enter_file_name(self.new_window(run, main, 'the save dialog'), target, still_open)
        wait_for(lambda: target.exists() and target.read_bytes() == expected, 'the first save')
        target.unlink()

        # Confirming the offered name as it stands saves to the same place.
        run.eval("document.getElementById('zip').click(); 'clicked'")
        dialog = self.new_window(run, main, 'the save dialog again')
        for _ in range(3):
            time.sleep(0.5)  # the chooser takes keys once it has settled
            focus(dialog)
            press('Return')
            try:
                wait_for(lambda: not still_open(), 'the save dialog to close', timeout=3)
                break
            except E2EError:
                pass
        wait_for(lambda: target.exists() and target.read_bytes() == expected,
                 'the second save at the offered name %s' % target)
        self.assertEqual(dialog_log(run), [('save', 'ZIP=*.zip', 'ZIP')] * 2)


# Where the Find dialog's controls are, from its top left (native look).
FIND_NEXT_BUTTON = (171, 92)
FIND_PREVIOUS_BUTTON = (69, 92)


class FindTests(DesktopTestCase):
    """The page holds "alpha" in a1..a4 without regard to case, and in a2 and
    a4 with it (apps/desktop/index.html)."""

    def open_find(self, run):
        self.assertEqual(run.eval('[typeof window.external.webFind(), 6 * 7]'), ['undefined', 42])
        find = wait_for(lambda: find_windows(title='Find', pid=run.pid), 'the Find dialog')
        self.assertEqual(len(find), 1)
        # Not modal: the page goes on answering while the dialog is open.
        self.assertEqual(run.eval("'answering'"), 'answering')
        time.sleep(0.3)  # the entry takes keys once the dialog has settled
        return find[0]

    def step(self, run, find, action, current):
        """Sends action to the dialog; returns the selection as (text, id)
        once it has moved, or as it stands when it did not move."""
        focus(find)
        kind, what = action
        if kind == 'type':
            type_text(what)
        elif kind == 'click':
            click(find, *what)
        else:
            press(what)

        def moved():
            # A search that starts again clears the selection for a moment.
            facts = run.eval('selectionFacts()')
            now = (facts['text'], facts['id'])
            return now if now != current and facts['text'] else None
        try:
            return wait_for(moved, 'the selection to move', timeout=3)
        except E2EError:
            return current

    def walk(self, run, find, steps, current):
        for action, expected in steps:
            with self.subTest(action=action, expected=expected):
                got = self.step(run, find, action, current)
                self.assertEqual(got, expected, 'selection after %s from %s' % (action, current))
            current = got
        return current

    def test_typing_and_stepping_select_matches(self):
        run, main = self.start_desktop()
        self.assertEqual(run.eval('selectionFacts()'), {'text': '', 'id': None})
        find = self.open_find(run)
        self.walk(run, find, [
            (('type', 'alp'), ('Alp', 'a1')),
            (('type', 'ha'), ('Alpha', 'a1')),
            (('key', 'Return'), ('alpha', 'a2')),
            (('key', 'Return'), ('ALPHA', 'a3')),
            (('key', 'Return'), ('alpha', 'a4')),
            (('key', 'Return'), ('Alpha', 'a1')),  # wraps around
            (('click', FIND_NEXT_BUTTON), ('alpha', 'a2')),
            (('click', FIND_NEXT_BUTTON), ('ALPHA', 'a3')),
            (('click', FIND_PREVIOUS_BUTTON), ('alpha', 'a2')),
            (('click', FIND_PREVIOUS_BUTTON), ('Alpha', 'a1')),
            # Shift+Enter steps back wherever the focus is (here: on the
            # Previous button, which Enter alone would press).
            (('key', 'shift+Return'), ('alpha', 'a4')),  # wraps around backwards
            (('key', 'shift+Return'), ('ALPHA', 'a3')),
            (('click', FIND_NEXT_BUTTON), ('alpha', 'a4')),
        ], ('', None))
        close_find(run, find)
        self.assertEqual(run.eval("'still here'"), 'still here')

    def visits(self, run, find, action, current, times=2):
        """The matches that `times` repetitions of action select, in turn."""
        seen = []
        for _ in range(times):
            current = self.step(run, find, action, current)
            seen.append(current)
        return seen

    def test_match_case(self):
        run, main = self.start_desktop()
        find = self.open_find(run)
        current = self.walk(run, find, [(('type', 'alpha'), ('Alpha', 'a1'))], ('', None))
        exact = [('alpha', 'a2'), ('alpha', 'a4')]
        # Ticked, only the two exact matches are found. The Next button is
        # clicked, so wherever the key left the focus does not matter.
        with self.subTest(toggle='Alt+C'):
            focus(find)
            press('alt+c')
            self.assertEqual(sorted(self.visits(run, find, ('click', FIND_NEXT_BUTTON), current)), exact,
                             'Next after Match case by Alt+C')
        # A new dialog starts with Match case off; the box by keyboard focus.
        close_find(run, find)
        run.eval('getSelection().removeAllRanges()')
        find = self.open_find(run)
        current = self.walk(run, find, [(('type', 'alpha'), ('Alpha', 'a1'))], ('', None))
        for key in ('Tab', 'space', 'shift+Tab'):  # to the box, tick, back to the entry
            focus(find)
            press(key)
        seen = self.visits(run, find, ('key', 'Return'), current)
        self.assertEqual(sorted(seen), exact, 'Enter after Match case by keyboard')
        # Capitals with Match case: a3 alone.
        focus(find)
        press('ctrl+a')
        self.walk(run, find, [(('type', 'ALPHA'), ('ALPHA', 'a3'))], seen[-1])


class PreviewTests(DesktopTestCase):

    def preview_files(self, run):
        return [e for e in run.temp_entries() if e.startswith('vantorel-preview')]

    def test_preview_shows_the_printed_page_and_cleans_up(self):
        run, main = self.start_desktop()
        for how in ('Escape', 'Close button'):
            with self.subTest(closed_by=how):
                self.assertEqual(run.eval('typeof window.external.webPreview()'), 'undefined')
                preview = wait_for(lambda: find_windows(title='Print Preview', pid=run.pid), 'the preview')
                self.assertEqual(len(preview), 1)
                preview = preview[0]
                self.assertEqual(len(self.preview_files(run)), 1, 'the PDF while the preview shows')

                def sheet_with_text():
                    image = window_image(preview)
                    white = dark = 0
                    for y in range(image.height):
                        row = image.pixels[y * image.width:(y + 1) * image.width]
                        whites = row.count(0xFFFFFF)
                        if whites < image.width // 2:
                            continue  # not across a sheet
                        white += whites
                        dark += sum(1 for p in row if sum(rgb_of(p)) < 150)
                    share = white / float(image.width * image.height)
                    self.assertGreater(share, 0.3, 'white sheet share of the window')
                    self.assertGreater(dark, 500, 'dark text pixels on the sheet')
                eventually(sheet_with_text, timeout=10)

                focus(preview)
                press('Escape' if how == 'Escape' else 'alt+c')
                wait_for(lambda: not find_windows(title='Print Preview', pid=run.pid), 'the preview to close')
                wait_for(lambda: not self.preview_files(run), 'the PDF to go with the preview')
                self.assertEqual(run.eval("'page still answers'"), 'page still answers')
        run.signal(signal.SIGTERM)
        self.assertExitsCleanly(run, 'after previews')


class ZoomTests(DesktopTestCase):

    def test_zoom_level_is_stored_and_shown_clamped(self):
        run, main = self.start_desktop()
        self.assertEqual(run.eval('window.external.appGetZoomLevel()'), '100')
        width = run.eval('window.innerWidth')
        # (level set, level read back, innerWidth against 100%). The page
        # shows between 10 and 1000 percent.
        steps = [(5000, '5000', 0.1), (50, '50', 2.0), (50, '50', 2.0), (5, '5', 10.0), (100, '100', 1.0)]
        for level, read, ratio in steps:
            with self.subTest(level=level):
                got = run.eval('[typeof window.external.appSetZoomLevel(%d), window.external.appGetZoomLevel()]'
                               % level)
                self.assertEqual(got, ['undefined', read])

                def shown():
                    now = run.eval('window.innerWidth') / float(width)
                    self.assertLess(abs(now - ratio) / ratio, 0.06, 'innerWidth ratio %.3f, expected %s' % (now, ratio))
                eventually(shown, timeout=5)


class MinimiseTests(DesktopTestCase):
    """Iconic is what a window manager makes of a minimise request; this test
    has a display of its own with openbox."""

    def setUp(self):
        wm = WindowManagerDisplay(tempfile.mkdtemp(prefix='wm-', dir=Config.work_root))
        self.addCleanup(wm.stop)
        wm.start()

    def test_minimise_and_restore_the_shown_windows(self):
        run, main = self.start_desktop()
        run.eval("window.open('popup.html', 'p', 'width=300,height=200'); 1")
        run.result('popup')
        popup = self.new_window(run, main, 'the pop-up')
        windows = (main, popup)

        def states(expected_wm, hidden):
            def check():
                for wid in windows:
                    self.assertEqual(wm_state(wid), expected_wm, 'WM_STATE of 0x%x' % wid)
                    self.assertEqual('_NET_WM_STATE_HIDDEN' in window_facts(wid).states, hidden,
                                     '_NET_WM_STATE_HIDDEN of 0x%x' % wid)
            eventually(check, timeout=10)

        states('Normal', False)
        self.assertIsNone(run.eval('window.external.appMinimize()'))
        states('Iconic', True)
        self.assertIsNone(run.eval('window.external.appRestore()'))
        states('Normal', False)
