// Demo page logic: every call goes through window.external.
var demo = {
  show: function (text) { document.getElementById('out').textContent = text; },
  systemInfo: function () {
    var x = window.external;
    demo.show('Computer: ' + x.appComputerName() + '\nUser: ' + x.appUserName() +
              '\nDocuments: ' + x.appDocsDir());
  },
  writeAndRead: function () {
    var x = window.external;
    var path = x.appDocsDir() + 'vantorel-demo.txt';
    x.appWriteFile(path, 'Written by the demo at ' + new Date().toISOString());
    demo.show('Read back: ' + x.appReadFile(path));
  },
  registry: function () {
    var x = window.external;
    x.appWriteReg('Software\\VantorelDemo', 'Visits', String(Number(x.appReadReg('Software\\VantorelDemo', 'Visits') || 0) + 1));
    demo.show('Visits: ' + x.appReadReg('Software\\VantorelDemo', 'Visits'));
  }
};
// The host asks before the window closes; returning false keeps it open.
function appCanClose(reason) { return !document.getElementById('veto').checked; }
