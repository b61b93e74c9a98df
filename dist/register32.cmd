@echo off
rem Registers the 32-bit automation server and event connector of this folder
rem for 32-bit script hosts. Run it from an administrator command prompt.
setlocal
set regsvr=%SystemRoot%\System32\regsvr32.exe
rem On 64-bit Windows the 32-bit regsvr32 lives in SysWOW64.
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set regsvr=%SystemRoot%\SysWOW64\regsvr32.exe
"%regsvr%" /s "%~dp0qelasa32.dll"
if errorlevel 1 goto failed
"%regsvr%" /s "%~dp0qelevents32.dll"
if errorlevel 1 goto failed
echo Registered qelasa32.dll and qelevents32.dll from %~dp0
exit /b 0
:failed
echo Registration failed: is this an administrator command prompt?
exit /b 1
