#pragma once
// "run-update.bat" byte for byte, for the installer "VeltoNote-1.2.0.exe".
namespace velto::test {

inline constexpr char kLauncherScript[] =
    "@echo off\r\n"
    "ping -n 4 127.0.0.1 >NUL\r\n"
    "start /wait \"\" \"%~dp0VeltoNote-1.2.0.exe\" /S\r\n"
    "for /d %%d in (\"%LOCALAPPDATA%\\*\") do if exist \"%%d\\velto-note-desktop.exe\" if exist "
    "\"%%d\\uninstall.exe\" start \"\" \"%%d\\velto-note-desktop.exe\"\r\n"
    "exit /b 0\r\n";

}  // namespace velto::test
