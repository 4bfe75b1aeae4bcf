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
!include "FileFunc.nsh"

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

; An unsigned build says so where an administrator looks before running it
; (the file's Properties, Details), not only in the build's log.
!ifdef SIGN_CMD
!define SIGNATURE_NOTE ""
!else
!define SIGNATURE_NOTE " (unsigned build)"
!endif

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "wPelvaro"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "wPelvaro ${VERSION} setup${SIGNATURE_NOTE}"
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
;  $R8 = the first file under folder $R7 that another program holds so
; that it could not be replaced or removed (an antivirus or a backup agent
; reading it without sharing, a program that has loaded a DLL of it), or ""
; when there is none. $R6 names a file left out (the running uninstaller).
; Each file is opened the way replacing it needs: for writing and deleting,
; sharing nothing.
Function ${UN}FirstHeldFile
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $R8 ""
  ClearErrors
  FindFirst $1 $2 "$0\*.*"
  ${DoWhile} $2 != ""
    ${If} $2 != "."
    ${AndIf} $2 != ".."
      ${If} ${FileExists} "$0\$2\*.*"
        Push "$0\$2"
        Call ${UN}FirstHeldFile
      ${ElseIf} "$0\$2" != $R6
        System::Call 'kernel32::CreateFileW(w "$0\$2", i 0xC0010000, i 0, p 0, i 3, i 0x80, p 0) p .r3 ?e'
        Pop $4
        ${If} $3 = -1
          ; gone meanwhile: nothing to replace
          ${If} $4 <> 2
          ${AndIf} $4 <> 3
            StrCpy $R8 "$0\$2"
          ${EndIf}
        ${Else}
          System::Call 'kernel32::CloseHandle(p r3)'
        ${EndIf}
      ${EndIf}
    ${EndIf}
    ${If} $R8 != ""
      ${Break}
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Waits until every file under folder $R7 (but $R6) can be replaced: a
; scanner holds a file for a moment, so a few tries a second apart come
; first; then the user closes the program and retries, or cancels. Nothing
; has been changed when it gives up: the run ends with exit code 5.
Function ${UN}WaitUntilFilesFree
  ${IfNot} ${FileExists} "$R7\*.*"
    Return
  ${EndIf}
  StrCpy $R5 0
  retry:
  Push $R7
  Call ${UN}FirstHeldFile
  ${If} $R8 == ""
    Return
  ${EndIf}
  IntOp $R5 $R5 + 1
  ${If} $R5 < 5
    Sleep 1000
    Goto retry
  ${EndIf}
  DetailPrint "In use by another program: $R8"
  ${IfNot} ${Silent}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Another program is using $R8, so it cannot be replaced or removed. Close that program (or wait for it to finish), then choose Retry. Nothing has been changed." IDRETRY retry
  ${EndIf}
  SetErrorLevel 5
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
  ; The copy that removes the uninstaller run in place (see the end of
  ; "Uninstall"): once that has ended, its file and the folder go.
  ClearErrors
  ${un.GetOptions} $CMDLINE "/AFTER=" $0
  ${IfNot} ${Errors}
    IntOp $0 $0 + 0
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r0) p .r1'
    ${If} $1 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r1, i 60000)'
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    SetErrorLevel 0
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  Call un.WaitUntilClosed
  ; Nothing is removed while a file of it is held: half a program would
  ; stay behind, and with its Apps entry gone nothing could remove it.
  StrCpy $R7 "$INSTDIR"
  StrCpy $R6 "$INSTDIR\Uninstall.exe"
  Call un.WaitUntilFilesFree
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
  ; Every file of the installed version must be replaceable before its
  ; uninstaller runs: once it has run, a file that cannot be removed would
  ; leave neither version.
  StrCpy $R7 "$0"
  StrCpy $R6 ""
  Call WaitUntilFilesFree
  DetailPrint "Removing the installed version from $0"
  ClearErrors
  ExecWait '"$0\Uninstall.exe" /S /UPGRADE _?=$0' $1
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
  StrCpy $R7 "$INSTDIR"
  StrCpy $R6 ""
  Call WaitUntilFilesFree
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
  ; Run in place (_?=), the uninstaller itself ends the command with its
  ; outcome (3: wPelvaro runs, 5: a file is in use); started plainly it
  ; would hand over to a copy of itself and end at once with 0, and a
  ; deployment tool would record a removal that did not happen.
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

; Only the installed files: the remembered login (in each user's roaming
; application data) and exported workbooks are the users' and stay.
; A file that could not be removed after all keeps the uninstaller and the
; Apps entry, so the removal can be run again, and ends with exit code 5.
!macro FILES_REMOVED
  ${If} ${Errors}
    DetailPrint "Some files could not be removed; wPelvaro stays listed in Apps."
    MessageBox MB_ICONSTOP "Some files of wPelvaro are in use by another program and could not be removed. Close that program, then uninstall wPelvaro again." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
!macroend

Section "Uninstall"
  Delete "$SMPROGRAMS\wPelvaro.lnk"
  ClearErrors
!include "${UNINSTALL_LIST}"
  DeleteRegKey HKLM "${UNINST_KEY}"
  Delete "$INSTDIR\Uninstall.exe"
  ClearErrors
  ${un.GetOptions} $CMDLINE "/UPGRADE" $0
  ${If} ${Errors}
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    ; Run in place (the quiet command), this is that file, held while it
    ; runs. A copy in the temporary folder removes it and the folder once
    ; this has ended, so that this can end with the outcome. (An upgrade
    ; removes it itself: the new uninstaller will be in its place.)
    System::Call 'kernel32::GetCurrentProcessId() i .r1'
    StrCpy $0 "$TEMP\wPelvaro-uninstall-$1.exe"
    CopyFiles /SILENT "$EXEPATH" "$0"
    Exec '"$0" /S /AFTER=$1 _?=$INSTDIR'
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
