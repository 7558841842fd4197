#!/usr/bin/python3
"""Runs the end-to-end suite: the packaged runtime under one Xvfb, driven
from the outside.

    run_e2e.py --runtime BUILD/vantorel --packer BUILD/vantorel-pack [-k PATTERN] [-v]

Needs Xvfb, xdotool, xprop, xwininfo and python3-xlib (Debian's system
Python has it; a separate Python may not). VT_E2E_KEEP=1 keeps every run's
folder; VT_E2E_TIMEOUT changes the wait limit (seconds).
"""

import argparse
import importlib.util
import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402


class DiagnosingResult(unittest.TextTestResult):
    """Prints the runtime's output of every run of a failing test."""

    def _diagnose(self, test, latest_only=False):
        if not hasattr(test, 'runs'):
            return
        # A failed case of a table: only the run that the case started.
        runs = test.runs(latest_only)
        for run in runs:
            self.stream.writeln('--- run %s: %s' % (run.label, ' '.join(getattr(run, 'argv', []))))
            self.stream.writeln(run.diagnostics())

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._diagnose(test)

    def addError(self, test, err):
        super().addError(test, err)
        if isinstance(test, unittest.TestCase):
            self._diagnose(test)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._diagnose(test, latest_only=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--runtime', required=True, help='the vantorel runtime executable')
    parser.add_argument('--packer', required=True, help='the vantorel-pack executable')
    parser.add_argument('-k', dest='patterns', action='append', help='only tests whose name contains this')
    parser.add_argument('-v', '--verbose', action='store_true')
    options = parser.parse_args()

    missing = [tool for tool in ('Xvfb', 'xdotool', 'xprop', 'xwininfo') if shutil.which(tool) is None]
    if importlib.util.find_spec('Xlib') is None:
        missing.append('python3-xlib (for %s)' % sys.executable)
    if missing:
        print('e2e: missing: %s (scripts/setup.sh installs them)' % ', '.join(missing), file=sys.stderr)
        return 2
    for name in ('runtime', 'packer'):
        if not os.access(getattr(options, name), os.X_OK):
            print('e2e: %s is not an executable: %s' % (name, getattr(options, name)), file=sys.stderr)
            return 2

    harness.Config.runtime = Path(options.runtime).resolve()
    harness.Config.packer = Path(options.packer).resolve()
    harness.Config.work_root = tempfile.mkdtemp(prefix='vt-e2e-')
    xvfb = harness.Xvfb()
    ok = False
    try:
        harness.Config.display = xvfb.start()
        loader = unittest.TestLoader()
        if options.patterns:
            loader.testNamePatterns = ['*%s*' % p for p in options.patterns]
        suite = loader.discover(str(HERE), pattern='test_*.py', top_level_dir=str(HERE))
        runner = unittest.TextTestRunner(verbosity=2 if options.verbose else 1, resultclass=DiagnosingResult)
        result = runner.run(suite)
        ok = result.wasSuccessful() and result.testsRun > 0
    finally:
        xvfb.stop()
        if ok and not harness.KEEP:
            shutil.rmtree(harness.Config.work_root, ignore_errors=True)
        else:
            print('e2e: run folders kept in %s' % harness.Config.work_root, file=sys.stderr)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
