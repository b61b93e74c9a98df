// A JScript object handles a session's events through the connector: JScript
// has no by-reference arguments, so a handler answers the abort flag with its
// return value. Also a handler that throws, disconnecting, and the errors.
// Argument: the directory of the engine's library (dblib7.dll).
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

var fso = new ActiveXObject("Scripting.FileSystemObject");
var scratch = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName());
fso.CreateFolder(scratch);
var dbFile = fso.BuildPath(scratch, "events.db");
fso.CreateTextFile(dbFile).Close();

var session = new ActiveXObject("QELASA.XAsaSession");
session.LibraryPath = WScript.Arguments(0);
session.LoginDatabase = dbFile;
session.LoginUser = "dba";
session.LoginPassword = "sql";
session.ClientParams = "dbf=" + dbFile;
session.Open();

var targets = 0;
function newTarget() {
    var target = fso.BuildPath(scratch, "backup" + (++targets));
    fso.CreateFolder(target);
    return target;
}

var watcher = {
    pages: 0,
    abortAtPage: 0,
    throwAtPage: 0,
    flags: [],
    OnBackup: function (sender, backupFile, currPage, numOfPages, abortBackup) {
        this.pages++;
        this.flags.push(abortBackup);
        if (currPage === this.throwAtPage) {
            throw new Error("No room left on the target");
        }
        if (currPage === this.abortAtPage) {
            return true;
        }
        // Anything but a Boolean leaves the flag as it is.
        return "carry on";
    }
};

var connector = new ActiveXObject("QelEvents.Connector");
connector.Connect(session, watcher, "");
checkEqual(connector.Connected, true, "Connect connects");
checkEqual(connector.HandledEvents, "OnBackup", "an empty prefix: the events' own names");

checkEqual(session.Backup(newTarget(), 0), true, "a backup nobody aborts");
var allPages = watcher.pages;
checkEqual(allPages > 1, true, "the handler saw the pages");
checkEqual(watcher.flags[0], false, "the abort flag arrives as the Boolean false");

watcher.pages = 0;
watcher.abortAtPage = 1;
checkEqual(session.Backup(newTarget(), 0), false, "the handler's returned true aborts the backup");
checkEqual(watcher.pages, 1, "no page after the abort");

watcher.pages = 0;
watcher.abortAtPage = 0;
watcher.throwAtPage = 1;
checkEqual(session.Backup(newTarget(), 0), true, "a handler that throws does not stop the backup");
checkEqual(watcher.pages, allPages, "every page still reaches it");
checkEqual(connector.LastHandlerError.indexOf("OnBackup failed: "), 0,
           "LastHandlerError names the handler: " + connector.LastHandlerError);

connector.Disconnect();
checkEqual(connector.Connected, false, "Disconnect disconnects");
watcher.pages = 0;
checkEqual(session.Backup(newTarget(), 0), true, "a backup after Disconnect");
checkEqual(watcher.pages, 0, "reaches no handler");

var e = errorOf(function () { connector.Connect(session, {}, "On"); });
checkEqual(e !== null && e.number, 0x80070057 | 0, "an object without handlers is refused");
checkEqual(e !== null && e.description,
           "The handler object has no method for any event of IXAsaSessionEvents: none is named " +
           "\"On\" followed by an event's name (such as OnAfterConnect)", "with a message");
e = errorOf(function () { connector.Connect(null, watcher, ""); });
checkEqual(e !== null && e.description, "Connect needs a source object (it got Null)",
           "a missing source");
checkEqual(errorOf(function () { connector.Connect(session, watcher, ""); }), null,
           "connecting again after the refusals");
e = errorOf(function () { connector.Connect(session, watcher, ""); });
checkEqual(e !== null && e.description,
           "The connector is connected already; call Disconnect first, or use another connector",
           "a second Connect on the same connector");
connector.Disconnect();

session.Close();
try {
    fso.DeleteFolder(scratch, true);
} catch (ignored) {
}
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
