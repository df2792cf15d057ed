; The Windows installer: made by scripts/package-windows.sh, which passes
;   VERSION   the program's version ("1.2")
;   STAGE     the folder of the files to install, as the portable zip holds them
;   FILES     an include of File commands for STAGE, and UNFILES the Delete lines for them
;   OUTFILE   the installer to write
;   WINDOW    defined when STAGE holds vorlen.exe (Start-menu entry and .forge association)
;
; Per user by default, into %LOCALAPPDATA%\Programs\Vorlen, with no administrator rights; for
; all users (Program Files, HKLM) when asked, which needs the installer run as administrator.
; Command line: /S silent, /D=FOLDER (last), /AllUsers, /CurrentUser, /AddToPath.
; The uninstaller: /S silent, /RemoveSettings also removes Software\Kestrane\Vorlen.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define PRODUCT "Vorlen"
!define PUBLISHER "Kestrane"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlen"
!define SETTINGS_KEY "Software\Kestrane\Vorlen"
!define PROGID "Vorlen.forge"
!define ENV_KEY "Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 2"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh
!include x64.nsh

!define MUI_ICON "${STAGE}\vorlen.ico"
!define MUI_UNICON "${STAGE}\vorlen.ico"
!define MUI_ABORTWARNING

Var AllUsers
Var RadioMe
Var RadioAll

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function IsAdmin
  ; Leaves "1" on the stack when the process may write HKLM and Program Files.
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd

Function SetMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Function DefaultFolder
  ; A /D= on the command line set $INSTDIR before .onInit; it is kept.
  ${If} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers == 1
    Call IsAdmin
    Pop $0
    ${If} $0 != 1
      MessageBox MB_ICONSTOP "An installation for all users needs administrator rights: run the installer as administrator." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
  ${EndIf}
  Call SetMode
  ${If} $INSTDIR == ""
    Call DefaultFolder
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/AddToPath" $R1
  ${IfNot} ${Errors}
    SectionGetFlags 1 $0
    IntOp $0 $0 | ${SF_SELECTED}
    SectionSetFlags 1 $0
  ${EndIf}
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Who uses it" "Install ${PRODUCT} for you alone or for everyone on this computer."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "Just for me (no administrator rights needed)"
  Pop $RadioMe
  ${NSD_CreateRadioButton} 0 30u 100% 12u "For anyone who uses this computer (needs the installer run as administrator)"
  Pop $RadioAll
  ${If} $AllUsers == 1
    ${NSD_Check} $RadioAll
  ${Else}
    ${NSD_Check} $RadioMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $RadioAll $0
  ${If} $0 == ${BST_CHECKED}
    Call IsAdmin
    Pop $1
    ${If} $1 != 1
      MessageBox MB_ICONEXCLAMATION "An installation for all users needs administrator rights: run the installer as administrator, or install just for you."
      Abort
    ${EndIf}
    ${If} $AllUsers != 1
      StrCpy $AllUsers 1
      Call DefaultFolder
    ${EndIf}
  ${ElseIf} $AllUsers == 1
    StrCpy $AllUsers 0
    Call DefaultFolder
  ${EndIf}
  Call SetMode
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetRegView 64
  Call SetMode
  ; A version installed before is taken away first (its files, keys and PATH entry), keeping
  ; the user's settings, so that nothing of it is left beside the new files.
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ExecWait '"$0\uninstall.exe" /S _?=$0' $1
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}

  !include "${FILES}"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\vorlen.ico"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0

!ifdef WINDOW
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vorlen.exe" "" "$INSTDIR\vorlen.ico" 0
  ; A ProgID of our own; .forge lists it among the programs that open it, and takes it as its
  ; default only when no program had claimed .forge before.
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Forge archive"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\vorlen.ico"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\vorlen.exe" "%1"'
  WriteRegStr SHCTX "Software\Classes\.forge\OpenWithProgids" "${PROGID}" ""
  ReadRegStr $0 HKCU "Software\Classes\.forge" ""
  ReadRegStr $1 HKLM "Software\Classes\.forge" ""
  ${If} $0 == ""
  ${AndIf} $1 == ""
    WriteRegStr SHCTX "Software\Classes\.forge" "" "${PROGID}"
  ${EndIf}
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!endif
SectionEnd

Section /o "Add vorlen-cli's folder to the PATH" SecPath
  SetRegView 64
  Call SetMode
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${ENV_KEY}" "Path"
  ${EndIf}
  ; Added only once, and remembered so that the uninstaller takes out what was put in.
  Push "$0"
  Push "$INSTDIR"
  Call PathHas
  Pop $1
  ${If} $1 == 0
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    ${If} $AllUsers == 1
      WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$0"
    ${Else}
      WriteRegExpandStr HKCU "${ENV_KEY}" "Path" "$0"
    ${EndIf}
    WriteRegDWORD SHCTX "${UNINST_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

LangString DESC_SecMain ${LANG_ENGLISH} "vorlen-cli, the plug-in for .forge archives, the licences$\r$\n(and the window, its Start-menu entry and the .forge association)."
LangString DESC_SecPath ${LANG_ENGLISH} "Lets a console start vorlen-cli from any folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_SecMain)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Takes PATH's first entry (up to the first ";") from $0 into $2.
!macro NextEntry
  StrCpy $R8 0
  ${Do}
    StrCpy $R7 $0 1 $R8
    ${If} $R7 == ""
    ${OrIf} $R7 == ";"
      ${Break}
    ${EndIf}
    IntOp $R8 $R8 + 1
  ${Loop}
  StrCpy $2 $0 $R8
  IntOp $R8 $R8 + 1
  StrCpy $0 $0 "" $R8
!macroend

; Stack: PATH, FOLDER -> 1 when FOLDER is one of PATH's entries (letters in any case).
!macro PathHasBody
  Exch $1 ; folder
  Exch
  Exch $0 ; path
  Push $2
  Push $3
  StrCpy $3 0
  ${Do}
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    !insertmacro NextEntry
    ${If} $2 == $1
      StrCpy $3 1
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Exch
  Pop $1
  Exch $0
!macroend
Function PathHas
  !insertmacro PathHasBody
FunctionEnd

; Stack: PATH, FOLDER -> PATH without its entries FOLDER (letters in any case).
!macro PathWithoutBody
  Exch $1 ; folder
  Exch
  Exch $0 ; path
  Push $2
  Push $3
  StrCpy $3 ""
  ${Do}
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    !insertmacro NextEntry
    ${If} $2 != $1
    ${AndIf} $2 != ""
      ${If} $3 == ""
        StrCpy $3 $2
      ${Else}
        StrCpy $3 "$3;$2"
      ${EndIf}
    ${EndIf}
  ${Loop}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Exch
  Pop $1
  Exch $0
!macroend
Function un.PathWithout
  !insertmacro PathWithoutBody
FunctionEnd

Function un.onInit
  SetRegView 64
  ; The folder tells the mode: an all-users installation is the one HKLM names.
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    SetShellVarContext all
  ${Else}
    StrCpy $AllUsers 0
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetRegView 64
  ReadRegDWORD $0 SHCTX "${UNINST_KEY}" "AddedToPath"
  ${If} $0 == 1
    ${If} $AllUsers == 1
      ReadRegStr $1 HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path"
    ${Else}
      ReadRegStr $1 HKCU "${ENV_KEY}" "Path"
    ${EndIf}
    Push "$1"
    Push "$INSTDIR"
    Call un.PathWithout
    Pop $1
    ${If} $AllUsers == 1
      WriteRegExpandStr HKLM "SYSTEM\CurrentControlSet\Control\Session Manager\Environment" "Path" "$1"
    ${ElseIf} $1 == ""
      DeleteRegValue HKCU "${ENV_KEY}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${ENV_KEY}" "Path" "$1"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegValue SHCTX "Software\Classes\.forge\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.forge\OpenWithProgids"
  ReadRegStr $0 SHCTX "Software\Classes\.forge" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.forge" ""
  ${EndIf}
  DeleteRegKey /ifempty SHCTX "Software\Classes\.forge"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINST_KEY}"

  ; The user's settings stay unless asked: /RemoveSettings, or Yes to the question.
  StrCpy $R2 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/RemoveSettings" $R1
  ${IfNot} ${Errors}
    StrCpy $R2 1
  ${ElseIfNot} ${Silent}
    MessageBox MB_YESNO|MB_DEFBUTTON2 "Remove your Vorlen settings as well?" /SD IDNO IDNO +2
    StrCpy $R2 1
  ${EndIf}
  ${If} $R2 == 1
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\Kestrane"
  ${EndIf}
SectionEnd
