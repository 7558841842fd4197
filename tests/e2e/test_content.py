"""Pages served from the package, page templates, the script functions as a
page sees them, and links to files offered for saving."""

import os
import pwd
import socket
import time

from harness import (APPS, E2EError, RuntimeTestCase, find_windows, focus, holds_for, press, registry_values, type_text,
                     wait_for)


class PackagedPageTests(RuntimeTestCase):
    """One run of the functions fixture: its index page calls every family of
    functions at load and reports what each call gave."""

    @classmethod
    def setUpClass(cls):
        run = cls.run_ = cls.new_class_run('functions')
        # Files that must exist before the page loads: one on disk, one
        # beside the executable; and a documents folder of the user's own,
        # named through the XDG user folders.
        (run.scratch / 'plain.txt').write_bytes('plain ü text'.encode('utf-8'))
        (run.package.parent / 'beside.txt').write_bytes(b'beside the executable')
        cls.docs = run.home / 'Documents of e2e'
        cls.docs.mkdir()
        (run.config_home / 'user-dirs.dirs').write_text('XDG_DOCUMENTS_DIR="$HOME/Documents of e2e"\n')
        run.start(run.scratch, 'two words', 'dernière')
        cls.report = run.result('functions')
        cls.calls = cls.report['calls']

    def test_index_page_comes_from_the_package(self):
        self.assertEqual(self.report['href'], 'vtp://app/index.html')
        # UTF-8 text of the page survives template expansion byte for byte.
        self.assertEqual(self.report['unicode'], 'Grüße ★ 東京')

    def test_templates_are_expanded_in_passes(self):
        # Each template's bytes replace its marker, final line break included.
        self.assertEqual(self.report['banner'], 'Banner from the package: inner part ✓\n')
        self.assertEqual(self.report['inner'], 'inner part ✓')
        body = self.report['body']
        self.assertNotIn('template:parts/banner.html', body)
        self.assertNotIn('template:parts/inner.html', body)
        # A marker naming no entry stays in the page as the comment it is.
        self.assertIn('<!--template:parts/missing.html-->', body)

    def check_calls(self, table):
        for name, expected in table:
            with self.subTest(call=name):
                got = self.calls.get(name)
                self.assertIsNotNone(got, 'no report for ' + name)
                self.assertNotIn('error', got, '%s raised %s' % (name, got.get('error')))
                self.assertEqual((got['type'], got['value']), expected, name)

    def test_names_in_any_letter_case_resolve(self):
        self.check_calls([
            ('isRuntime', ('number', 1)),
            ('isRuntimeUpper', ('number', 1)),
            ('isRuntimeLower', ('number', 1)),
            ('helloUpperOneArg', ('string', 'Hello Ann!')),
            ('helloNoArg', ('string', 'Hello!')),
            # A count the function does not accept: nothing, undefined.
            ('readNoArg', ('undefined', None)),
        ])

    def test_unknown_member_throws(self):
        got = self.calls['unknownMember']
        self.assertIn('error', got, 'calling an unknown member gave %r' % (got,))
        self.assertEqual(got['errorName'], 'TypeError')

    def test_system_functions(self):
        run = self.run_
        self.check_calls([
            ('paramCount', ('string', '4')),
            ('param0', ('string', str(run.package))),
            ('param1', ('string', str(run.base))),
            ('param3', ('string', 'two words')),
            ('param4', ('string', 'dernière')),
            ('param5', ('undefined', None)),
            ('paramMinus1', ('string', '')),
            ('computerName', ('string', socket.gethostname())),
            ('userName', ('string', pwd.getpwuid(os.geteuid()).pw_name)),
            ('docsDir', ('string', str(self.docs) + '/')),
            ('zoom', ('string', '100')),
            ('zoomPlusTen', ('string', '10010')),
        ])

    def test_file_functions(self):
        self.check_calls([
            ('writeNote', ('undefined', None)),
            # What appWriteFile wrote, read back: the mark and CR LF stay.
            ('readNote', ('string', '\ufefffirst line\r\nsecond ✓ line\r\n')),
            ('readPlain', ('string', 'plain ü text')),
            ('readPackaged', ('string', 'Packaged text, ünïcode ✓\nsecond line\n')),
            ('readPackagedSlashes', ('string', 'Packaged text, ünïcode ✓\nsecond line\n')),
            ('readBeside', ('string', 'beside the executable')),
            ('readMissing', ('string', '')),
            ('existsNote', ('number', 1)),
            ('existsNoteStrictTrue', ('boolean', False)),
            ('existsBeside', ('number', 1)),
            ('existsPackagedOnly', ('number', 0)),
            ('existsMissing', ('number', 0)),
            ('createDir', ('number', 1)),
            ('dirExistsMade', ('number', 1)),
            ('dirExistsMissing', ('number', 0)),
            ('dirExistsOfFile', ('number', 0)),
            ('removeFolderTree', ('number', 1)),
            ('removeFile', ('number', 1)),
            ('removeMissing', ('number', 0)),
            ('dirOfAbsolute', ('string', '/home/user/')),
            ('dirOfRootFile', ('string', '/')),
            ('dirOfBareName', ('string', '/')),
            ('dirOfDoubleSlash', ('string', '//srv//')),
            ('dirOfWindowsPath', ('string', '/')),
        ])

    def test_files_on_disk_after_the_calls(self):
        scratch = self.run_.scratch
        self.assertEqual((scratch / 'note.txt').read_bytes(),
                         b'\xef\xbb\xbffirst line\r\nsecond \xe2\x9c\x93 line\r\n')
        self.assertFalse((scratch / 'made').exists(), 'appRemoveFile left the folder tree')
        self.assertFalse((scratch / 'doomed.txt').exists(), 'appRemoveFile left the file')

    def test_host_error_reaches_the_page_as_an_exception(self):
        got = self.calls['writeIntoMissingFolder']
        self.assertIn('error', got, 'writing below a missing folder gave %r' % (got,))
        self.assertIn('x.txt', got['error'], 'the message should name the file')
        self.assertFalse((self.run_.scratch / 'no-such-folder').exists())

    def test_registry_functions(self):
        self.check_calls([
            ('regWrite', ('number', 1)),
            ('regRead', ('string', 'grün')),
            ('regReadOtherCase', ('string', 'grün')),
            ('regReadMissing', ('string', '')),
            ('regWriteKept', ('number', 1)),
            ('regRemove', ('number', 1)),
            ('regReadRemoved', ('string', '')),
            ('regRemoveAgain', ('number', 0)),
        ])
        # The store in the run's own config folder holds what is left.
        values = registry_values(self.run_.config_home)
        self.assertEqual(values.get('Software\\VantorelE2E\\Settings'), {'Kept': 'stays'})


def enter_file_name(dialog, path, still_open, attempts=3, location=False):
    """Types a full path into a file chooser's name field and confirms it.
    The chooser takes keys only once it has settled (it moves the focus into
    the name field after mapping, and completes folder names as they are
    typed), so a confirmation that did not close it is made again. With
    location, the path goes into the location field (Ctrl+L), which every
    kind of chooser has: open and folder choosers have no name field."""
    for _ in range(attempts):
        time.sleep(0.5)
        focus(dialog)
        if location:
            press('ctrl+l')
        press('ctrl+a')
        type_text(str(path))
        time.sleep(0.5)
        press('Return')
        try:
            wait_for(lambda: not still_open(), 'the file chooser to close', timeout=5)
            return
        except E2EError:
            pass
    raise AssertionError('the file chooser did not take the name %s' % path)


class DownloadLinkTests(RuntimeTestCase):
    """Links to files whose extension is in ExtractFileExts: a save dialog,
    the packaged bytes in the chosen file, and the page stays."""

    def save_dialog(self, run, main):
        def dialogs():
            return [w for w in find_windows(pid=run.pid) if w != main]
        found = wait_for(dialogs, 'a save dialog\n' + run.diagnostics(lazy=True))
        self.assertEqual(len(found), 1, 'expected one dialog window')
        return found[0]

    def test_links_save_the_packaged_file_and_stay_on_the_page(self):
        run = self.launch('download')
        ready = run.result('ready')
        main = run.main_window()
        for link, entry in (('zip', 'sample.zip'), ('txt', 'notes.txt')):
            with self.subTest(link=link):
                target = run.scratch / ('saved-%s-1.%s' % (link, link))
                run.eval("document.getElementById('%s').click(); 'clicked'" % link)
                dialog = self.save_dialog(run, main)
                enter_file_name(dialog, target, lambda: dialog in find_windows(pid=run.pid))
                expected = (APPS / 'download' / 'files' / entry).read_bytes()
                wait_for(lambda: target.exists() and target.read_bytes() == expected,
                         'the packaged %s saved to %s' % (entry, target))
                wait_for(lambda: not [w for w in find_windows(pid=run.pid) if w != main], 'the dialog to close')
                # The navigation was cancelled: the same page, same load.
                self.assertTrue(holds_for(run.running), 'the runtime ended')
                self.assertEqual(run.eval('location.href'), 'vtp://app/index.html')
                self.assertEqual(run.eval('window.loadMark'), ready['loadMark'])

    def test_link_to_a_missing_entry_shows_nothing_and_stays(self):
        run = self.launch('download')
        ready = run.result('ready')
        main = run.main_window()
        run.eval("document.getElementById('missing').click(); 'clicked'")
        self.assertTrue(holds_for(lambda: find_windows(pid=run.pid) == [main]),
                        'a window other than the main window appeared')
        self.assertEqual(run.eval('window.loadMark'), ready['loadMark'])
