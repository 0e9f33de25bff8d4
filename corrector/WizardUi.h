#pragma once
// What the wizard's logic needs from its windows. The Windows build implements
// it with the main window and its dialogs; tests implement it with a script.
// Every text is UTF-8, a row's description too (decoded from code page 1251).

#include <functional>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "d2xx.h"

enum class Page { Intro, OldToNew, NewToOld };
enum class DeviceList { All, Old, New };  // lvAllDevices, lvDevicesOld, lvDevicesNew

struct DeviceRow {
  int deviceNumber = 0;  // driver index at the time of the scan
  std::string description;
  std::string serialText;
  TDeviceId id;  // shown in the full list's PID and SPID columns
};

enum class RoleAnswer { K12, L12, Cancel };
enum class FollowUpAnswer { ToStart, Quit };

class WizardUi {
 public:
  virtual ~WizardUi() = default;

  // Modal warning box captioned "Ошибка".
  virtual void ErrorMessage(const std::string& text) = 0;
  // Modal box with the text and an OK button only.
  virtual void SimpleMessage(const std::string& text) = 0;
  // Warning with Yes and No, No the default; true for Yes.
  virtual bool ConfirmWarning(const std::string& text) = 0;
  virtual RoleAnswer AskRole() = 0;
  virtual FollowUpAnswer AskFollowUp() = 0;

  // Hourglass while a batch runs, the window's controls disabled; calls come in pairs.
  virtual void BeginWait() = 0;
  virtual void EndWait() = 0;
  // Runs one device's reprogramming (seconds on a real EEPROM) and returns
  // its status; the window keeps answering meanwhile.
  virtual FT_STATUS RunDevice(const std::function<FT_STATUS()>& work) = 0;
  // The user or the system asked the window to close while a batch ran.
  virtual bool CloseRequested() = 0;

  virtual void SetStatus(int panel, const std::string& text) = 0;
  virtual void ShowPage(Page page) = 0;
  virtual void SetRows(DeviceList list, const std::vector<DeviceRow>& rows) = 0;
  // Row indices selected now, ascending.
  virtual std::vector<int> SelectedRows(DeviceList list) = 0;
  // First row selected and focused, keyboard focus on the list.
  virtual void SelectFirstRow(DeviceList list) = 0;
  virtual void CloseMain() = 0;
};
