// The script side of the COM benchmark in JScript: rows per second of an
// OpenRead, Next and FieldValues loop over five columns, and the time of one
// FieldValues read next to the same call of the empty-call object. The
// table is the one fetch.vbs makes (run.sh runs that first).
// Arguments: the engine's library directory, the database file, the rows and
// the calls timed for each column.
var passed = 0;
var failed = 0;

function check(condition, what) {
    if (condition) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAILED: " + what);
    }
}

var engineDir = WScript.Arguments(0);
var dbFile = WScript.Arguments(1);
var rows = parseInt(WScript.Arguments(2), 10);
var calls = parseInt(WScript.Arguments(3), 10);

var s = new ActiveXObject("QELASA.XAsaSession");
s.LibraryPath = engineDir;
s.LoginDatabase = dbFile;
s.LoginUser = "dba";
s.LoginPassword = "sql";
s.ClientParams = "dbf=" + dbFile;
s.WantRowCounts = false;
s.Open();
var q = new ActiveXObject("QELASA.XAsaSQL");
q.Session = s;
q.WantExceptions = true;

function now() {
    return new Date().getTime() / 1000;
}

// --- The fetch ------------------------------------------------------------------------
q.MaxFetchCount = 100;
var fetched = 0;
var v0, v1, v2, v3, v4;
var started = now();
q.OpenRead("SELECT i, d, s, day, n FROM bench");
do {
    v0 = q.FieldValues(0);
    v1 = q.FieldValues(1);
    v2 = q.FieldValues(2);
    v3 = q.FieldValues(3);
    v4 = q.FieldValues(4);
    fetched++;
} while (q.Next());
var seconds = now() - started;
q.Close();
check(fetched === rows, "every row arrives (" + fetched + ")");
check(v0 === rows && v2 === "row number " + rows + " of the benchmark", "the last row's values");
WScript.Echo("fetch: " + fetched + " rows x 5 columns in " + seconds.toFixed(2) + " s: " +
             Math.round(fetched / seconds) + " rows/s");

// --- One call ---------------------------------------------------------------------------
// Per call: the loop with the call less the same loop without it, each the
// best of a few rounds, as other work on the machine only ever adds time.
var rounds = 5;
var e = new ActiveXObject("QelBench.EmptyCall");
check(e.FieldValues(3) === 3, "the empty call hands its argument back");
q.OpenRead("SELECT i, d, s, day, n FROM bench");
var fieldSum = 0;
var emptySum = 0;
var fieldStatements = 0;
var emptyStatements = 0;
var v, n;
// Not typeof: Wine's JScript fails on a date value there.
var columnTypes = ["integer", "double", "varchar(40)", "date", "numeric"];
for (var column = 0; column < 5; column++) {
    var loopTime = Infinity, emptyTime = Infinity, fieldTime = Infinity;
    for (var attempt = 0; attempt < rounds; attempt++) {
        started = now();
        for (n = 0; n < calls; n++) {
            v = column;
        }
        loopTime = Math.min(loopTime, now() - started);
        started = now();
        for (n = 0; n < calls; n++) {
            v = e.FieldValues(column);
        }
        emptyTime = Math.min(emptyTime, now() - started);
        started = now();
        for (n = 0; n < calls; n++) {
            v = q.FieldValues(column);
        }
        fieldTime = Math.min(fieldTime, now() - started);
    }
    var emptyCall = (emptyTime - loopTime) / calls;
    var fieldCall = (fieldTime - loopTime) / calls;
    emptySum += emptyCall;
    fieldSum += fieldCall;
    emptyStatements += emptyTime;
    fieldStatements += fieldTime;
    WScript.Echo("column " + column + " (" + columnTypes[column] + "): FieldValues " +
                 (fieldCall * 1e6).toFixed(2) + " us, empty call " + (emptyCall * 1e6).toFixed(2) +
                 " us, ours " + (100 * (fieldCall - emptyCall) / fieldCall).toFixed(1) + "%");
}
q.Close();
WScript.Echo("share of our code in one FieldValues read (5 columns): " +
             (100 * (fieldSum - emptySum) / fieldSum).toFixed(1) + "% of the call, " +
             (100 * (fieldStatements - emptyStatements) / fieldStatements).toFixed(1) +
             "% of the statement with its loop");
s.Close();

WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
