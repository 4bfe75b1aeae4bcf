; wPelvaro installer: for all users under Program Files, a Start-menu
; shortcut, an uninstaller that removes exactly what was installed.
; makensis -DVERSION=... -DSTAGE=folder -DUNINSTALL_LIST=file -DOUTFILE=... -DICON=file.ico
;          -DSIZE_KB=n [-DSIGN_CMD=scripts/windows/sign.sh] installer.nsi
; A 64-bit installer: the program is 64-bit, and so is every Windows it runs on.
; Being 64-bit it also reads and writes the registry's 64-bit view from the
; start, InstallDirRegKey included.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"
!include "LogicLib.nsh"

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\wPelvaro"
; The program holds these while it runs (shell/wPelvaro.cpp): the first in
; its own session, the second seen from every session of the machine.
!define RUNNING_MUTEX "wPelvaro.Running"
!define PUBLISHER "wPelvaro"

Name "wPelvaro ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\wPelvaro"
; An upgrade goes into the folder the earlier version was installed in.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written (a running program holds it) stops the
; installation instead of leaving the old file in place; with /S it ends
; with a non-zero exit code.
AllowSkipFiles off
Icon "${ICON}"
UninstallIcon "${ICON}"

!ifdef SIGN_CMD
; Signed as makensis writes them: the installer, and the uninstaller before
; it is packed inside the installer.
!finalize '"${SIGN_CMD}" "%1"' = 0
!uninstfinalize '"${SIGN_CMD}" "%1"' = 0
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "wPelvaro"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "wPelvaro ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "wPelvaro"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

;  $R9 = 1 when wPelvaro runs in any session, 0 otherwise. A mutex made by
; another user's program cannot be opened ("access denied", error 5), but
; that answer says it exists all the same.
!macro IS_RUNNING UN
Function ${UN}IsRunning
  StrCpy $R9 0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\${RUNNING_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $0 != 0
    StrCpy $R9 1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${ElseIf} $1 = 5
    StrCpy $R9 1
  ${EndIf}
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $0 != 0
    StrCpy $R9 1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${ElseIf} $1 = 5
    StrCpy $R9 1
  ${EndIf}
FunctionEnd

; Waits while wPelvaro runs: the user closes it and retries, or cancels.
; Silent (/S), nobody can close it: the run ends with exit code 3.
Function ${UN}WaitUntilClosed
  retry:
  Call ${UN}IsRunning
  ${If} $R9 = 0
    Return
  ${EndIf}
  ${If} ${Silent}
    SetErrorLevel 3
    Quit
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "wPelvaro is running. Close every wPelvaro window on this computer (other users' ones too), then choose Retry." IDRETRY retry
  SetErrorLevel 3
  Quit
FunctionEnd
!macroend
!insertmacro IS_RUNNING ""
!insertmacro IS_RUNNING "un."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "wPelvaro needs 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  Call WaitUntilClosed
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  Call un.WaitUntilClosed
FunctionEnd

; The earlier version's own uninstaller removes its files (it knows which
; they are) before this version's files go in: nothing of it stays behind,
; and Apps keeps one entry. Run in place (_?=) so that this waits for it.
Function RemoveEarlierVersion
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\Uninstall.exe"
    Return
  ${EndIf}
  DetailPrint "Removing the installed version from $0"
  ClearErrors
  ExecWait '"$0\Uninstall.exe" /S _?=$0' $1
  ${If} ${Errors}
  ${OrIf} $1 <> 0
    DetailPrint "The installed version's uninstaller ended with $1"
    MessageBox MB_ICONSTOP "The installed wPelvaro could not be removed (exit code $1); wPelvaro ${VERSION} was not installed." /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  ; Run in place, the uninstaller could not delete itself.
  Delete "$0\Uninstall.exe"
  RMDir "$0"
FunctionEnd

Section "wPelvaro"
  Call WaitUntilClosed
  Call RemoveEarlierVersion
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\wPelvaro.lnk" "$INSTDIR\wPelvaro.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "wPelvaro"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\wPelvaro.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Only the installed files: the remembered login (in each user's roaming
; application data) and exported workbooks are the users' and stay.
Section "Uninstall"
  Delete "$SMPROGRAMS\wPelvaro.lnk"
!include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
