// The main page of the desktop fixture. It serves the "main" channel; calls
// that hold the page (file dialogs, alert) go through later(), which answers
// the channel first and reports the call's outcome under its own tag.
(function () {
  function describe(v) {
    return { type: typeof v, value: v === undefined ? null : v };
  }

  window.later = function (tag, thunk) {
    setTimeout(function () {
      var outcome;
      try {
        outcome = describe(thunk());
      } catch (e) {
        outcome = { error: String(e && e.message !== undefined ? e.message : e) };
      }
      E2E.report(tag, outcome);
    }, 0);
    return 'scheduled';
  };

  // What is selected: its text and the id of the element it starts in.
  window.selectionFacts = function () {
    var s = window.getSelection();
    var node = s.rangeCount ? s.getRangeAt(0).startContainer : null;
    var element = node && (node.nodeType === 1 ? node : node.parentElement);
    return { text: s.toString(), id: element ? element.id : null };
  };

  E2E.report('ready', { href: location.href, innerWidth: window.innerWidth });
  E2E.serve('main');
})();
