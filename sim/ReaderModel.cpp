#include "ReaderModel.h"

#include <string_view>

namespace sim {

namespace {
std::vector<uint8_t> DataOf(const TPortData& r) {
  const std::size_t n = r.DLen <= sizeof r.Data ? r.DLen : sizeof r.Data;
  return std::vector<uint8_t>(r.Data, r.Data + n);
}
Reply Error(uint8_t status) { return Reply{status, {}}; }
}  // namespace

ReaderModel::ReaderModel() {
  constexpr std::string_view kId = "ZX-D25 SIM 1.0";
  readerId.assign(kId.begin(), kId.end());

  On(0x0F, [this](const TPortData&, uint64_t) {
    ++softResets;
    rfMode = 0;
    return Reply{};
  });
  On(0x10, [](const TPortData& r, uint64_t) { return Reply{kStatusOk, DataOf(r)}; });  // echo
  On(0x11, [this](const TPortData& r, uint64_t now) {
    if (r.DLen < 3) return Error(kStatusUnknownCommand);
    beeps.push_back({r.Data[0], r.Data[1], r.Data[2], now});
    // The last ones only, so a long run keeps flat memory.
    if (beeps.size() > kKeptBeeps) beeps.erase(beeps.begin());
    return Reply{};
  });
  On(0x12, [this](const TPortData& r, uint64_t) {
    if (r.DLen < 1) return Error(kStatusUnknownCommand);
    return Reply{kStatusOk, {registers[r.Data[0]]}};
  });
  On(0x13, [this](const TPortData& r, uint64_t) {
    if (r.DLen < 2) return Error(kStatusUnknownCommand);
    registers[r.Data[0]] = r.Data[1];
    return Reply{};
  });
  On(0x14, [this](const TPortData&, uint64_t) {
    rfMode = 1;
    return Reply{};
  });
  On(0x15, [this](const TPortData&, uint64_t) {
    rfMode = 0;
    return Reply{};
  });
  On(0x16, [this](const TPortData&, uint64_t) {
    rfMode = 2;
    return Reply{};
  });
  On(0x18, [this](const TPortData&, uint64_t) { return Reply{kStatusOk, readerId}; });
  On(0x19, [this](const TPortData& r, uint64_t) {
    if (r.DLen < 4) return Error(kStatusUnknownCommand);
    for (int i = 0; i < 4; ++i) sepro[i] = r.Data[i];
    return Reply{};
  });
  On(0x1A, [this](const TPortData&, uint64_t) {
    return Reply{kStatusOk, std::vector<uint8_t>(sepro.begin(), sepro.end())};
  });
}

void ReaderModel::On(uint8_t command, Handler handler) { handlers_[command] = std::move(handler); }

void ReaderModel::OnEvery(Handler handler) {
  handlers_.clear();
  every_ = std::move(handler);
}

Reply ReaderModel::Handle(const TPortData& request, uint64_t nowUs) {
  const auto it = handlers_.find(request.CmdRes);
  if (it != handlers_.end()) return it->second(request, nowUs);
  if (every_) return every_(request, nowUs);
  return Error(kStatusUnknownCommand);
}

}  // namespace sim
