// A JScript suite that reports a failure in its summary line.
var passed = 0, failed = 0;
if (1 + 1 === 2) passed++; else failed++;
if ("abc".toUpperCase() === "abd") passed++; else failed++;
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
