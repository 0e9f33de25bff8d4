#include "Wizard.h"

#include <optional>
#include <string>

#include "Cp1251.h"
#include "DeviceScan.h"
#include "DoProgDevice.h"
#include "SerNumUSB.h"
#include "Texts.h"

namespace {

// Hourglass for the length of a batch, restored on every way out.
class WaitCursor {
 public:
  explicit WaitCursor(WizardUi& ui) : ui_(ui) { ui_.BeginWait(); }
  ~WaitCursor() { ui_.EndWait(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  WizardUi& ui_;
};

DeviceRow MakeRow(int deviceNumber, const DeviceInfo& info) {
  return {deviceNumber, Cp1251ToUtf8(info.record.description), info.serialText, info.record.Id()};
}

std::string OfTotal(int n, int total) {
  return std::to_string(n) + texts::kProgressOf + std::to_string(total);
}

}  // namespace

void Wizard::Remember(std::vector<ScannedDevice>& table, int deviceNumber, const DeviceInfo& info) {
  if (table.size() <= static_cast<std::size_t>(deviceNumber)) table.resize(deviceNumber + 1);
  table[deviceNumber] = {info.record, info.chip, false};
}

bool Wizard::MarkTwins(std::vector<ScannedDevice>& table, const std::vector<DeviceRow>& rows) {
  bool convertible = false;
  for (std::size_t a = 0; a < rows.size(); ++a)
    for (std::size_t b = a + 1; b < rows.size(); ++b) {
      ScannedDevice& first = table[rows[a].deviceNumber];
      ScannedDevice& second = table[rows[b].deviceNumber];
      if (first.record != second.record) continue;
      first.twin = second.twin = true;
      const TDeviceId id = first.record.Id();
      convertible = convertible || IsOldIdentity(id) || IsNewIdentity(id);
    }
  return convertible;
}

std::vector<int> Wizard::SelectedDevices(DeviceList list) {
  const std::vector<DeviceRow>& rows = Rows(list);
  std::vector<int> numbers;
  for (int index : ui_.SelectedRows(list))
    if (index >= 0 && static_cast<std::size_t>(index) < rows.size())
      numbers.push_back(rows[index].deviceNumber);
  return numbers;
}

void Wizard::ClearStatus() {
  ui_.SetStatus(0, "");
  ui_.SetStatus(1, "");
}

void Wizard::FormShow() { miDeviceRefreshClick(); }

void Wizard::pgcMainChange() { ClearStatus(); }

void Wizard::miDeviceRefreshClick() {
  ClearStatus();
  ui_.ShowPage(Page::Intro);
  RefreshDeviceList();
}

void Wizard::OpenFailedMessage(uint32_t count) {
  ui_.ErrorMessage(texts::kOpenFailedHead + std::to_string(count) + texts::kOpenFailedTail);
}

void Wizard::RefreshDeviceList() {
  std::vector<DeviceRow>& rows = RowsOf(DeviceList::All);
  rows.clear();
  ui_.SetRows(DeviceList::All, rows);
  uint32_t count = 0;
  if (d2xx_.ListDevices(&count) != FT_OK) return;

  bool notOpenable = false;
  for (uint32_t i = 0; i < count && !notOpenable; ++i) {
    DeviceInfo info;
    const int number = static_cast<int>(i);
    switch (ReadDevice(d2xx_, readRecord_, number, info)) {
      case ReadResult::NotOpenable:
        notOpenable = true;  // later devices are not examined
        break;
      case ReadResult::Ok:
        rows.push_back(MakeRow(number, info));
        Remember(AllDeviceIds, number, info);
        break;
      case ReadResult::Skipped:
        break;
    }
  }
  ui_.SetRows(DeviceList::All, rows);
  if (notOpenable) OpenFailedMessage(count);
  ui_.SetStatus(0, texts::kTotalDevices + std::to_string(count));
  // Alike devices it would not convert (blank cables) need no warning.
  if (MarkTwins(AllDeviceIds, rows)) ui_.SetStatus(1, texts::kTwins);
}

void Wizard::CandidateScan(DeviceList list) {
  const bool old = list == DeviceList::Old;
  std::vector<DeviceRow>& rows = RowsOf(list);
  rows.clear();
  ui_.SetRows(list, rows);
  ui_.SetStatus(0, "");

  uint32_t count = 0;
  if (d2xx_.ListDevices(&count) != FT_OK) {
    ui_.ErrorMessage(texts::kListFailed);
    return;
  }
  if (count < 1) {
    ui_.ErrorMessage(old ? texts::kNoOldDevices : texts::kNoNewDevices);
    return;
  }

  bool notOpenable = false;
  for (uint32_t i = 0; i < count; ++i) {
    DeviceInfo info;
    const int number = static_cast<int>(i);
    const ReadResult r = ReadDevice(d2xx_, readRecord_, number, info);
    if (r == ReadResult::NotOpenable) notOpenable = true;
    if (r != ReadResult::Ok) continue;
    const TDeviceId id = info.record.Id();
    if (!(old ? IsOldIdentity(id) : IsNewIdentity(id))) continue;
    rows.push_back(MakeRow(number, info));
    Remember(CandidateIds, number, info);
  }
  ui_.SetRows(list, rows);

  if (notOpenable) {
    OpenFailedMessage(count);
    return;
  }
  if (rows.empty()) {
    ui_.ErrorMessage(texts::kNothingToConvert);
    return;
  }
  // Which of two alike devices the user picks cannot be known, nor which of
  // them a number names after a replug: no page until only one is plugged in.
  if (MarkTwins(CandidateIds, rows)) {
    ui_.SetStatus(1, texts::kTwins);
    return;
  }
  ui_.ShowPage(old ? Page::OldToNew : Page::NewToOld);
  ui_.SetStatus(0, (old ? texts::kFoundOld : texts::kFoundNew) + std::to_string(rows.size()));
  ui_.SetStatus(1, "");  // a twin warning of an earlier scan no longer holds
  ui_.SelectFirstRow(list);
}

bool Wizard::Refused(const ScannedDevice& scanned) {
  if (scanned.twin) ui_.SetStatus(1, texts::kTwins);
  return scanned.twin;
}

bool Wizard::RefusedChip(const ScannedDevice& scanned) {
  if (ProgrammableChip(scanned.chip)) return false;
  const DeviceRecord& r = scanned.record;
  std::string text = texts::kChipRefusedHead;
  text += '"';
  text += Cp1251ToUtf8(r.description);
  text += "\" (";
  text += SerialText(r.serialNumber, SerialBase(r.ProductId));
  text += ')';
  text += texts::kChipRefusedChip;
  text += ChipName(scanned.chip);
  text += texts::kChipRefusedTail;
  ui_.ErrorMessage(text);
  ui_.SetStatus(1, texts::kChipRefusedStatus);
  return true;
}

bool Wizard::Next(Batch& batch) {
  if (ui_.CloseRequested()) {
    batch.stopped = true;
    ui_.SetStatus(0, texts::kStoppedHead + OfTotal(batch.done, batch.total));
    return false;
  }
  ++batch.done;
  ui_.SetStatus(0, texts::kProgressHead + OfTotal(batch.done, batch.total));
  return true;
}

bool Wizard::ClosedAfter(Batch& batch) {
  if (!batch.stopped && !ui_.CloseRequested()) return false;
  ui_.CloseMain();
  return true;
}

bool Wizard::Program(int deviceNumber, const ScannedDevice& scanned, TDeviceId id) {
  const DeviceRecord& record = scanned.record;
  const bool ok =
      ui_.RunDevice([&] { return DoProgDevice(d2xx_, deviceNumber, record, id.PID, id.SPID); }) == FT_OK;
  ui_.SetStatus(1, ok ? texts::kProgOk : texts::kProgFailed);
  return ok;
}

void Wizard::FollowUp() {
  if (ui_.AskFollowUp() == FollowUpAnswer::ToStart)
    miDeviceRefreshClick();
  else
    ui_.CloseMain();
}

void Wizard::btnUpdateOldClick() {
  const std::vector<int> devices = SelectedDevices(DeviceList::Old);
  Batch batch{0, static_cast<int>(devices.size())};
  {
    WaitCursor wait(ui_);
    for (int number : devices) {
      if (!Next(batch)) break;
      const ScannedDevice& scanned = CandidateIds.at(number);
      const std::optional<TDeviceId> target = OldToNew(scanned.record.Id());
      if (!target) continue;  // the list holds old devices only
      if (Refused(scanned)) return (void)ClosedAfter(batch);
      if (RefusedChip(scanned)) continue;
      if (!Program(number, scanned, *target)) return (void)ClosedAfter(batch);
    }
  }
  if (!ClosedAfter(batch)) FollowUp();
}

void Wizard::btnUpdateNewClick() {
  const std::vector<int> devices = SelectedDevices(DeviceList::New);
  Batch batch{0, static_cast<int>(devices.size())};
  {
    WaitCursor wait(ui_);
    for (int number : devices) {
      if (!Next(batch)) break;
      const ScannedDevice& scanned = CandidateIds.at(number);
      if (Refused(scanned)) return (void)ClosedAfter(batch);  // before the role is asked
      if (RefusedChip(scanned)) continue;
      std::optional<TDeviceId> target = NewToOld(scanned.record.Id());
      if (NeedsRole(scanned.record.Id())) {
        switch (ui_.AskRole()) {
          case RoleAnswer::K12:
            target = RoleIdentity(KL12Role::K12);
            break;
          case RoleAnswer::L12:
            target = RoleIdentity(KL12Role::L12);
            break;
          case RoleAnswer::Cancel:
            ui_.SimpleMessage(texts::kRoleCancelled);
            ui_.SetStatus(1, texts::kRoleCancelledStatus);
            continue;
        }
      }
      if (!target) continue;  // the list holds new devices only
      if (!Program(number, scanned, *target)) return (void)ClosedAfter(batch);
    }
  }
  if (!ClosedAfter(batch)) FollowUp();
}

void Wizard::miKL12_restoreClick() {
  if (Rows(DeviceList::All).empty()) {
    ui_.SimpleMessage(texts::kNoDevicesToProgram);
    return;
  }
  std::vector<int> devices;
  for (int number : SelectedDevices(DeviceList::All))
    if (IsRestorableToKL12(AllDeviceIds.at(number).record.Id())) devices.push_back(number);
  Batch batch{0, static_cast<int>(devices.size())};
  int reprogrammed = 0;
  {
    WaitCursor wait(ui_);
    for (int number : devices) {
      if (!Next(batch)) break;
      const ScannedDevice& scanned = AllDeviceIds.at(number);
      if (Refused(scanned)) return (void)ClosedAfter(batch);  // before the question
      if (RefusedChip(scanned)) continue;
      if (!ui_.ConfirmWarning(texts::kConfirmRestore)) continue;
      if (!Program(number, scanned, kNativeKL12)) return (void)ClosedAfter(batch);
      ++reprogrammed;
    }
  }
  if (ClosedAfter(batch)) return;
  if (reprogrammed > 0)
    FollowUp();
  else
    ui_.SimpleMessage(texts::kNothingRestored);
}
