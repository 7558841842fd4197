"""Pages that do not come from the package get no native functions."""

import json
import urllib.parse

from harness import ROOT_NAME, ForeignServer, RuntimeTestCase, holds_for


class ForeignPageTests(RuntimeTestCase):

    @classmethod
    def setUpClass(cls):
        cls.server = ForeignServer()
        cls.addClassCleanup(cls.server.stop)

    def forged_call(self, path, text):
        """The body of a synchronous call of appWriteFile(path, text) as the
        injected bridge posts it."""
        def arg(s):
            return 's%d:%s' % (len(s), s)
        return '12;' + arg(path) + arg(text)

    def test_the_reserved_call_path_serves_package_pages(self):
        # The same request that a foreign page forges below, made by a
        # packaged page: this is what a call looks like, so the refusals
        # below are refusals and not a malformed request.
        run = self.launch('shell')
        run.result('ready')
        target = run.scratch / 'from-package.txt'
        run.eval(
            "(function () { var x = new XMLHttpRequest();"
            " x.open('POST', 'vtp://%s/$vantorel/external', false); x.send(%s); return x.status; })()"
            % (ROOT_NAME, json.dumps(self.forged_call(str(target), 'raw call'))))
        self.assertTrue(target.exists(), 'the call was not made')
        self.assertEqual(target.read_bytes(), b'\xef\xbb\xbfraw call\r\n')

    def test_foreign_pages_cannot_call(self):
        opens = [
            ('pop-up', "window.open(%s, 'foreign', 'width=400,height=300')"),
            ('frame', "(function (f) { f.src = %s; document.body.appendChild(f); })(document.createElement('iframe'))"),
        ]
        for case, script in opens:
            with self.subTest(case=case):
                run = self.launch('shell', label='foreign ' + case)
                run.result('ready')
                via_external = run.scratch / 'via-external.txt'
                via_request = run.scratch / 'via-request.txt'
                rid = 'r%d' % id(run)
                url = self.server.url('foreign.html?' + urllib.parse.urlencode(
                    {'a': str(via_external), 'b': str(via_request), 'root': ROOT_NAME, 'id': rid}))
                run.eval((script % json.dumps(url)) + '; 1')
                seen = self.server.report(rid)
                self.assertTrue(seen['href'].startswith('http://127.0.0.1:'), seen['href'])
                self.assertNotEqual(seen['writeType'], 'function',
                                    'window.external.appWriteFile exists in a foreign page: %r' % seen)
                self.assertEqual(len(seen['forged']), 2, seen)
                self.assertTrue(holds_for(lambda: not via_external.exists() and not via_request.exists()),
                                'a foreign page wrote a file: %r' % seen)
                # The application itself carries on.
                self.assertEqual(run.eval('document.title'), 'shell')
                run.close()
