' What a VBScript user does with a session: create it, set its properties,
' connect to a database file of the engine, use options and transactions, and
' back it up, and meet errors through Err with and without WantExceptions.
' Argument: the directory of the engine's library (dblib7.dll).
Option Explicit

Const E_UNEXPECTED = &H8000FFFF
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

Sub Check(condition, what)
    CheckEqual condition, True, what
End Sub

Dim engineDir, fso, scratch, dbFile
engineDir = WScript.Arguments(0)
Set fso = CreateObject("Scripting.FileSystemObject")
scratch = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName())
fso.CreateFolder scratch
dbFile = fso.BuildPath(scratch, "script.db")
fso.CreateTextFile(dbFile).Close

Function NewSession(file)
    Dim s
    Set s = CreateObject("QELASA.XAsaSession")
    s.LibraryPath = engineDir
    s.LoginDatabase = file
    s.LoginUser = "dba"
    s.LoginPassword = "sql"
    s.ClientParams = "dbf=" & file
    Set NewSession = s
End Function

' --- A new session and its properties --------------------------------------------
Dim s
Set s = CreateObject("QELASA.XAsaSession")
CheckEqual s.LibraryFile, "dblib7.dll", "default LibraryFile"
CheckEqual s.AutoCommit, True, "default AutoCommit"
CheckEqual s.WantExceptions, False, "default WantExceptions"
CheckEqual s.Connected, False, "a new session is not connected"
CheckEqual s.LastErrorCode, 0, "no error yet"
s.AutoCommit = 2
CheckEqual CInt(s.AutoCommit), -1, "any non-zero Boolean reads back as True"
s.TransIsolation = 2
CheckEqual s.TransIsolation, 2, "TransIsolation from a literal"
Dim level
For level = 0 To 4
    s.TransIsolation = level
    CheckEqual s.TransIsolation, level, "TransIsolation from a loop variable"
Next
s.LoginEngineName = "caf" & Chr(233)
CheckEqual s.LoginEngineName, "caf" & Chr(233), "strings keep their ANSI characters"
s.LoginEngineName = ""
Set s = Nothing

' --- Connected ---------------------------------------------------------------------------
Set s = NewSession(dbFile)
CheckEqual s.TimeChange, False, "TimeChange needs a connection"
CheckEqual s.LastErrorCode, -101, "and says there is none"
s.Open
CheckEqual s.Connected, True, "Open connects"
CheckEqual s.GetLibraryVersion, "7.0.4.1", "GetLibraryVersion gives the server's version"
CheckEqual s.TimeChange, True, "TimeChange while connected"
CheckEqual s.Ping("eng=script"), True, "Ping answers for the running server"
CheckEqual s.LastErrorCode, 0, "with no error"
CheckEqual s.Ping("eng=no_such_server"), False, "Ping of a server that does not run"
CheckEqual s.LastErrorCode, -100, "says the server is not found"
Dim info, ok
ok = s.GetConnectionInfo(2, info)
CheckEqual ok, True, "GetConnectionInfo succeeds"
CheckEqual info, "script", "the database name comes back through the variable"
ok = s.GetOption("row_counts", info)
CheckEqual info, "ON", "WantRowCounts sets row_counts on connecting"
CheckEqual s.SetOption("blocking_timeout", "1200"), True, "SetOption"
ok = s.GetOption("blocking_timeout", info)
CheckEqual info, "1200", "GetOption reads what SetOption set"
CheckEqual s.NeedQuotes("plain_name"), False, "NeedQuotes of a plain identifier"

' A backup with nobody listening to its progress: nothing aborts it.
Dim backupDir
backupDir = fso.BuildPath(scratch, "backup")
fso.CreateFolder backupDir
CheckEqual s.Backup(backupDir, 0), True, "Backup into a directory"
CheckEqual fso.FileExists(fso.BuildPath(backupDir, "script.db")), True, "the backup holds the database file"

' A second database started on the server the session runs on, and stopped.
Dim second, secondFile
secondFile = fso.BuildPath(scratch, "second.db")
fso.CreateTextFile(secondFile).Close
Set second = NewSession(secondFile)
second.ClientParams = ""
second.LoginEngineName = "script"
CheckEqual second.StartDatabase(""), True, "StartDatabase on the running server"
second.Open
ok = second.GetConnectionInfo(2, info)
CheckEqual info, "second", "a connection finds the started database"
second.Close
CheckEqual second.StopDatabase(""), True, "StopDatabase"
CheckEqual second.StopDatabase(""), False, "a stopped database cannot be stopped again"
Check second.LastErrorCode < 0, "and says why"
Set second = Nothing

s.StartTransaction
CheckEqual s.InTransaction, True, "StartTransaction"
s.Commit
CheckEqual s.InTransaction, False, "Commit ends the transaction"
s.StartTransaction
s.Rollback
CheckEqual s.InTransaction, False, "Rollback ends the transaction"

' --- Errors ------------------------------------------------------------------------------
On Error Resume Next
s.StartTransaction
s.StartTransaction
CheckEqual Err.Number, E_UNEXPECTED, "a second StartTransaction fails"
CheckEqual Err.Source, "QELASA.XAsaSession", "the error's source"
CheckEqual Err.Description, "A user transaction is already in progress", "the error's text"
Err.Clear
s.Rollback

' A database error without WantExceptions: no error, a False result and LastError.
ok = s.SetOption("no_such_option", "1")
CheckEqual Err.Number, 0, "database errors do not raise without WantExceptions"
CheckEqual ok, False, "the failed SetOption returns False"
Check s.LastErrorCode < 0, "LastErrorCode holds the database's code"
Check InStr(s.LastError, "no_such_option") > 0, "LastError names the option"
info = "left over"
ok = s.GetOption("no_such_option", info)
CheckEqual info, "", "a failed GetOption empties the variable"

s.WantExceptions = True
ok = "not assigned"
ok = s.SetOption("no_such_option", "1")
CheckEqual Err.Number, E_UNEXPECTED, "with WantExceptions the database error raises"
CheckEqual Err.Description, s.LastError, "the raised text is LastError"
CheckEqual ok, "not assigned", "nothing is assigned from a failed call"
Err.Clear

s.TransIsolation = 7
CheckEqual Err.Number, E_UNEXPECTED, "an isolation level outside the enumeration is refused"
CheckEqual Err.Description, "TransIsolation must be one of the AsaTransIsolation values 0 to 4, not 7", "its text"
Err.Clear
CheckEqual s.TransIsolation, 0, "the refused value is not stored"

Dim missing
Set missing = NewSession(fso.BuildPath(scratch, "missing.db"))
missing.Open
Check Err.Number <> 0, "connecting to a missing file fails, WantExceptions or not"
CheckEqual Err.Description, missing.LastError, "with the driver's text"
CheckEqual missing.Connected, False, "and leaves the session closed"
Err.Clear
On Error GoTo 0

s.Connected = False
CheckEqual s.Connected, False, "Connected = False closes"
s.Connected = True
CheckEqual s.Connected, True, "Connected = True opens"
Set s = Nothing
Set missing = Nothing

On Error Resume Next
fso.DeleteFolder scratch, True
On Error GoTo 0
WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
