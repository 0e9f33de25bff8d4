#pragma once
// The corrector's messages and status texts, in UTF-8. The window layer shows
// them through the wide Windows functions, so they read the same on any
// system locale.

namespace texts {

inline constexpr const char* kErrorCaption = "Ошибка";

// Scans
inline constexpr const char* kTotalDevices = "Всего устройств: ";
inline constexpr const char* kOpenFailedHead = "Найдено ";
inline constexpr const char* kOpenFailedTail =
    " устройств(а), но открыть их невозможно\r\nВозможно, их занимает другая программа или сервис.";
inline constexpr const char* kListFailed =
    "Ошибка получения количества устройств. Проверьте правильность установки дрйверов.";
inline constexpr const char* kNoOldDevices = "Старых устройств для обновления не найдено.";
inline constexpr const char* kNoNewDevices = "Новых устройств для перепрошивки не найдено.";
inline constexpr const char* kNothingToConvert = "Нет устройств для перепрошивки !";
inline constexpr const char* kFoundOld = "Найдено устройств для обновления: ";
inline constexpr const char* kFoundNew = "Найдено устройств для перепрошивки: ";
// Two devices of one scan whose EEPROMs read alike: neither is converted.
inline constexpr const char* kTwins = "Одинаковые устройства - оставьте одно";

// Reprogramming
inline constexpr const char* kProgOk = "Перепрошито успешно";
inline constexpr const char* kProgFailed = "ОШИБКА перепрошивки";
inline constexpr const char* kRoleCancelled = "Прошивка считывателя отменена!";
inline constexpr const char* kRoleCancelledStatus = "Перепрошивка отменена";
inline constexpr const char* kNoDevicesToProgram = "НЕТ УСТРОЙСТВ ДЛЯ ПЕРЕПРОШИВКИ";
inline constexpr const char* kConfirmRestore =
    "Вы уверены, что это (эти) устройство(а) требуется перепрошить?";
inline constexpr const char* kNothingRestored =
    "Перепрошивок не производилось - возможно, вы не выбрали устройство.";

// A batch in progress, status panel 0: "Перепрошивка: устройство 2 из 5".
inline constexpr const char* kProgressHead = "Перепрошивка: устройство ";
inline constexpr const char* kProgressOf = " из ";
// The window was asked to close during a batch: it stops after the device
// in hand, "Перепрошивка остановлена: обработано 2 из 5".
inline constexpr const char* kStoppedHead = "Перепрошивка остановлена: обработано ";

// A device of ours on a chip the corrector does not write: the message names
// the device and its chip; panel 1 says it was left alone.
inline constexpr const char* kChipRefusedHead = "Устройство ";
inline constexpr const char* kChipRefusedChip = " собрано на микросхеме ";
inline constexpr const char* kChipRefusedTail =
    ".\r\nПрограмма перепрошивает только устройства на микросхемах FT232BM и FT232R: "
    "настройки других микросхем она записала бы заново и испортила бы их.\r\n"
    "Устройство оставлено без изменений.";
inline constexpr const char* kChipRefusedStatus = "Не перепрошито";

}  // namespace texts
