"""Start and end of the application: the close query, Escape, termination
signals, the password prompt, and the runtime without an archive."""

import re
import signal

from harness import (Config, RuntimeTestCase, click, find_windows, focus, holds_for, press, registry_values,
                     send_delete_window, type_text, wait_for, window_facts)

# Answers of the page's appCanClose(0) and whether the window closes.
KEEPING_ANSWERS = ['false', 'zero', 'undefined', 'null', 'text-five']
CLOSING_ANSWERS = ['absent', 'true', 'minus-one', 'text-minus-one', 'text-word', 'object', 'throws']


def archive_copies(run):
    """Temporary files named like the runtime's own: ten letters, maybe an
    extension."""
    return [e for e in run.temp_entries() if re.fullmatch(r'[A-Za-z]{10}(\.[^/]*)?', e)]


def close_calls(run, count):
    """The page's log of appCanClose calls once it holds count calls."""
    log = run.peek('canclose') or []
    return log if len(log) >= count else None


class CloseQueryTests(RuntimeTestCase):

    def start_shell(self, config=None, label=None):
        run = self.launch('shell', config, label=label)
        run.result('ready')
        return run, run.main_window()

    def test_answers_that_keep_the_window_open(self):
        run, main = self.start_shell()
        for calls, answer in enumerate(KEEPING_ANSWERS, start=1):
            with self.subTest(answer=answer):
                run.eval("setAnswer('%s')" % answer)
                send_delete_window(main)
                wait_for(lambda: close_calls(run, calls), 'appCanClose to be asked')
                self.assertKeepsRunning(run, 'answer %s' % answer)
                self.assertEqual(run.peek('canclose'), [[0]] * calls,
                                 'one call with exactly one argument, 0, per close request')
        # And the close goes ahead once the page agrees.
        run.eval("setAnswer('true')")
        send_delete_window(main)
        self.assertExitsCleanly(run, 'after the page agreed')

    def test_answers_that_close_the_window(self):
        for answer in CLOSING_ANSWERS:
            with self.subTest(answer=answer):
                run, main = self.start_shell(label='close ' + answer)
                self.assertEqual(run.eval("setAnswer('%s')" % answer),
                                 'undefined' if answer == 'absent' else 'function')
                self.assertNotEqual(archive_copies(run), [], 'the archive copy should be in TMPDIR while running')
                send_delete_window(main)
                self.assertExitsCleanly(run, 'answer %s' % answer)
                if answer != 'absent':
                    self.assertEqual(run.peek('canclose'), [[0]])

    def test_every_close_request_asks_the_page(self):
        def escape(run, main):
            focus(main)
            click(main, 200, 200)
            press('Escape')

        def delete(run, main):
            send_delete_window(main)

        def script_close(run, main):
            run.eval('setTimeout(function () { window.close(); }, 0); 1')

        for case, request in (('close button', delete), ('Escape', escape), ('window.close()', script_close)):
            with self.subTest(request=case):
                run, main = self.start_shell({'AppEscapeClose': 1}, label=case)
                run.eval("setAnswer('false')")
                request(run, main)
                wait_for(lambda: run.peek('canclose'), 'appCanClose to be asked')
                # One request, one question (a page may ask its user).
                self.assertKeepsRunning(run, 'refused ' + case)
                self.assertEqual(run.peek('canclose'), [[0]], 'appCanClose calls for one %s' % case)
                run.eval("setAnswer('true')")
                request(run, main)
                self.assertExitsCleanly(run, 'allowed ' + case)

    def test_escape_without_escape_close_reaches_the_page(self):
        for case, keys in (('key absent', {}), ('key 0', {'AppEscapeClose': 0})):
            with self.subTest(case=case):
                run, main = self.start_shell(keys, label='escape ' + case)
                run.eval("setAnswer('true')")
                focus(main)
                click(main, 200, 200)
                press('Escape')
                self.assertEqual(run.result('keys'), {'escapes': 1}, 'the page sees the key')
                self.assertKeepsRunning(run, 'Escape without AppEscapeClose')
                self.assertIsNone(run.peek('canclose'), 'Escape must not ask to close')
                run.close()

    def test_termination_signals_end_without_asking(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                run, main = self.start_shell(label=sig.name)
                run.eval("setAnswer('false')")
                run.signal(sig)
                self.assertExitsCleanly(run, sig.name)
                self.assertIsNone(run.peek('canclose'), 'a signal must not ask the page')


class PasswordPromptTests(RuntimeTestCase):
    PASSWORD = 'Open Sesame'

    def start_prompt(self):
        run = self.launch('shell', {'AppPassword': self.PASSWORD})
        prompt = wait_for(lambda: run.windows(), 'the password prompt')
        self.assertEqual(len(prompt), 1)
        facts = window_facts(prompt[0])
        self.assertEqual(facts.name, run.title)
        self.assertLess(facts.width * facts.height, 800 * 600, 'a small window: ' + facts.describe())
        self.assertIsNone(run.peek('ready'), 'nothing is served before the password')
        return run, prompt[0]

    def test_the_right_text_opens_the_application(self):
        run, prompt = self.start_prompt()
        focus(prompt)
        type_text(self.PASSWORD.lower())
        press('Return')
        press('Escape')
        self.assertTrue(holds_for(lambda: run.running() and run.windows() == [prompt] and run.peek('ready') is None),
                        'a wrong text, Enter and Escape must leave the prompt as it is')
        # Replace the text: the comparison runs on every change.
        press('ctrl+a')
        press('BackSpace')
        type_text(self.PASSWORD)
        ready = run.result('ready')
        self.assertEqual(ready['href'], 'vtp://app/index.html')
        main = run.main_window()
        self.assertNotEqual(main, prompt, 'the prompt goes, the main window comes')
        self.assertEqual(window_facts(main).width, 800)

    def test_closing_the_prompt_ends_the_process(self):
        run, prompt = self.start_prompt()
        self.assertNotEqual(archive_copies(run), [], 'the archive copy should be in TMPDIR while the prompt shows')
        send_delete_window(prompt)
        self.assertExitsCleanly(run, 'prompt closed')
        self.assertIsNone(run.peek('ready'))


class NoArchiveTests(RuntimeTestCase):
    """The bare runtime: a message, then exit code 0, nothing written."""

    def test_message_then_exit(self):
        def by_key(wid):
            focus(wid)
            press('Return')

        for case, dismiss in (('Return', by_key), ('close button', send_delete_window)):
            with self.subTest(dismiss=case):
                run = self.new_run(app=None, label='no archive ' + case)
                run.start(executable=Config.runtime, with_result=False)
                dialogs = wait_for(lambda: find_windows(pid=run.pid), 'the message window')
                self.assertEqual(len(dialogs), 1)
                self.assertTrue(holds_for(run.running, 0.5), 'the message waits for the user')
                dismiss(dialogs[0])
                self.assertExitsCleanly(run, 'dismissed by ' + case)


class StartupTests(RuntimeTestCase):
    """What the runtime sets up around the application, and a start-up that
    fails."""

    EMULATION_KEYS = ('Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION',
                      'Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_GPU_RENDERING')

    def test_emulation_values_live_while_the_application_runs(self):
        run = self.launch('shell')
        run.result('ready')
        values = registry_values(run.config_home)
        for key in self.EMULATION_KEYS:
            self.assertIn(run.package.name, values.get(key, {}), key)
        run.signal(signal.SIGTERM)
        # Also checks that both values are gone and both keys stay.
        self.assertExitsCleanly(run, 'SIGTERM')

    def test_damaged_archive_is_reported_and_leaves_nothing(self):
        run = self.new_run('shell')
        data = bytearray(run.package.read_bytes())
        data[-40:] = bytes(40)  # the end of central directory record is gone
        run.package.write_bytes(bytes(data))
        run.start()
        dialogs = wait_for(lambda: find_windows(pid=run.pid), 'the error message window')
        self.assertEqual(len(dialogs), 1)
        self.assertTrue(holds_for(run.running, 0.5), 'the message waits for the user')
        send_delete_window(dialogs[0])
        self.assertNotEqual(run.wait_exit(), 0, 'a start-up error ends with a non-zero exit code')
        self.assertIn('Cannot open the archive', run.stderr_path.read_text(errors='replace'))
        self.assertEqual(run.temp_entries(), [], 'left in the temporary folder')

    def test_script_errors_ask_only_when_not_hidden(self):
        for hidden in ('1', '0'):
            with self.subTest(HideJsErrors=hidden):
                run = self.launch('shell', {'HideJsErrors': hidden}, label='errors ' + hidden)
                run.result('ready')
                main = run.main_window()
                run.eval("setTimeout(function () { noSuchFunction(); }, 0); 'scheduled'")
                others = lambda: [w for w in find_windows(pid=run.pid) if w != main]
                if hidden == '1':
                    self.assertTrue(holds_for(lambda: not others(), 1.5), 'a hidden error shows nothing')
                    self.assertEqual(run.eval("'still running'"), 'still running')
                else:
                    prompt = wait_for(others, 'the script error prompt')
                    self.assertEqual(window_facts(prompt[0]).name, run.title)
                    send_delete_window(prompt[0])
                    wait_for(lambda: not others(), 'the prompt to close')
                run.signal(signal.SIGTERM)
                self.assertExitsCleanly(run, 'after a script error')
