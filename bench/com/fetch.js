// The script side of the COM benchmark in JScript: rows per second of an
// OpenRead, Next and FieldValues loop over five columns; our share of one
// FieldValues read of each column type next to the same call of the
// empty-call object; and Next, EOF and RowPos against the empty object's.
// The table is the one fetch.vbs makes (run.sh runs that first).
// Arguments: the engine's library directory, the database file, the rows and
// the calls of a timed round (the table holds more rows than that).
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
// Each round times the same number of calls one way after the other: the
// bare loop, the empty-call object's member of the same shape, and ours. A
// round gives our share of the call, (ours - empty) / (ours - loop), and the
// ratio of the calls, (ours - loop) / (empty - loop); the median over the
// rounds is what counts, as the load of the machine comes and goes. A read
// is also timed against an empty call that gives back a value of the
// column's own type (held), so that the host's part in taking a string or a
// date back counts on both sides; the plain empty call gives back its
// integer argument.
var rounds = 21;
var e = new ActiveXObject("QelBench.EmptyCall");
var h = new ActiveXObject("QelBench.EmptyCall");
check(e.FieldValues(3) === 3, "the empty call hands its argument back");

function median(values) {
    var sorted = values.slice(0).sort(function (a, b) { return a - b; });
    return sorted[(sorted.length - 1) / 2];
}
function loopRound(column, count) {
    var v, started = e.Seconds;
    for (var n = 0; n < count; n++) {
        v = column;
    }
    return e.Seconds - started;
}
function fieldRound(o, column, count) {
    var v, started = e.Seconds;
    for (var n = 0; n < count; n++) {
        v = o.FieldValues(column);
    }
    return e.Seconds - started;
}
function nextRound(o, count) {
    var v, started = e.Seconds;
    for (var n = 0; n < count; n++) {
        v = o.Next();
    }
    return e.Seconds - started;
}
function eofRound(o, count) {
    var v, started = e.Seconds;
    for (var n = 0; n < count; n++) {
        v = o.EOF;
    }
    return e.Seconds - started;
}
function rowPosRound(o, count) {
    var v, started = e.Seconds;
    for (var n = 0; n < count; n++) {
        v = o.RowPos;
    }
    return e.Seconds - started;
}
// timeOf(o) times one round of the call on o; before(), when given, runs
// before our round (outside the time); withHeld adds the empty call that
// gives back the held value.
function measure(timeOf, before, withHeld) {
    var shares = [], sameTypeShares = [], ratios = [], ours = [], empty = [];
    for (var round = 0; round < rounds; round++) {
        var loop = loopRound(0, calls);
        var emptyTime = timeOf(e);
        var heldTime = withHeld ? timeOf(h) : emptyTime;
        if (before) {
            before();
        }
        var ourTime = timeOf(q);
        shares.push((ourTime - emptyTime) / (ourTime - loop));
        sameTypeShares.push((ourTime - heldTime) / (ourTime - loop));
        ratios.push((ourTime - loop) / (emptyTime - loop));
        ours.push((ourTime - loop) / calls);
        empty.push((emptyTime - loop) / calls);
    }
    return {share: median(shares), sameTypeShare: median(sameTypeShares), ratio: median(ratios),
            ours: median(ours), empty: median(empty)};
}
function us(seconds) {
    return (seconds * 1e6).toFixed(2) + " us";
}

q.MaxFetchCount = 100;
q.OpenRead("SELECT i, d, s, day, n FROM bench");
var columnTypes = ["integer", "double", "text", "date", "numeric"];
for (var column = 0; column < 5; column++) {
    h.Hold(column, q.FieldValues(column));
}
for (var column = 0; column < 5; column++) {
    var read = measure(function (o) { return fieldRound(o, column, calls); }, null, true);
    WScript.Echo("share FieldValues " + columnTypes[column] + ": " +
                 (100 * read.share).toFixed(1) + "%, against the same type " +
                 (100 * read.sameTypeShare).toFixed(1) + "% (ours " + us(read.ours) +
                 ", empty call " + us(read.empty) + ")");
}
var reopen = function () { q.OpenRead("SELECT i, d, s, day, n FROM bench"); };
// (No comma after the last element: this JScript counts one more.)
var navigation = [
    ["Next", function (o) { return nextRound(o, calls); }, reopen],
    ["EOF", function (o) { return eofRound(o, calls); }, null],
    ["RowPos", function (o) { return rowPosRound(o, calls); }, null]
];
for (var i = 0; i < navigation.length; i++) {
    var step = measure(navigation[i][1], navigation[i][2], false);
    WScript.Echo("navigation " + navigation[i][0] + ": " + step.ratio.toFixed(2) +
                 "x the empty call (ours " + us(step.ours) + ", empty call " + us(step.empty) +
                 ")");
}
q.Close();
s.Close();

WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
