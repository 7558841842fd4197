// The main page of the shell fixture. It serves the "main" channel, logs
// every Escape key that reaches it ("keys") and every call of appCanClose
// ("canclose"), and answers the close query as setAnswer() chose.
(function () {
  var answers = {
    'true': function () { return true; },
    'false': function () { return false; },
    'minus-one': function () { return -1; },
    'zero': function () { return 0; },
    'undefined': function () { return undefined; },
    'null': function () { return null; },
    'text-minus-one': function () { return '-1'; },
    'text-five': function () { return '5'; },
    'text-word': function () { return 'yes'; },
    'object': function () { return {}; },
    'throws': function () { throw new Error('refused by the page'); }
  };
  var closeCalls = [];
  var escapes = 0;

  window.setAnswer = function (name) {
    if (name === 'absent') {
      delete window.appCanClose;
      return typeof window.appCanClose;
    }
    var answer = answers[name];
    if (!answer) throw new Error('no answer ' + name);
    window.appCanClose = function () {
      closeCalls.push(Array.prototype.slice.call(arguments));
      E2E.report('canclose', closeCalls);
      return answer();
    };
    return typeof window.appCanClose;
  };

  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape') E2E.report('keys', { escapes: ++escapes });
  }, true);

  E2E.report('ready', { href: location.href, innerWidth: window.innerWidth, innerHeight: window.innerHeight });
  E2E.serve('main');
})();
