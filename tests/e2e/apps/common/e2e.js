// Page side of the end-to-end harness, packed at the root of every fixture
// application. The harness starts a package with a result base path as the
// first parameter. Pages report JSON values to "<base>.<tag>", and a page
// that serves a channel runs the JavaScript that the harness leaves in
// "<base>.<channel>.cmd.<n>" (n = 1, 2, ...) and answers in
// "<base>.<channel>.reply.<n>" with {ok, value} or {ok: false, error}.
(function () {
  var x = window.external;
  var base = x.appParamStr(1);

  function report(tag, value) {
    x.appWriteFile(base + '.' + tag, JSON.stringify(value === undefined ? null : value));
  }

  function serve(channel) {
    var next = 1;
    function tick() {
      var cmd = base + '.' + channel + '.cmd.' + next;
      if (x.appFileExists(cmd)) {
        var reply;
        try {
          // Indirect eval: the command runs in the page's global scope.
          reply = { ok: true, value: (0, eval)(x.appReadFile(cmd)) };
        } catch (e) {
          reply = { ok: false, error: String(e) };
        }
        try {
          x.appWriteFile(base + '.' + channel + '.reply.' + next, JSON.stringify(reply));
        } catch (e) {
          x.appWriteFile(base + '.' + channel + '.reply.' + next,
                         JSON.stringify({ ok: false, error: 'reply not serialisable: ' + e }));
        }
        next++;
      }
      setTimeout(tick, 100);
    }
    tick();
  }

  window.E2E = { base: base, report: report, serve: serve };
})();
