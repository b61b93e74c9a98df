// The nightly backup: the database and its transaction log into a folder
// named after the day (YYYY-MM-DD), one progress line per file through the
// event connector; the folders of the last <keep> days (default 7) are kept,
// older ones removed.
// Usage: cscript nightly-backup.js <library directory> <database file> <backup root> [keep]
if (WScript.Arguments.length < 3) {
    WScript.Echo("usage: cscript nightly-backup.js <library directory> <database file> <backup root> [keep]");
    WScript.Quit(2);
}
var libraryDir = WScript.Arguments(0);
var dbFile = WScript.Arguments(1);
var backupRoot = WScript.Arguments(2);
var keep = WScript.Arguments.length > 3 ? parseInt(WScript.Arguments(3), 10) : 7;

function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
}
function dayName(date) {
    return date.getFullYear() + "-" + twoDigits(date.getMonth() + 1) + "-" + twoDigits(date.getDate());
}
var now = new Date();
var day = dayName(now);

var fso = new ActiveXObject("Scripting.FileSystemObject");
if (!fso.FolderExists(backupRoot)) {
    fso.CreateFolder(backupRoot);
}
var target = fso.BuildPath(backupRoot, day);
if (fso.FolderExists(target)) {
    fso.DeleteFolder(target, true); // a second run the same night replaces the first
}
fso.CreateFolder(target);

var session = new ActiveXObject("QELASA.XAsaSession");
session.LibraryPath = libraryDir;
session.LoginDatabase = dbFile;
session.ClientParams = "dbf=" + dbFile;
session.LoginUser = "dba";
session.Open();

// Wine's script host binds no events itself; the connector calls our handler.
var files = 0;
var progress = {
    OnBackup: function (sender, backupFile, currPage, numOfPages, abortBackup) {
        if (currPage === numOfPages) {
            files++;
            WScript.Echo("  " + fso.GetFileName(backupFile.replace(/\//g, "\\")) + ": " +
                         numOfPages + " page(s)");
        }
        return false; // true would abort the backup
    }
};
var connector = new ActiveXObject("QelEvents.Connector");
connector.Connect(session, progress, "");

WScript.Echo("Backing up " + dbFile + " into " + target);
var ok = session.Backup(target, 0);
connector.Disconnect();
if (!ok) {
    WScript.Echo("The backup failed: " + session.LastError);
    WScript.Quit(1);
}
session.Close();

// Folders of the days before the last <keep> go; a year back is looked at,
// by date, since Wine's file system object cannot enumerate folders to JScript.
var removed = 0;
for (var age = keep; age < keep + 366; age++) {
    var old = fso.BuildPath(backupRoot, dayName(new Date(now.getTime() - age * 86400000)));
    if (fso.FolderExists(old)) {
        fso.DeleteFolder(old, true);
        removed++;
    }
}
WScript.Echo("Backed up " + files + " file(s); backups older than " + keep + " day(s): " +
             removed + " removed.");
