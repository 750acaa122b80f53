; The Windows installer: kelm9dmaster.exe into Program Files with a res
; folder beside it for the parameter files, a Start-menu shortcut, and an
; uninstaller registered in the system's list of programs.
;
;   makensis -DVERSION=X.Y.Z -DPROGRAM=path\kelm9dmaster.exe -DREADME=README.md
;            -DOUTFILE=kelm9dmaster-X.Y.Z-setup.exe kelm9dmaster.nsi
;
; /S installs and uninstalls silently.

; A 64-bit installer for a 64-bit program: it needs no 32-bit layer
; (WoW64) to run, on Windows or under a 64-bit-only Wine.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef VERSION | PROGRAM | README | OUTFILE
  !error "VERSION, PROGRAM, README and OUTFILE must be defined"
!endif

!define PRODUCT "Kelm9dMaster"
!define PUBLISHER "Kelm9dMaster developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\kelm9dmaster"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The program is 64-bit: its registry entries belong in the 64-bit view.
Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Kelm9dMaster"
  SetOutPath "$INSTDIR"
  File "/oname=kelm9dmaster.exe" "${PROGRAM}"
  File "/oname=README.md" "${README}"
  CreateDirectory "$INSTDIR\res"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\kelm9dmaster.exe" "" "$INSTDIR\kelm9dmaster.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kelm9dmaster.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\kelm9dmaster.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\uninstall.exe"
  ; Parameter files a technician put into res are theirs: an empty res goes,
  ; a res with files in it stays, and so does the folder around it.
  RMDir "$INSTDIR\res"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
