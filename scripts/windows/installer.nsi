; wPelvaro installer: for all users under Program Files, a Start-menu
; shortcut, an uninstaller that removes exactly what was installed.
; makensis -DVERSION=... -DSTAGE=folder -DUNINSTALL_LIST=file -DOUTFILE=... installer.nsi
; A 64-bit installer: the program is 64-bit, and so is every Windows it runs on.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"

Name "wPelvaro ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\wPelvaro"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\wPelvaro"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "wPelvaro"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "wPelvaro ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "wPelvaro"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "wPelvaro needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "wPelvaro"
  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortCut "$SMPROGRAMS\wPelvaro.lnk" "$INSTDIR\wPelvaro.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "wPelvaro"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "wPelvaro"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\wPelvaro.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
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
