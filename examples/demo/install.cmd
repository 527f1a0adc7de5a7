@echo off
rem The setup program of the demo: it runs in the destination folder.
echo Ostrel demo installed from %sfxname%> installed.txt
exit /b 0
