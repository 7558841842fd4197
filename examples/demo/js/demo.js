// Demo page logic. Every desktop call goes through window.external; the
// functions return text, and the numbers 1 and 0 for yes and no.
(function () {
  var x = window.external;
  var settingsKey = 'Software\\Vantorel Demo';
  var notePath = x.appDocsDir() + 'vantorel-demo-note.txt';
  var unsaved = false;

  function $(id) { return document.getElementById(id); }
  function say(id, text) { $(id).textContent = text; }

  // Files written by appWriteFile carry a byte-order mark and CR LF line ends.
  function plainText(text) { return text.replace(/^\ufeff/, '').replace(/\r\n/g, '\n'); }

  // Notes: a file in the documents folder.
  function loadNote() {
    if (x.appFileExists(notePath)) {
      $('note').value = plainText(x.appReadFile(notePath)).replace(/\n$/, '');
      say('note-state', 'Loaded.');
    } else {
      $('note').value = '';
      say('note-state', 'No note yet.');
    }
    unsaved = false;
  }
  function saveNote() {
    try {
      x.appWriteFile(notePath, $('note').value);
      unsaved = false;
      say('note-state', 'Saved.');
    } catch (e) {
      say('note-state', 'Not saved: ' + e.message);
    }
  }
  function deleteNote() {
    say('note-state', x.appRemoveFile(notePath) ? 'Deleted.' : 'Nothing to delete.');
    $('note').value = '';
    unsaved = false;
  }

  // The note as a file of the user's choosing. The dialogs return undefined
  // when cancelled.
  function exportNote() {
    var path = x.appFileSaveDialog('Text files|*.txt, All files|*', 'txt');
    if (path === undefined) return;
    try {
      x.appWriteFile(path, $('note').value);
      say('note-state', 'Exported to ' + path);
    } catch (e) {
      say('note-state', 'Not exported: ' + e.message);
    }
  }
  function importNote() {
    var path = x.appFileOpenDialog('Text files|*.txt;*.text, All files|*');
    if (path === undefined) return;
    $('note').value = plainText(x.appReadFile(path)).replace(/\n$/, '');
    unsaved = true;
    say('note-state', 'Imported ' + path + ' (not saved yet).');
  }

  // View: zoom steps as the browsers have them.
  var zoomSteps = [50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300];
  function showZoom() { say('zoom-level', x.appGetZoomLevel() + ' %'); }
  function zoomBy(direction) {
    var level = Number(x.appGetZoomLevel());
    var next = level;
    if (direction > 0) next = zoomSteps.find(function (s) { return s > level; }) || level;
    else next = zoomSteps.slice().reverse().find(function (s) { return s < level; }) || level;
    x.appSetZoomLevel(next);
    showZoom();
  }

  // Settings: two values of the current user's registry.
  function applySettings() {
    var name = x.appReadReg(settingsKey, 'Name');
    var accent = x.appReadReg(settingsKey, 'Accent') || '#2b4a6f';
    $('name').value = name;
    $('accent').value = accent;
    document.documentElement.style.setProperty('--accent', accent);
    say('greeting', name ? x.SayHello(name) : 'Tell me your name and I will remember it.');
  }
  function saveSettings() {
    var ok = x.appWriteReg(settingsKey, 'Name', $('name').value) &&
             x.appWriteReg(settingsKey, 'Accent', $('accent').value);
    say('settings-state', ok ? 'Remembered.' : 'Could not write the settings.');
    applySettings();
  }
  function forgetSettings() {
    // A blank value name removes the whole key.
    say('settings-state', x.appRemoveReg(settingsKey, '') ? 'Forgotten.' : 'Nothing remembered.');
    applySettings();
  }

  // This computer: names, folders and the command line.
  function showSystem() {
    say('computer', x.appComputerName());
    say('user', x.appUserName());
    say('docs', x.appDocsDir());
    say('program', x.appParamStr(0));
    var count = Number(x.appParamCount());
    var params = [];
    for (var i = 1; i <= count; i++) params.push(x.appParamStr(i));
    say('params', count ? params.join('  ·  ') : '(none)');
  }

  // The main window asks before it closes; false keeps it open.
  window.appCanClose = function () {
    return !unsaved || confirm('Your note is not saved. Close anyway?');
  };

  $('note-path').textContent = notePath;
  $('note').addEventListener('input', function () { unsaved = true; say('note-state', 'Not saved.'); });
  $('note-save').onclick = saveNote;
  $('note-load').onclick = loadNote;
  $('note-delete').onclick = deleteNote;
  $('settings-save').onclick = saveSettings;
  $('settings-forget').onclick = forgetSettings;
  $('popup').onclick = function () {
    window.open('about.html', 'about', 'width=440,height=320,left=120,top=120,resizable=no');
  };
  $('note-export').onclick = exportNote;
  $('note-import').onclick = importNote;
  $('pick-folder').onclick = function () {
    var folder = x.appDirOpenDialog();
    if (folder !== undefined) say('folder', folder);
  };
  $('find').onclick = function () { x.webFind(); };
  $('preview').onclick = function () { x.webPreview(); };
  $('minimize').onclick = function () {
    x.appMinimize();
    setTimeout(function () { x.appRestore(); }, 2000);
  };
  $('zoom-in').onclick = function () { zoomBy(1); };
  $('zoom-out').onclick = function () { zoomBy(-1); };
  $('zoom-reset').onclick = function () { x.appSetZoomLevel(100); showZoom(); };
  showZoom();
  $('packaged').textContent = x.appReadFile('files/readme.txt');

  loadNote();
  applySettings();
  showSystem();

  // Started with a first parameter: tell whoever started us that the page
  // is up (the demo script takes its screenshot then).
  window.addEventListener('load', function () {
    if (Number(x.appParamCount()) >= 1) x.appWriteFile(x.appParamStr(1), 'ready');
  });
})();
