' A VBScript class instance handles a session's events through the connector:
' backup progress with the abort flag assigned by reference, a handler that
' fails, disconnecting, and the errors a script meets.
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

Class BackupWatcher
    Public Pages
    Public AbortAtPage
    Public FailAtPage
    Public FirstFile
    Public Starts

    Private Sub Class_Initialize()
        Pages = 0
        AbortAtPage = 0
        FailAtPage = 0
        Starts = 0
    End Sub

    Public Sub Backup_OnBackup(sender, backupFile, currPage, numOfPages, abortBackup)
        Pages = Pages + 1
        If Pages = 1 Then FirstFile = backupFile
        If currPage = FailAtPage Then Err.Raise 53, "BackupWatcher", "No room left on the target"
        If currPage = AbortAtPage Then abortBackup = True
    End Sub

    Public Sub Backup_OnServerStart(sender)
        Starts = Starts + 1
    End Sub
End Class

Class MessageListener
    Public Received

    Private Sub Class_Initialize()
        Received = ""
    End Sub

    Public Sub Session_OnServerMessage(sender, messageType, messageCode, msg)
        Received = Received & messageType & ":" & msg & ";"
    End Sub
End Class

Dim fso, scratch, dbFile
Set fso = CreateObject("Scripting.FileSystemObject")
scratch = fso.BuildPath(fso.GetSpecialFolder(2), fso.GetTempName())
fso.CreateFolder scratch
dbFile = fso.BuildPath(scratch, "events.db")
fso.CreateTextFile(dbFile).Close

Dim session
Set session = CreateObject("QELASA.XAsaSession")
session.LibraryPath = WScript.Arguments(0)
session.LoginDatabase = dbFile
session.LoginUser = "dba"
session.LoginPassword = "sql"
session.ClientParams = "dbf=" & dbFile
session.Open

Dim backupCount
backupCount = 0
Function NewTarget()
    backupCount = backupCount + 1
    NewTarget = fso.BuildPath(scratch, "backup" & backupCount)
    fso.CreateFolder NewTarget
End Function

' --- Progress, and the abort flag by reference --------------------------------------------
Dim connector, watcher
Set connector = CreateObject("QelEvents.Connector")
Set watcher = New BackupWatcher
connector.Connect session, watcher, "Backup_"
CheckEqual connector.Connected, True, "Connect connects"
CheckEqual connector.HandledEvents, "Backup_OnBackup,Backup_OnServerStart", "the handlers found"

CheckEqual session.Backup(NewTarget(), 0), True, "a backup nobody aborts"
Dim allPages
allPages = watcher.Pages
CheckEqual allPages > 1, True, "the handler saw the pages of the database and its log"
CheckEqual watcher.Starts > 0, True, "and the requests' start"
CheckEqual Right(watcher.FirstFile, 9), "events.db", "the file being written"

watcher.AbortAtPage = 1
watcher.Pages = 0
CheckEqual session.Backup(NewTarget(), 0), False, "the handler's True aborts the backup"
CheckEqual watcher.Pages, 1, "no page after the abort, not even of the log"
CheckEqual session.LastError <> "", True, "the session says the backup was aborted"

' --- A handler that raises an error --------------------------------------------------------
watcher.AbortAtPage = 0
watcher.FailAtPage = 1
watcher.Pages = 0
CheckEqual session.Backup(NewTarget(), 0), True, "a failing handler does not stop the backup"
CheckEqual watcher.Pages, allPages, "every page still reaches the handler that failed"
' Wine's VBScript hands the error's text to the script host only; its number comes back.
Dim handlerError
handlerError = connector.LastHandlerError
CheckEqual InStr(handlerError, "Backup_OnBackup failed: ") = 1 And InStr(handlerError, "800A0035") > 0, _
    True, "LastHandlerError names the handler and the error: " & handlerError

' --- Disconnect ----------------------------------------------------------------------------
connector.Disconnect
CheckEqual connector.Connected, False, "Disconnect disconnects"
watcher.FailAtPage = 0
watcher.Pages = 0
CheckEqual session.Backup(NewTarget(), 0), True, "a backup after Disconnect"
CheckEqual watcher.Pages, 0, "reaches no handler"

' --- Server messages, to a handler connected before the session opens ----------------------
Dim listening, listener, messages, sql
Set listening = CreateObject("QelEvents.Connector")
Set listener = New MessageListener
Set messages = CreateObject("QELASA.XAsaSession")
messages.LibraryPath = WScript.Arguments(0)
messages.LoginDatabase = dbFile
messages.ClientParams = "dbf=" & dbFile
messages.LoginUser = "dba"
listening.Connect messages, listener, "Session_"
messages.Open
Set sql = CreateObject("QELASA.XAsaSQL")
sql.Session = messages
CheckEqual sql.ExecuteImmediate("MESSAGE 'Nightly load started' TYPE WARNING TO CLIENT"), True, "MESSAGE"
CheckEqual listener.Received, "2:Nightly load started;", "the message, typed smtWarning, reached the handler"
listening.Disconnect
Set sql = Nothing
messages.Close

' --- Errors --------------------------------------------------------------------------------
On Error Resume Next
connector.Connect session, watcher, "Progress_"
CheckEqual Err.Number, &H80070057, "a prefix that matches no handler"
CheckEqual Err.Source, "QelEvents.Connector", "the error's source"
CheckEqual Err.Description, "The handler object has no method for any event of IXAsaSessionEvents: " & _
    "none is named ""Progress_"" followed by an event's name (such as Progress_AfterConnect)", "its text"
Err.Clear
connector.Connect fso, watcher, "Backup_"
CheckEqual Err.Description, "The class FileSystemObject of the source object raises no events " & _
    "(it has no default source interface)", "a source without events"
Err.Clear
connector.Connect session, watcher, "Backup_"
CheckEqual Err.Number, 0, "connecting again after Disconnect"
Dim second
Set second = CreateObject("QelEvents.Connector")
second.Connect session, watcher, "Backup_"
CheckEqual Err.Description, "The source object refused the connection: it takes one event sink " & _
    "at a time and has one already", "a second connector on the same session"
Err.Clear
On Error GoTo 0
connector.Disconnect

Set connector = Nothing
Set second = Nothing
session.Close
Set session = Nothing
On Error Resume Next
fso.DeleteFolder scratch, True
On Error GoTo 0
WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
