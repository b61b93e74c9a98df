' The smallest script suite: it ends with the summary line the harness expects.
Dim passed, failed
passed = 0 : failed = 0
If 1 + 1 = 2 Then passed = passed + 1 Else failed = failed + 1
If UCase("abc") = "ABC" Then passed = passed + 1 Else failed = failed + 1
WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
