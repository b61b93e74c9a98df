// Rows per second of a read of the benchmark table in JScript through
// GetRows(1000) next to the same read through Next and FieldValues, five
// columns: with every value taken into a variable as the FieldValues loop
// takes it (through VBArray's toArray, and through getItem), and with the
// values left in the array; and the loop of five assignments without any
// read. The ways are timed in rounds taken in turn, so that other work on
// the machine falls on all alike, and the median is reported. The table is
// the one fetch.vbs makes (run.sh runs that first).
// Arguments: the engine's library directory, the database file, the rows.
var rounds = 3;
var blockRows = 1000;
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
q.MaxFetchCount = blockRows;

q.OpenRead("SELECT count(*) FROM bench");
check(q.FieldValues(0) === rows, "the table holds " + rows + " rows (fetch.vbs makes it)");
q.Close();

var query = "SELECT i, d, s, day, n FROM bench";
var lastText = "row number " + rows + " of the benchmark";

function now() {
    return new Date().getTime() / 1000;
}

// Each way reads the whole table and returns its rows and the last row's i and s.
var ways = [
    {name: "Next and FieldValues, values into variables", read: function () {
        var fetched = 0, v0, v1, v2, v3, v4;
        q.OpenRead(query);
        do {
            v0 = q.FieldValues(0);
            v1 = q.FieldValues(1);
            v2 = q.FieldValues(2);
            v3 = q.FieldValues(3);
            v4 = q.FieldValues(4);
            fetched++;
        } while (q.Next());
        q.Close();
        return [fetched, v0, v2];
    }},
    {name: "GetRows, values into variables (toArray)", read: function () {
        var fetched = 0, v0, v1, v2, v3, v4;
        q.OpenRead(query);
        for (var block = q.GetRows(blockRows); block !== undefined; block = q.GetRows(blockRows)) {
            // The rows one after the other, each with its five values side by side.
            var values = new VBArray(block).toArray();
            for (var at = 0; at < values.length; at += 5) {
                v0 = values[at];
                v1 = values[at + 1];
                v2 = values[at + 2];
                v3 = values[at + 3];
                v4 = values[at + 4];
                fetched++;
            }
        }
        q.Close();
        return [fetched, v0, v2];
    }},
    {name: "GetRows, values into variables (getItem)", read: function () {
        var fetched = 0, v0, v1, v2, v3, v4;
        q.OpenRead(query);
        for (var block = q.GetRows(blockRows); block !== undefined; block = q.GetRows(blockRows)) {
            var array = new VBArray(block);
            var last = array.ubound(2);
            for (var r = 0; r <= last; r++) {
                v0 = array.getItem(0, r);
                v1 = array.getItem(1, r);
                v2 = array.getItem(2, r);
                v3 = array.getItem(3, r);
                v4 = array.getItem(4, r);
            }
            fetched += last + 1;
        }
        q.Close();
        return [fetched, v0, v2];
    }},
    {name: "GetRows, values left in the array", read: function () {
        var fetched = 0, array = null;
        q.OpenRead(query);
        for (var block = q.GetRows(blockRows); block !== undefined; block = q.GetRows(blockRows)) {
            array = new VBArray(block);
            fetched += array.ubound(2) + 1;
        }
        q.Close();
        var last = array.ubound(2);
        return [fetched, array.getItem(0, last), array.getItem(2, last)];
    }},
    {name: "no read: the loop of five assignments alone", read: function () {
        var v0, v1, v2, v3, v4;
        for (var r = 1; r <= rows; r++) {
            v0 = r;
            v1 = r;
            v2 = r;
            v3 = r;
            v4 = r;
        }
        return [rows, rows, lastText];
    }}
];

function median(values) {
    values.sort(function (a, b) { return a - b; });
    return values[Math.floor(values.length / 2)];
}

var seconds = [];
var way;
for (way = 0; way < ways.length; way++) {
    seconds.push([]);
}
for (var attempt = 0; attempt < rounds; attempt++) {
    for (way = 0; way < ways.length; way++) {
        var started = now();
        var outcome = ways[way].read();
        seconds[way].push(now() - started);
        check(outcome[0] === rows, ways[way].name + ": every row arrives (" + outcome[0] + ")");
        check(outcome[1] === rows && outcome[2] === lastText, ways[way].name + ": the last row");
    }
}
WScript.Echo(rows + " rows x 5 columns, rows per second (median of " + rounds + " rounds):");
var baseRate = rows / median(seconds[0]);
for (way = 0; way < ways.length; way++) {
    var rate = rows / median(seconds[way]);
    WScript.Echo("  " + ways[way].name + ": " + Math.round(rate) + " (" +
                 (rate / baseRate).toFixed(1) + " x)");
}
s.Close();

WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
