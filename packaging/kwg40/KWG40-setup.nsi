; Installer of the KWG40 card typer: a per-user install, no administrator rights.
;
; The typer keeps its settings file (KWG40.set) beside its program, so the
; program goes into the user's own programs folder, where the user can write.
; Built by make-installer.sh:
;   makensis -DVERSION=1.2.3 -DFILES=<folder with the four files> -DOUTFILE=<setup.exe> KWG40-setup.nsi
;
; Command line: /S silent (a silent uninstall keeps the settings file),
; /NOSTARTUP do not start the typer with Windows, /D=<folder> install folder.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "define VERSION, FILES and OUTFILE (see make-installer.sh)"
!endif
!ifndef FILES
  !error "define VERSION, FILES and OUTFILE (see make-installer.sh)"
!endif
!ifndef OUTFILE
  !error "define VERSION, FILES and OUTFILE (see make-installer.sh)"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!define APPNAME "KWG40 Card Typer"
!define EXE "KWG40.exe"
!define SETTINGS "KWG40.set"
!define UNINSTALLER "Uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KWG40"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "KWG40"
!define SHORTCUT "$SMPROGRAMS\${APPNAME}.lnk"
; The typer's hidden main window; WM_CLOSE ends it in order (settings saved).
!define TYPER_CLASS "TfrmMain"
!define TYPER_CAPTION "Tappen"

Name "${APPNAME}"
Caption "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
; A signed release: make-installer.sh names the signing script, run on the uninstaller as it is made.
!ifdef SIGN_UNINSTALLER
  !uninstfinalize '"${SIGN_UNINSTALLER}" "%1"'
!endif
InstallDir "$LOCALAPPDATA\Programs\KWG40"
; An upgrade goes where the first install went.
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"
BrandingText "${APPNAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the fallback when the system's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

LangString TyperSection ${LANG_ENGLISH} "Card typer (Start menu entry)"
LangString TyperSection ${LANG_RUSSIAN} "Программа ввода карт (ярлык в меню «Пуск»)"
LangString StartupSection ${LANG_ENGLISH} "Start with Windows"
LangString StartupSection ${LANG_RUSSIAN} "Запускать вместе с Windows"
LangString EndingTyper ${LANG_ENGLISH} "Closing the running card typer..."
LangString EndingTyper ${LANG_RUSSIAN} "Закрытие запущенной программы ввода карт..."
LangString TyperStillRunning ${LANG_ENGLISH} "The card typer is still running.$\r$\n$\r$\nEnd it (right-click its tray icon, Exit), then choose Retry."
LangString TyperStillRunning ${LANG_RUSSIAN} "Программа ввода карт всё ещё работает.$\r$\n$\r$\nЗавершите её (правый щелчок по значку в области уведомлений, Exit) и нажмите «Повтор»."
LangString NoDriver ${LANG_ENGLISH} "The FTDI D2XX driver (ftd2xx.dll) was not found on this computer. The card typer needs it to reach the reader.$\r$\n$\r$\nInstall the driver of the reader's USB bridge yourself, then start the card typer. The installation goes on now."
LangString NoDriver ${LANG_RUSSIAN} "Драйвер FTDI D2XX (ftd2xx.dll) на этом компьютере не найден. Без него программа ввода карт не сможет работать со считывателем.$\r$\n$\r$\nУстановите драйвер USB-моста считывателя самостоятельно, затем запустите программу. Установка продолжается."
LangString NoDriverDetail ${LANG_ENGLISH} "ftd2xx.dll not found: the reader's driver is still to be installed."
LangString NoDriverDetail ${LANG_RUSSIAN} "ftd2xx.dll не найден: драйвер считывателя ещё не установлен."
LangString AskDeleteSettings ${LANG_ENGLISH} "Delete the settings file too?$\r$\n$\r$\n$INSTDIR\${SETTINGS}$\r$\n$\r$\nChoose No to keep it for a later installation."
LangString AskDeleteSettings ${LANG_RUSSIAN} "Удалить и файл настроек?$\r$\n$\r$\n$INSTDIR\${SETTINGS}$\r$\n$\r$\nВыберите «Нет», чтобы сохранить его для следующей установки."

; No copyright line to carry.
!pragma warning disable 9100
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "ZX-D25 reader host software"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${APPNAME} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "KWG40-setup-${VERSION}.exe"

; Ends every running typer through its main window and waits for its process:
; the typer writes its settings file on the way out, so files are replaced or
; removed only after that.
!macro END_RUNNING_TYPER un
Function ${un}EndRunningTyper
  StrCpy $R9 0 ; typers ended so far; a guard against a window that never goes
  ${Do}
    FindWindow $0 "${TYPER_CLASS}" "${TYPER_CAPTION}"
    ${If} $0 = 0
    ${OrIf} $R9 >= 8
      ${Break}
    ${EndIf}
    IntOp $R9 $R9 + 1
    DetailPrint "$(EndingTyper)"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i 0 r1)'
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2' ; SYNCHRONIZE
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 20000) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
      ${If} $3 = 0 ; WAIT_OBJECT_0: the process has ended
        ${Continue}
      ${EndIf}
    ${Else}
      ; No handle on the process: wait for the window instead.
      StrCpy $3 0
      ${Do}
        System::Call 'user32::IsWindow(p r0) i .r4'
        ${If} $4 = 0
          ${Break}
        ${EndIf}
        Sleep 100
        IntOp $3 $3 + 1
      ${LoopUntil} $3 >= 200
      ${If} $4 = 0
        ${Continue}
      ${EndIf}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(TyperStillRunning)" /SD IDCANCEL IDRETRY retry
    Abort
  retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro END_RUNNING_TYPER ""
!insertmacro END_RUNNING_TYPER "un."

Section "$(TyperSection)" SecTyper
  SectionIn RO
  Call EndRunningTyper
  SetOutPath "$INSTDIR"
  ; The settings file is never part of the package: an upgrade keeps the user's.
  File "${FILES}\${EXE}"
  File "${FILES}\KWG40.lc3"
  File "${FILES}\ZXD25.dll"
  File "${FILES}\ZXx12.dll"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${APPNAME}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0

  ; The section below registers the logon start again when it is chosen.
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"

  ; The driver belongs to the user's device installation, not to us.
  ${IfNot} ${FileExists} "$SYSDIR\ftd2xx.dll"
  ${AndIfNot} ${FileExists} "$INSTDIR\ftd2xx.dll"
    DetailPrint "$(NoDriverDetail)"
    MessageBox MB_OK|MB_ICONINFORMATION "$(NoDriver)" /SD IDOK
  ${EndIf}
SectionEnd

Section "$(StartupSection)" SecStartup
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXE}"'
SectionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/NOSTARTUP" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecStartup}
  ${Else}
    ; An upgrade keeps the earlier choice: installed, but not started at logon.
    ReadRegStr $R1 HKCU "${UNINST_KEY}" "InstallLocation"
    ClearErrors
    ReadRegStr $R2 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $R1 != ""
    ${AndIf} ${Errors}
      !insertmacro UnselectSection ${SecStartup}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.EndRunningTyper
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\KWG40.lc3"
  Delete "$INSTDIR\ZXD25.dll"
  Delete "$INSTDIR\ZXx12.dll"
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINST_KEY}"

  ${If} ${FileExists} "$INSTDIR\${SETTINGS}"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(AskDeleteSettings)" /SD IDNO IDNO keep_settings
    Delete "$INSTDIR\${SETTINGS}"
  keep_settings:
  ${EndIf}

  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only an empty folder goes: whatever else the user put there stays. A file
  ; another program still has open (the shell reading the program's icon)
  ; is gone only when it lets go, so an emptied folder gets a few tries.
  StrCpy $1 0
  ${Do}
    ClearErrors
    RMDir "$INSTDIR"
    ${IfNot} ${Errors}
    ${OrIf} ${FileExists} "$INSTDIR\${SETTINGS}"
    ${OrIf} $1 >= 30
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $1 $1 + 1
  ${Loop}
SectionEnd
