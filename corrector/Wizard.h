#pragma once
// The corrector's logic behind its main window: the scans, the three batch
// operations and the flow between pages. Its handlers carry the names of the
// main window's events, which forward to them.

#include <vector>

#include "D2xxApi.h"
#include "DeviceIds.h"
#include "DeviceScan.h"
#include "EepromRecord.h"
#include "WizardUi.h"

class Wizard {
 public:
  Wizard(D2xxApi& d2xx, WizardUi& ui) : d2xx_(d2xx), ui_(ui) {}

  void FormShow();
  void pgcMainChange();
  void miDeviceRefreshClick();
  void RefreshDeviceList();
  void btnOldToNewClick() { CandidateScan(DeviceList::Old); }
  void btnNewToOldClick() { CandidateScan(DeviceList::New); }
  void btnUpdateOldClick();
  void btnUpdateNewClick();
  void miKL12_restoreClick();

  const std::vector<DeviceRow>& Rows(DeviceList list) const { return rows_[static_cast<int>(list)]; }

 private:
  void CandidateScan(DeviceList list);
  void OpenFailedMessage(uint32_t count);
  // A device as the last scan of its kind read it.
  struct ScannedDevice {
    DeviceRecord record;
    uint32_t chip = FT_DEVICE_UNKNOWN;
    // Another device of the same scan holds the very same record: after a
    // replug either may sit at this number, so neither is written.
    bool twin = false;
  };
  // The devices one batch takes, and how many of them it has been through.
  struct Batch {
    int done = 0;
    int total = 0;
    bool stopped = false;
  };

  // A twin stops the batch, nothing written, and the status says why.
  bool Refused(const ScannedDevice& scanned);
  // A chip the corrector does not write: the user is told, the batch goes on.
  bool RefusedChip(const ScannedDevice& scanned);
  // The next device of the batch, in the status bar; false, with the batch
  // stopped, when the window was asked to close since the last device.
  bool Next(Batch& batch);
  // A batch that ended: the window closes if that was asked for meanwhile.
  bool ClosedAfter(Batch& batch);
  // Reprograms one device, if it is still the one the scan saw, and shows
  // the result; false when it failed.
  bool Program(int deviceNumber, const ScannedDevice& scanned, TDeviceId id);
  void FollowUp();
  void ClearStatus();
  std::vector<DeviceRow>& RowsOf(DeviceList list) { return rows_[static_cast<int>(list)]; }
  // The device numbers of the selected rows, in row order.
  std::vector<int> SelectedDevices(DeviceList list);
  static void Remember(std::vector<ScannedDevice>& table, int deviceNumber, const DeviceInfo& info);
  // Marks the rows' devices whose records another row's device shares; true
  // when one of them is a device the corrector converts.
  static bool MarkTwins(std::vector<ScannedDevice>& table, const std::vector<DeviceRow>& rows);

  D2xxApi& d2xx_;
  WizardUi& ui_;
  EepromRecord readRecord_;  // one record for every device of a scan
  std::vector<DeviceRow> rows_[3];
  // Devices by device number, as the last scan of each kind read them: the
  // whole record, which tells a device from one that took its number since;
  // grown to the device count, so any number of devices fits.
  std::vector<ScannedDevice> AllDeviceIds;
  std::vector<ScannedDevice> CandidateIds;
};
