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

}  // namespace texts
