// Console: the PC's keyboard, speaker, colour-select port and clock, with the text screen they belong to.
#include "platform/Console.h"

#include <chrono>
#include <ctime>

namespace qv {

TimeOfDay LocalTimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  TimeOfDay t;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second is no PC time
  t.hundredth = static_cast<int>((ms < 0 ? ms + 1000 : ms) / 10);
  return t;
}

}  // namespace qv
