' Makes the small sample database the examples work on: customers and their
' orders. The file must not exist yet.
' Usage: cscript sample-database.vbs <library directory> <database file>
Option Explicit

Dim fso, libraryDir, dbFile
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count < 2 Then
    WScript.Echo "usage: cscript sample-database.vbs <library directory> <database file>"
    WScript.Quit 2
End If
libraryDir = WScript.Arguments(0)
dbFile = WScript.Arguments(1)
If fso.FileExists(dbFile) Then
    WScript.Echo "The file " & dbFile & " exists already; the sample goes into a new file."
    WScript.Quit 1
End If
' An empty file is a database without tables (and without users) to the engine.
fso.CreateTextFile(dbFile).Close

Dim session, sql
Set session = CreateObject("QELASA.XAsaSession")
session.LibraryPath = libraryDir
session.LoginDatabase = dbFile
session.ClientParams = "dbf=" & dbFile
session.LoginUser = "dba"
session.WantExceptions = True
session.Open
Set sql = CreateObject("QELASA.XAsaSQL")
sql.Session = session
sql.WantExceptions = True

sql.ExecuteImmediate "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, " & _
    "city VARCHAR(30), notes LONG VARCHAR)"
sql.ExecuteImmediate "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL " & _
    "REFERENCES customers(id), ordered DATE, amount NUMERIC(10,2))"

Dim row
sql.PrepareExecute "INSERT INTO customers (id, name, city, notes) VALUES (?, ?, ?, ?)"
For Each row In Array(Array(1, "Ada Moreau", "Lyon", "Key account"), _
                      Array(2, "Bruno Keller", "Basel", Null), _
                      Array(3, "Chiara Conti", "Lyon", "Prefers ""express"" delivery, mornings"), _
                      Array(4, "Dmitri Volkov", "Riga", Null), _
                      Array(5, "Elena Petit", "Lyon", "Two sites:" & vbCrLf & "Lyon and Villeurbanne"))
    sql.ExecutePrepared row
Next
sql.UnPrepareExecute
sql.PrepareExecute "INSERT INTO orders (id, customer_id, ordered, amount) VALUES (?, ?, ?, ?)"
For Each row In Array(Array(101, 1, "2026-11-02", 120.5), Array(102, 1, "2026-11-20", 80), _
                      Array(103, 2, "2026-11-21", 45.25), Array(104, 3, "2026-12-01", 310), _
                      Array(105, 4, "2026-12-03", 99.9), Array(106, 5, "2026-12-07", 15), _
                      Array(107, 5, "2026-12-09", 64.75), Array(108, 3, "2026-12-12", 230))
    sql.ExecutePrepared row
Next
sql.UnPrepareExecute
session.Close
WScript.Echo "Made the sample database " & dbFile & " (5 customers, 8 orders)."
