' Rows per second of a read of the benchmark table through GetRows(1000)
' next to the same read through Next and FieldValues, five columns: with
' every value taken into a variable as the FieldValues loop takes it, with
' the values visited by For Each, and with them left in the array; and the
' loop of five assignments without any read, which bounds what a script can
' do with each value. The ways are timed in rounds taken in turn, so that
' other work on the machine falls on all alike, and the median is reported.
' The table is the one fetch.vbs makes (run.sh runs that first).
' Arguments: the engine's library directory, the database file, the rows.
Option Explicit

Const kRounds = 3
Const kBlockRows = 1000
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

Dim engineDir, dbFile, rows
engineDir = WScript.Arguments(0)
dbFile = WScript.Arguments(1)
rows = CLng(WScript.Arguments(2))

Dim s, q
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
q.MaxFetchCount = kBlockRows

q.OpenRead "SELECT count(*) FROM bench"
Check q.FieldValues(0) = rows, "the table holds " & rows & " rows (fetch.vbs makes it)"
q.Close

Const kQuery = "SELECT i, d, s, day, n FROM bench"
Const kWays = 5
Dim wayNames
wayNames = Array("Next and FieldValues, values into variables", _
                 "GetRows, values into variables (a(f, r))", _
                 "GetRows, values visited with For Each", _
                 "GetRows, values left in the array", _
                 "no read: the loop of five assignments alone")
Dim lastRow

' One read of the whole table, one way; its seconds. Inside a function the
' variables are local, which Wine's VBScript finds faster than globals.
Function Read(way)
    Dim started, fetched, block, r, last, value, v0, v1, v2, v3, v4
    fetched = 0
    started = Timer
    If way <> 4 Then q.OpenRead kQuery
    Select Case way
    Case 0
        Do
            v0 = q.FieldValues(0)
            v1 = q.FieldValues(1)
            v2 = q.FieldValues(2)
            v3 = q.FieldValues(3)
            v4 = q.FieldValues(4)
            fetched = fetched + 1
        Loop While q.Next
    Case 1
        Do
            block = q.GetRows(kBlockRows)
            If IsEmpty(block) Then Exit Do
            last = UBound(block, 2)
            For r = 0 To last
                v0 = block(0, r)
                v1 = block(1, r)
                v2 = block(2, r)
                v3 = block(3, r)
                v4 = block(4, r)
            Next
            fetched = fetched + last + 1
        Loop
    Case 2
        Do
            block = q.GetRows(kBlockRows)
            If IsEmpty(block) Then Exit Do
            For Each value In block
            Next
            last = UBound(block, 2)
            v0 = block(0, last)
            v2 = block(2, last)
            fetched = fetched + last + 1
        Loop
    Case 3
        Do
            block = q.GetRows(kBlockRows)
            If IsEmpty(block) Then Exit Do
            last = UBound(block, 2)
            fetched = fetched + last + 1
        Loop
        v0 = rows
        v2 = "row number " & rows & " of the benchmark"
    Case 4
        For r = 1 To rows
            v0 = r
            v1 = r
            v2 = r
            v3 = r
            v4 = r
        Next
        fetched = rows
        v2 = "row number " & rows & " of the benchmark"
    End Select
    Read = Timer - started
    If way <> 4 Then q.Close
    Check fetched = rows, wayNames(way) & ": every row arrives (" & fetched & ")"
    lastRow = v0 & "|" & v2
End Function

Function Median(values)
    Dim i, j, t
    For i = 0 To UBound(values) - 1
        For j = i + 1 To UBound(values)
            If values(j) < values(i) Then t = values(i): values(i) = values(j): values(j) = t
        Next
    Next
    Median = values(UBound(values) \ 2)
End Function

' Declared as plain variables: Wine's VBScript fails on "Dim a()" with ReDim.
Dim expected, seconds, way, attempt, times, rate, baseRate
expected = rows & "|row number " & rows & " of the benchmark"
ReDim seconds(kWays - 1)
ReDim times(kRounds - 1)
For way = 0 To kWays - 1
    seconds(way) = times
Next
For attempt = 0 To kRounds - 1
    For way = 0 To kWays - 1
        times = seconds(way)
        times(attempt) = Read(way)
        seconds(way) = times
        Check lastRow = expected, wayNames(way) & ": the last row's values"
    Next
Next
WScript.Echo rows & " rows x 5 columns, rows per second (median of " & kRounds & " rounds):"
For way = 0 To kWays - 1
    rate = rows / Median(seconds(way))
    If way = 0 Then baseRate = rate
    WScript.Echo "  " & wayNames(way) & ": " & FormatNumber(rate, 0) & " (" & _
        FormatNumber(rate / baseRate, 1) & " x)"
Next
s.Close

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
