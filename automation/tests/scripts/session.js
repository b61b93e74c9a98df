// What a JScript user does with a session: create it, connect, use options
// and transactions, and catch its errors as exceptions.
// Argument: the directory of the engine's library (dblib7.dll).
var E_UNEXPECTED = 0x8000FFFF | 0;
var passed = 0, failed = 0;

function checkEqual(actual, expected, what) {
    if (actual === expected) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED: " + what + ": got [" + actual + "], expected [" + expected + "]");
    }
}

// The error a call raises, or null.
function errorOf(call) {
    try {
        call();
    } catch (e) {
        return e;
    }
    return null;
}

var engineDir = WScript.Arguments(0);
var fso = new ActiveXObject("Scripting.FileSystemObject");
var scratch = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName());
fso.CreateFolder(scratch);
var dbFile = fso.BuildPath(scratch, "jscript.db");
fso.CreateTextFile(dbFile).Close();

function newSession(file) {
    var s = new ActiveXObject("QELASA.XAsaSession");
    s.LibraryPath = engineDir;
    s.LoginDatabase = file;
    s.LoginUser = "dba";
    s.LoginPassword = "sql";
    s.ClientParams = "dbf=" + file;
    return s;
}

var s = newSession(dbFile);
checkEqual(s.Connected, false, "a new session is not connected");
checkEqual(s.ServerType, 0, "default ServerType");
s.ServerType = 2;
checkEqual(s.ServerType, 2, "ServerType from an integer");
s.ServerType = 0;
s.CommitOnDisconnect = false;
checkEqual(s.CommitOnDisconnect, false, "CommitOnDisconnect");

s.Open();
checkEqual(s.Connected, true, "Open connects");
checkEqual(s.SetOption("blocking_timeout", "900"), true, "SetOption");
checkEqual(s.IsWorking(), false, "no request is running");
s.StartTransaction();
checkEqual(s.InTransaction, true, "StartTransaction");
s.Commit();
checkEqual(s.InTransaction, false, "Commit");

var e = errorOf(function () { s.StartTransaction(); s.StartTransaction(); });
checkEqual(e !== null, true, "a second StartTransaction throws");
if (e !== null) {
    checkEqual(e.number, E_UNEXPECTED, "with E_UNEXPECTED");
    checkEqual(e.description, "A user transaction is already in progress", "and its text");
}
s.Rollback();

checkEqual(s.SetOption("no_such_option", "1"), false, "a database error returns false");
checkEqual(s.LastErrorCode < 0, true, "and leaves its code");
s.WantExceptions = true;
e = errorOf(function () { s.SetOption("no_such_option", "1"); });
checkEqual(e !== null && e.description === s.LastError, true,
           "with WantExceptions it throws the database's text");

e = errorOf(function () { s.Backup(scratch, 9); });
checkEqual(e !== null && e.description ===
           "ABackupType must be one of the AsaBackupType values 0 to 6, not 9", true,
           "a backup type outside the enumeration is refused");

s.Close();
checkEqual(s.Connected, false, "Close");
s = null;
CollectGarbage();

try {
    fso.DeleteFolder(scratch, true);
} catch (ignored) {
}
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
