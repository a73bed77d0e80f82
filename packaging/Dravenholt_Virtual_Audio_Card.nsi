; The setup program of the Dravenholt Virtual Audio Card: installs the 64-bit and the 32-bit
; module with the vacard tool of each bitness and, on 64-bit Windows, the control panel
; vacard-panel beside the 64-bit vacard, registers each module with the regsvr32 of its
; bitness, and adds an uninstaller with its entry in Programs and Features.
;
;   makensis -DX64_BIN=<bin of the windows build> -DX86_BIN=<bin of the windows-x86 build>
;            -DREADME=<README.md> -DOUT_DIR=<folder> Dravenholt_Virtual_Audio_Card.nsi
;
; Layout on 64-bit Windows: the x64 files in the install folder (Program Files), the x86 files
; in the 32-bit Program Files folder, or in "x86" inside a folder the user chose instead. On
; 32-bit Windows only the x86 files, in the install folder.
;
; Its options page offers to keep the card on while nothing plays, checked: the machine's
; WhenIdle and IdleFormat settings, which the source filter reads. A silent install takes the
; same default; /WAITWHENIDLE leaves them unset, so that the card waits for a player.

Unicode true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include FileFunc.nsh
!include Sections.nsh

!macro Required NAME
  !ifndef ${NAME}
    !error "define X64_BIN, X86_BIN, README and OUT_DIR (scripts/package does)"
  !endif
!macroend
!insertmacro Required X64_BIN
!insertmacro Required X86_BIN
!insertmacro Required README
!insertmacro Required OUT_DIR

!define PRODUCT "Dravenholt Virtual Audio Card"
!define PUBLISHER "Dravenholt"
!define MODULE_X64 "Dravenholt_Virtual_Audio_Card_x64.ax"
!define MODULE_X86 "Dravenholt_Virtual_Audio_Card_x86.ax"
!define TOOL "vacard.exe"
!define PANEL "vacard-panel.exe"
!define PANEL_SHORTCUT "${PRODUCT} Panel.lnk"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The card's settings, as the source filter reads them (settings/CIdleSettings.h).
!define SETTINGS_PARENT "Software\Dravenholt"
!define SETTINGS_KEY "${SETTINGS_PARENT}\Virtual Audio Card"
!define KEEP_ON_MODE "silence"
!define KEEP_ON_FORMAT "48000,16,2"

; The version is the modules' own, read from their version blocks; both must carry the same.
!getdllversion "${X64_BIN}/${MODULE_X64}" X64_V_
!getdllversion "${X86_BIN}/${MODULE_X86}" X86_V_
!define VERSION "${X64_V_1}.${X64_V_2}.${X64_V_3}.${X64_V_4}"
!if "${VERSION}" != "${X86_V_1}.${X86_V_2}.${X86_V_3}.${X86_V_4}"
  !error "the x64 module is ${VERSION}, the x86 module ${X86_V_1}.${X86_V_2}.${X86_V_3}.${X86_V_4}"
!endif

Name "${PRODUCT}"
OutFile "${OUT_DIR}/Dravenholt_Virtual_Audio_Card_Setup_${VERSION}.exe"
; Registration writes to HKLM.
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\${PRODUCT}"
ShowInstDetails show
ShowUninstDetails show

Var X86Dir          ; where the x86 files go
Var StartMenuFolder
Var PrevDir         ; the install folder of an installation found on this machine, if any

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_TEXT_TOP "Choose how the card behaves while no program plays into it."
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup installs ${PRODUCT} in the following folder. On 64-bit Windows its 32-bit module and tool go into the 32-bit Program Files folder, or into the folder x86 inside a folder you choose."
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_STARTMENUPAGE_DEFAULTFOLDER "${PRODUCT}"
!define MUI_STARTMENUPAGE_REGISTRY_ROOT HKLM
!define MUI_STARTMENUPAGE_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_STARTMENUPAGE_REGISTRY_VALUENAME "StartMenuFolder"
!insertmacro MUI_PAGE_STARTMENU Application $StartMenuFolder
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Copyright ${PUBLISHER}"

; Runs regsvr32 silently on a module; $R0 gets its exit code, or "not run" when it could not
; be started. A 64-bit module needs the 64-bit regsvr32, which this 32-bit program reaches with
; file system redirection off; the 32-bit one is the system folder's with redirection on.
!macro RegSvr32 FLAGS BITS MODULE
  ClearErrors
  StrCpy $R0 "not run"
  ${If} ${BITS} == 64
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" ${FLAGS} "${MODULE}"' $R0
    ${EnableX64FSRedirection}
  ${Else}
    ExecWait '"$SYSDIR\regsvr32.exe" ${FLAGS} "${MODULE}"' $R0
  ${EndIf}
  ${If} ${Errors}
    StrCpy $R0 "not run"
  ${EndIf}
!macroend

; Stops with a message naming the file when a running program holds it (a loaded module or a
; running vacard cannot be written), before anything is changed.
!macro CheckFree FILE
  ${If} ${FileExists} "${FILE}"
    ${Do}
      ClearErrors
      FileOpen $R1 "${FILE}" a
      ${IfNot} ${Errors}
        FileClose $R1
        ${Break}
      ${EndIf}
      ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${FILE} is in use. Close the programs that use ${PRODUCT} (vacard, and any program that records from it or plays into it), then choose Retry." /SD IDCANCEL IDRETRY`
        DetailPrint "In use: ${FILE}; nothing was changed."
        SetErrorLevel 4
        Abort
      ${EndIf}
    ${Loop}
  ${EndIf}
!macroend

; Every file of an installation whose install folder is DIR and whose x86 files are in X86_DIR:
; both the setup program, which replaces them, and the uninstaller, which removes them, check
; all of them first, so that neither leaves part of an installation behind.
!macro CheckInstallationFree DIR X86_DIR
  !insertmacro CheckFree "${DIR}\${MODULE_X64}"
  !insertmacro CheckFree "${DIR}\${TOOL}"
  !insertmacro CheckFree "${DIR}\${PANEL}"
  !insertmacro CheckFree "${DIR}\README.txt"
  !insertmacro CheckFree "${X86_DIR}\${MODULE_X86}"
  !insertmacro CheckFree "${X86_DIR}\${TOOL}"
!macroend

Function .onInit
  ; On 32-bit Windows $PROGRAMFILES64 is the one Program Files folder.
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  Call ApplyOptions
  ReadRegStr $PrevDir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $PrevDir != ""
  ${AndIfNot} ${FileExists} "$PrevDir\${UNINSTALLER}"
    StrCpy $PrevDir ""
  ${EndIf}
  ; An update goes where the earlier version is, unless a folder was chosen with /D.
  ${If} $PrevDir != ""
    ${If} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
      StrCpy $INSTDIR $PrevDir
    ${EndIf}
  ${EndIf}
FunctionEnd

; Undoes a registration and the files of this run after a failure, so that no half-installed
; card stays behind.
Function RollBack
  ; A folder that is the current directory cannot be removed.
  SetOutPath "$TEMP"
  ${If} ${RunningX64}
    !insertmacro RegSvr32 "/u /s" 64 "$INSTDIR\${MODULE_X64}"
    Delete "$INSTDIR\${MODULE_X64}"
    Delete "$INSTDIR\${TOOL}"
    Delete "$INSTDIR\${PANEL}"
  ${EndIf}
  !insertmacro RegSvr32 "/u /s" 32 "$X86Dir\${MODULE_X86}"
  Delete "$X86Dir\${MODULE_X86}"
  Delete "$X86Dir\${TOOL}"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$X86Dir"
  RMDir "$INSTDIR"
FunctionEnd

!macro Register BITS MODULE
  !insertmacro RegSvr32 "/s" ${BITS} "${MODULE}"
  ${If} $R0 != 0
    DetailPrint "Registering ${MODULE} failed (regsvr32: $R0)."
    Call RollBack
    MessageBox MB_OK|MB_ICONSTOP "${MODULE} could not be registered (regsvr32 exit code $R0). Nothing was installed." /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  DetailPrint "Registered ${MODULE}"
!macroend

; Hidden from the options page: it is the card itself.
Section "-Install"
  SetShellVarContext all
  ${If} ${RunningX64}
    ${If} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
      StrCpy $X86Dir "$PROGRAMFILES32\${PRODUCT}"
    ${Else}
      StrCpy $X86Dir "$INSTDIR\x86"
    ${EndIf}
  ${Else}
    StrCpy $X86Dir $INSTDIR
  ${EndIf}

  ; Every file this run replaces or an earlier version's uninstaller removes must be free.
  ${If} $PrevDir != ""
    ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "X86Location"
    !insertmacro CheckInstallationFree "$PrevDir" "$R2"
  ${EndIf}
  !insertmacro CheckInstallationFree "$INSTDIR" "$X86Dir"

  ; An earlier installation (of any version) is removed by its own uninstaller first, so that
  ; exactly one registration of each class stays, pointing at the files installed now.
  ${If} $PrevDir != ""
    DetailPrint "Removing the installed version in $PrevDir"
    ClearErrors
    ExecWait '"$PrevDir\${UNINSTALLER}" /S _?=$PrevDir' $R0
    ${If} ${Errors}
    ${OrIf} $R0 != 0
      ; In the same folder the files are replaced and the classes registered anew, which
      ; repairs an installation that lost a module; elsewhere its files would stay behind.
      ${If} $PrevDir == $INSTDIR
        DetailPrint "The installed version could not be removed (uninstaller exit code $R0); it is replaced."
      ${Else}
        MessageBox MB_OK|MB_ICONSTOP "The installed version in $PrevDir could not be removed (uninstaller exit code $R0). Nothing was changed; install into $PrevDir to repair it." /SD IDOK
        SetErrorLevel 5
        Abort
      ${EndIf}
    ${EndIf}
    ; Run in place, the uninstaller cannot delete itself.
    Delete "$PrevDir\${UNINSTALLER}"
    RMDir "$PrevDir"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=README.txt" "${README}"
  ${If} ${RunningX64}
    File "${X64_BIN}/${MODULE_X64}"
    File "${X64_BIN}/${TOOL}"
    File "${X64_BIN}/${PANEL}"
  ${EndIf}
  SetOutPath "$X86Dir"
  File "${X86_BIN}/${MODULE_X86}"
  File "${X86_BIN}/${TOOL}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ${If} ${RunningX64}
    !insertmacro Register 64 "$INSTDIR\${MODULE_X64}"
  ${EndIf}
  !insertmacro Register 32 "$X86Dir\${MODULE_X86}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "X86Location" "$X86Dir"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
  ${If} $X86Dir != "$INSTDIR\x86"
  ${AndIf} $X86Dir != $INSTDIR
    ${GetSize} "$X86Dir" "/S=0K" $R1 $R2 $R3
    IntOp $R0 $R0 + $R1
  ${EndIf}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0

  !insertmacro MUI_STARTMENU_WRITE_BEGIN Application
    CreateDirectory "$SMPROGRAMS\$StartMenuFolder"
    ; The console opens in the install folder, where vacard is.
    SetOutPath "$INSTDIR"
    CreateShortcut "$SMPROGRAMS\$StartMenuFolder\${PRODUCT} Console.lnk" "$SYSDIR\cmd.exe" "/k vacard --help"
    CreateShortcut "$SMPROGRAMS\$StartMenuFolder\README.lnk" "$INSTDIR\README.txt"
    ${If} ${RunningX64}
      CreateShortcut "$SMPROGRAMS\$StartMenuFolder\${PANEL_SHORTCUT}" "$INSTDIR\${PANEL}"
    ${EndIf}
  !insertmacro MUI_STARTMENU_WRITE_END
SectionEnd

; Runs a macro in each registry view a source filter reads: on 64-bit Windows the 32-bit
; programs' view as well, and the 64-bit one is left in use, as .onInit set it.
!macro InEveryView MACRO
  ${If} ${RunningX64}
    SetRegView 32
    !insertmacro ${MACRO}
    SetRegView 64
  ${EndIf}
  !insertmacro ${MACRO}
!macroend

!macro WriteKeepOnSettings
  WriteRegStr HKLM "${SETTINGS_KEY}" "WhenIdle" "${KEEP_ON_MODE}"
  WriteRegStr HKLM "${SETTINGS_KEY}" "IdleFormat" "${KEEP_ON_FORMAT}"
!macroend

; The values setup wrote, and the keys when nothing else is left in them.
!macro DeleteKeepOnSettings
  DeleteRegValue HKLM "${SETTINGS_KEY}" "WhenIdle"
  DeleteRegValue HKLM "${SETTINGS_KEY}" "IdleFormat"
  DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "${SETTINGS_PARENT}"
!macroend

; Runs after the installation itself, which it never fails: without the settings the card
; waits for a player, as registered by hand.
Section "Keep the card on while nothing plays (recommended)" SecKeepOn
  ClearErrors
  !insertmacro InEveryView WriteKeepOnSettings
  ${If} ${Errors}
    DetailPrint "The card's machine settings could not be written; it waits for a player."
  ${Else}
    DetailPrint "WhenIdle ${KEEP_ON_MODE}, IdleFormat ${KEEP_ON_FORMAT} for every user"
    ; The uninstaller removes them again.
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "WroteKeepOnSettings" 1
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecKeepOn} "Programs that record find the card at once, before anything plays, and record silence (48 kHz, 16-bit, stereo) while nothing plays. Unchecked, they wait for a player. For every user of this computer; 'vacard config' changes it."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; /WAITWHENIDLE on the command line unchecks the option, for silent installs above all.
Function ApplyOptions
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/WAITWHENIDLE" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecKeepOn}
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

; Unregisters one module; $R3 collects the ones that failed.
!macro UnRegister BITS MODULE
  ${If} ${FileExists} "${MODULE}"
    !insertmacro RegSvr32 "/u /s" ${BITS} "${MODULE}"
  ${Else}
    StrCpy $R0 "file missing"
  ${EndIf}
  ${If} $R0 != 0
    DetailPrint "Unregistering ${MODULE} failed (regsvr32: $R0)."
    StrCpy $R3 "$R3$\r$\n${MODULE} (regsvr32: $R0)"
  ${Else}
    DetailPrint "Unregistered ${MODULE}"
  ${EndIf}
!macroend

Section "Uninstall"
  SetShellVarContext all
  ReadRegStr $X86Dir HKLM "${UNINSTALL_KEY}" "X86Location"
  ${If} $X86Dir == ""
    StrCpy $X86Dir $INSTDIR
  ${EndIf}

  ; Nothing is unregistered or removed while a program holds a file that would stay behind.
  ; Run in place, the uninstaller is itself in use; otherwise it runs as a copy elsewhere.
  !insertmacro CheckInstallationFree "$INSTDIR" "$X86Dir"
  !insertmacro MUI_STARTMENU_GETFOLDER Application $StartMenuFolder
  !insertmacro CheckFree "$SMPROGRAMS\$StartMenuFolder\${PRODUCT} Console.lnk"
  !insertmacro CheckFree "$SMPROGRAMS\$StartMenuFolder\README.lnk"
  !insertmacro CheckFree "$SMPROGRAMS\$StartMenuFolder\${PANEL_SHORTCUT}"

  ReadRegDWORD $R4 HKLM "${UNINSTALL_KEY}" "WroteKeepOnSettings"
  StrCpy $R3 ""
  ${If} ${RunningX64}
    !insertmacro UnRegister 64 "$INSTDIR\${MODULE_X64}"
  ${EndIf}
  !insertmacro UnRegister 32 "$X86Dir\${MODULE_X86}"
  ${If} $R3 != ""
    ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONSTOP "These modules could not be unregistered:$R3$\r$\n$\r$\nRemove the files anyway? Their registration would stay behind." /SD IDNO IDYES`
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}

  ; A file that a program took since the check goes when Windows restarts, with its folder.
  Delete /REBOOTOK "$INSTDIR\${MODULE_X64}"
  Delete /REBOOTOK "$INSTDIR\${TOOL}"
  Delete /REBOOTOK "$INSTDIR\${PANEL}"
  Delete /REBOOTOK "$X86Dir\${MODULE_X86}"
  Delete /REBOOTOK "$X86Dir\${TOOL}"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\${UNINSTALLER}"

  Delete "$SMPROGRAMS\$StartMenuFolder\${PRODUCT} Console.lnk"
  Delete "$SMPROGRAMS\$StartMenuFolder\README.lnk"
  Delete "$SMPROGRAMS\$StartMenuFolder\${PANEL_SHORTCUT}"
  RMDir "$SMPROGRAMS\$StartMenuFolder"

  ${If} $R4 == 1
    !insertmacro InEveryView DeleteKeepOnSettings
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /REBOOTOK "$X86Dir"
  RMDir /REBOOTOK "$INSTDIR"
  ${If} ${RebootFlag}
    MessageBox MB_OK|MB_ICONINFORMATION "Some files were in use; Windows removes them when it restarts." /SD IDOK
  ${EndIf}
SectionEnd
