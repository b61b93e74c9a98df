' FieldValues writes of Unicode text from VBScript on a UTF-8 session. Wine's
' VBScript has no ChrW, so the texts come from the database itself: SQLite's
' char() makes them from their code points, and the script's variables hold
' them as any value it reads.
' Argument: the directory of the engine's library (dblib7.dll).
Option Explicit

Dim passed, failed
passed = 0
failed = 0

Sub CheckEqual(actual, expected, what)
    If actual = expected Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAILED: " & what & ": got [" & actual & "], expected [" & expected & "]"
    End If
End Sub

Dim engineDir, fso, scratch, dbFile
engineDir = WScript.Arguments(0)
Set fso = CreateObject("Scripting.FileSystemObject")
scratch = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName())
fso.CreateFolder scratch
dbFile = fso.BuildPath(scratch, "unicode.db")
fso.CreateTextFile(dbFile).Close

Dim s, q
Set s = CreateObject("QELASA.XAsaSession")
s.LibraryPath = engineDir
s.LoginDatabase = dbFile
s.LoginUser = "dba"
s.LoginPassword = "sql"
s.ClientParams = "dbf=" & dbFile & ";CharSet=utf-8"
s.Open
Set q = CreateObject("QELASA.XAsaSQL")
q.Session = s

' Chinese, Arabic, Cyrillic, accented Latin and a face beyond the Basic
' Multilingual Plane, each from its code points.
Dim codes, texts(4), i
codes = Array("26085, 26412, 35486", "1605, 1585, 1581, 1576, 1575", "1055, 1088, 1080, 1074", _
              "99, 97, 102, 233, 32, 99, 114, 232, 109, 101", "128512, 32, 111, 107")
For i = 0 To 4
    q.OpenRead "SELECT char(" & codes(i) & ")"
    texts(i) = q(0)
Next
CheckEqual Len(texts(0)), 3, "three Chinese characters"
CheckEqual Len(texts(4)), 5, "the face takes two units"

q.Execute "CREATE TABLE texts (id INTEGER PRIMARY KEY, body VARCHAR(40), memo LONG VARCHAR)"
For i = 0 To 4
    q.Execute "INSERT INTO texts VALUES (?, NULL, NULL)", i
Next
q.OpenWrite "SELECT id, body, memo FROM texts ORDER BY id"
For i = 0 To 4
    q.FieldValues("body") = texts(i)
    q.FieldValues("memo") = String(20000, Mid(texts(3), 4, 1)) & texts(i)
    CheckEqual q.Modify, True, "Modify of row " & i
    q.Next
Next
q.Close

' The database holds the characters themselves.
For i = 0 To 4
    q.OpenRead "SELECT body = char(" & codes(i) & "), body, memo FROM texts WHERE id = " & i
    CheckEqual q(0), 1, "the stored text of row " & i
    CheckEqual q("body"), texts(i), "read back, row " & i
    CheckEqual q("memo"), String(20000, Mid(texts(3), 4, 1)) & texts(i), "the memo of row " & i
Next
q.Close
s.Close
fso.DeleteFolder scratch, True
WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
