' The script side of the COM benchmark: rows per second of an OpenRead, Next
' and FieldValues loop over five columns, and the time of one FieldValues
' read next to the same call of the empty-call object.
' Arguments: the engine's library directory, the database file, the rows and
' the calls timed for each column.
Option Explicit

Dim passed, failed
passed = 0
failed = 0

Sub Check(condition, what)
    If condition Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAILED: " & what
    End If
End Sub

Dim engineDir, dbFile, rows, calls
engineDir = WScript.Arguments(0)
dbFile = WScript.Arguments(1)
rows = CLng(WScript.Arguments(2))
calls = CLng(WScript.Arguments(3))

' The engine opens an empty file as an empty database.
Dim fso
Set fso = CreateObject("Scripting.FileSystemObject")
If Not fso.FileExists(dbFile) Then fso.CreateTextFile(dbFile).Close

' Declared side by side: Wine's VBScript finds a global by a search through
' the globals, so its place in the declarations shows in the time of a call.
Dim s, q, e
Set s = CreateObject("QELASA.XAsaSession")
s.LibraryPath = engineDir
s.LoginDatabase = dbFile
s.LoginUser = "dba"
s.LoginPassword = "sql"
s.ClientParams = "dbf=" & dbFile
s.WantRowCounts = False
s.Open
Set q = CreateObject("QELASA.XAsaSQL")
Set q.Session = s
q.WantExceptions = True

' The table of the native benchmarks, made once for this row count.
Function TableRows()
    TableRows = -1
    On Error Resume Next
    q.OpenRead "SELECT count(*) FROM bench"
    If Err.Number = 0 Then TableRows = q.FieldValues(0)
    On Error GoTo 0
    q.Close
End Function

If TableRows() <> rows Then
    Dim digit, factors, number, scale, i
    q.ExecuteImmediate "DROP TABLE IF EXISTS bench"
    q.ExecuteImmediate "DROP TABLE IF EXISTS digits"
    q.ExecuteImmediate "CREATE TABLE bench (i INTEGER, d DOUBLE, s VARCHAR(40), day DATE, n NUMERIC(12,2))"
    q.ExecuteImmediate "CREATE TABLE digits (x INTEGER)"
    For digit = 0 To 9
        q.ExecuteImmediate "INSERT INTO digits VALUES (" & digit & ")"
    Next
    ' In chunks of at most 100,000 rows: one statement of a million runs the
    ' engine of a 32-bit process out of memory.
    number = ""
    factors = ""
    scale = 1
    i = 0
    Do While scale < rows And scale < 100000
        If factors <> "" Then number = number & " + ": factors = factors & ", "
        number = number & scale & " * d" & i & ".x"
        factors = factors & "digits d" & i
        scale = scale * 10
        i = i + 1
    Loop
    Dim base
    For base = 0 To rows - 1 Step scale
        q.ExecuteImmediate "INSERT INTO bench SELECT x, x * 0.5, 'row number ' || x || ' of the benchmark', " & _
            "date('2000-01-01', '+' || (x % 9000) || ' days'), round(x / 7.0, 2) " & _
            "FROM (SELECT " & (base + 1) & " + " & number & " AS x FROM " & factors & ") " & _
            "WHERE x <= " & rows
    Next
    s.Commit
End If
Check TableRows() = rows, "the table holds " & rows & " rows"

' --- The fetch ------------------------------------------------------------------------
Dim started, seconds, fetched, v0, v1, v2, v3, v4
q.MaxFetchCount = 100
fetched = 0
started = Timer
q.OpenRead "SELECT i, d, s, day, n FROM bench"
Do
    v0 = q.FieldValues(0)
    v1 = q.FieldValues(1)
    v2 = q.FieldValues(2)
    v3 = q.FieldValues(3)
    v4 = q.FieldValues(4)
    fetched = fetched + 1
Loop While q.Next
seconds = Timer - started
q.Close
Check fetched = rows, "every row arrives (" & fetched & ")"
Check v0 = rows And v2 = "row number " & rows & " of the benchmark", "the last row's values"
WScript.Echo "fetch: " & fetched & " rows x 5 columns in " & FormatNumber(seconds, 2) & _
    " s: " & FormatNumber(fetched / seconds, 0) & " rows/s"

' --- One call ---------------------------------------------------------------------------
' Per call: the loop with the call less the same loop without it, each the
' best of a few rounds, as other work on the machine only ever adds time.
Const kRounds = 5
Dim column, loopTime, emptyTime, fieldTime, n, v, emptyCall, fieldCall, fieldSum, emptySum
Dim emptyStatements, fieldStatements
Dim attempt, took
Set e = CreateObject("QelBench.EmptyCall")
Check e.FieldValues(3) = 3, "the empty call hands its argument back"
q.OpenRead "SELECT i, d, s, day, n FROM bench"
fieldSum = 0
emptySum = 0
emptyStatements = 0
fieldStatements = 0
For column = 0 To 4
    loopTime = 1E+30
    emptyTime = 1E+30
    fieldTime = 1E+30
    For attempt = 1 To kRounds
        started = Timer
        For n = 1 To calls
            v = column
        Next
        took = Timer - started
        If took < loopTime Then loopTime = took
        started = Timer
        For n = 1 To calls
            v = e.FieldValues(column)
        Next
        took = Timer - started
        If took < emptyTime Then emptyTime = took
        started = Timer
        For n = 1 To calls
            v = q.FieldValues(column)
        Next
        took = Timer - started
        If took < fieldTime Then fieldTime = took
    Next
    emptyCall = (emptyTime - loopTime) / calls
    fieldCall = (fieldTime - loopTime) / calls
    emptySum = emptySum + emptyCall
    fieldSum = fieldSum + fieldCall
    emptyStatements = emptyStatements + emptyTime
    fieldStatements = fieldStatements + fieldTime
    WScript.Echo "column " & column & " (" & TypeName(v) & "): FieldValues " & _
        FormatNumber(fieldCall * 1000000, 2) & " us, empty call " & _
        FormatNumber(emptyCall * 1000000, 2) & " us, ours " & _
        FormatNumber(100 * (fieldCall - emptyCall) / fieldCall, 1) & "%"
Next
q.Close
WScript.Echo "share of our code in one FieldValues read (5 columns): " & _
    FormatNumber(100 * (fieldSum - emptySum) / fieldSum, 1) & "% of the call, " & _
    FormatNumber(100 * (fieldStatements - emptyStatements) / fieldStatements, 1) & _
    "% of the statement with its loop"
s.Close

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
