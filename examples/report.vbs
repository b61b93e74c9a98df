' A report with host variables: what the customers of one city ordered in a
' period, one line per customer, largest total first, and the sum.
' Usage: cscript report.vbs <library directory> <database file> <city> <from> <to>
'        (dates as YYYY-MM-DD)
Option Explicit

If WScript.Arguments.Count < 5 Then
    WScript.Echo "usage: cscript report.vbs <library directory> <database file> <city> <from> <to>"
    WScript.Quit 2
End If
Dim libraryDir, dbFile, city, fromDate, toDate
libraryDir = WScript.Arguments(0)
dbFile = WScript.Arguments(1)
city = WScript.Arguments(2)
fromDate = WScript.Arguments(3)
toDate = WScript.Arguments(4)

Function LeftAligned(text, width)
    LeftAligned = Left(text & Space(width), width)
End Function

Function RightAligned(text, width)
    RightAligned = Right(Space(width) & text, width)
End Function

Dim session, sql
Set session = CreateObject("QELASA.XAsaSession")
session.LibraryPath = libraryDir
session.LoginDatabase = dbFile
session.ClientParams = "dbf=" & dbFile
session.LoginUser = "dba"
session.Open

Set sql = CreateObject("QELASA.XAsaSQL")
sql.Session = session
' The values travel as host variables: no quoting, no SQL built from user input.
Dim ok
ok = sql.OpenRead("SELECT c.name, count(o.id) AS orders, sum(o.amount) AS total " & _
    "FROM customers c JOIN orders o ON o.customer_id = c.id " & _
    "WHERE c.city = ? AND o.ordered BETWEEN ? AND ? " & _
    "GROUP BY c.name ORDER BY total DESC", Array(city, fromDate, toDate))
If Not ok And sql.LastErrorCode < 0 Then
    WScript.Echo "The report failed: " & sql.LastError
    WScript.Quit 1
End If

WScript.Echo "Orders of customers in " & city & ", " & fromDate & " to " & toDate
WScript.Echo LeftAligned("Customer", 20) & RightAligned("Orders", 8) & RightAligned("Total", 12)
WScript.Echo String(40, "-")
Dim customers, orders, total
customers = 0
orders = 0
total = 0
If ok Then
    Do
        WScript.Echo LeftAligned(sql("name"), 20) & RightAligned(sql("orders"), 8) & _
            RightAligned(FormatNumber(sql("total"), 2), 12)
        customers = customers + 1
        orders = orders + sql("orders")
        total = total + sql("total")
    Loop While sql.Next
End If
WScript.Echo String(40, "-")
WScript.Echo LeftAligned(customers & " customer(s)", 20) & RightAligned(orders, 8) & _
    RightAligned(FormatNumber(total, 2), 12)
sql.Close
session.Close
