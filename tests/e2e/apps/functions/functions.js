// Calls every family of script functions once the page has loaded and
// reports what each call gave: {type, value} or {error, errorName}. The
// harness passes the result base (parameter 1), a scratch folder
// (parameter 2) and two more parameters to read back.
(function () {
  var x = window.external;
  var scratch = x.appParamStr(2);
  var calls = {};

  function call(name, thunk) {
    try {
      var v = thunk();
      calls[name] = { type: typeof v, value: v === undefined ? null : v };
    } catch (e) {
      calls[name] = { error: String(e && e.message !== undefined ? e.message : e),
                      errorName: e && e.name ? String(e.name) : '' };
    }
  }

  function text(id) {
    var e = document.getElementById(id);
    return e ? e.textContent : null;
  }

  // Names in another letter case, an unknown member, the greeting.
  call('isRuntime', function () { return x.appIsRuntime(); });
  call('isRuntimeUpper', function () { return x.APPISRUNTIME(); });
  call('isRuntimeLower', function () { return x.appisruntime(); });
  call('helloUpperOneArg', function () { return x.SAYHELLO('Ann'); });
  call('helloNoArg', function () { return x.sayhello(); });
  call('unknownMember', function () { return x.appNoSuchFunction(); });
  call('readNoArg', function () { return x.appReadFile(); });

  // System.
  call('paramCount', function () { return x.appParamCount(); });
  call('param0', function () { return x.appParamStr(0); });
  call('param1', function () { return x.appParamStr(1); });
  call('param3', function () { return x.appParamStr(3); });
  call('param4', function () { return x.appParamStr(4); });
  call('param5', function () { return x.appParamStr(5); });
  call('paramMinus1', function () { return x.appParamStr(-1); });
  call('computerName', function () { return x.appComputerName(); });
  call('userName', function () { return x.appUserName(); });
  call('docsDir', function () { return x.appDocsDir(); });
  call('zoom', function () { return x.appGetZoomLevel(); });
  call('zoomPlusTen', function () { return x.appGetZoomLevel() + 10; });

  // Files on disk, beside the executable and in the package.
  call('writeNote', function () { return x.appWriteFile(scratch + '/note.txt', 'first line\nsecond \u2713 line'); });
  call('readNote', function () { return x.appReadFile(scratch + '/note.txt'); });
  call('readPlain', function () { return x.appReadFile(scratch + '/plain.txt'); });
  call('readPackaged', function () { return x.appReadFile('data/packaged.txt'); });
  call('readPackagedSlashes', function () { return x.appReadFile('/data/packaged.txt/'); });
  call('readBeside', function () { return x.appReadFile('beside.txt'); });
  call('readMissing', function () { return x.appReadFile(scratch + '/missing.txt'); });
  call('existsNote', function () { return x.appFileExists(scratch + '/note.txt'); });
  call('existsBeside', function () { return x.appFileExists('beside.txt'); });
  call('existsPackagedOnly', function () { return x.appFileExists('data/packaged.txt'); });
  call('existsMissing', function () { return x.appFileExists(scratch + '/missing.txt'); });
  call('existsNoteStrictTrue', function () { return x.appFileExists(scratch + '/note.txt') === true; });
  call('createDir', function () { return x.appCreateDir(scratch + '/made/deep/er'); });
  call('dirExistsMade', function () { return x.appDirExists(scratch + '/made/deep/er'); });
  call('dirExistsMissing', function () { return x.appDirExists(scratch + '/absent'); });
  call('dirExistsOfFile', function () { return x.appDirExists(scratch + '/note.txt'); });
  call('writeInMade', function () { return x.appWriteFile(scratch + '/made/deep/er/f.txt', 'x'); });
  call('removeFolderTree', function () { return x.appRemoveFile(scratch + '/made'); });
  call('writeDoomed', function () { return x.appWriteFile(scratch + '/doomed.txt', 'x'); });
  call('removeFile', function () { return x.appRemoveFile(scratch + '/doomed.txt'); });
  call('removeMissing', function () { return x.appRemoveFile(scratch + '/doomed.txt'); });
  call('writeIntoMissingFolder', function () { return x.appWriteFile(scratch + '/no-such-folder/x.txt', 'x'); });
  call('dirOfAbsolute', function () { return x.appExtractFileDir('/home/user/a.txt'); });
  call('dirOfRootFile', function () { return x.appExtractFileDir('/a.txt'); });
  call('dirOfBareName', function () { return x.appExtractFileDir('a.txt'); });
  call('dirOfDoubleSlash', function () { return x.appExtractFileDir('//srv//a.txt'); });
  call('dirOfWindowsPath', function () { return x.appExtractFileDir('C:\\data\\a.txt'); });

  // Registry.
  var key = 'Software\\VantorelE2E\\Settings';
  call('regWrite', function () { return x.appWriteReg(key, 'Colour', 'gr\u00fcn'); });
  call('regRead', function () { return x.appReadReg(key, 'Colour'); });
  call('regReadOtherCase', function () { return x.appReadReg('SOFTWARE\\vantorele2e\\settings', 'COLOUR'); });
  call('regReadMissing', function () { return x.appReadReg(key, 'Nothing'); });
  call('regWriteKept', function () { return x.appWriteReg(key, 'Kept', 'stays'); });
  call('regRemove', function () { return x.appRemoveReg(key, 'Colour'); });
  call('regReadRemoved', function () { return x.appReadReg(key, 'Colour'); });
  call('regRemoveAgain', function () { return x.appRemoveReg(key, 'Colour'); });

  E2E.report('functions', {
    href: location.href,
    banner: text('banner'),
    inner: text('inner'),
    unicode: text('unicode'),
    body: document.body.innerHTML,
    calls: calls
  });
})();
