' Dies of a runtime error before its summary line; Wine's cscript still exits 0,
' so only the missing line tells the harness that the suite failed.
Dim x
x = 1 / 0
WScript.Echo "1 passed, 0 failed"
