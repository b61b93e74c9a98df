@echo off
rem Registers the 64-bit automation server and event connector of this folder
rem for 64-bit script hosts. Run it from an administrator command prompt.
setlocal
set regsvr=%SystemRoot%\System32\regsvr32.exe
rem A 32-bit command prompt reaches the 64-bit System32 as Sysnative.
if exist "%SystemRoot%\Sysnative\regsvr32.exe" set regsvr=%SystemRoot%\Sysnative\regsvr32.exe
"%regsvr%" /s "%~dp0qelasa64.dll"
if errorlevel 1 goto failed
"%regsvr%" /s "%~dp0qelevents64.dll"
if errorlevel 1 goto failed
echo Registered qelasa64.dll and qelevents64.dll from %~dp0
exit /b 0
:failed
echo Registration failed: is this an administrator command prompt?
exit /b 1
