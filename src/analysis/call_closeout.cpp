#include "analysis/call_closeout.h"

#include <cmath>
#include <cstddef>

namespace talwik {

namespace {

constexpr double kMinutesPerHour = 60;
constexpr double kMinutesPerDay = 1440;

// A working value of the close-out: worked out in double, kept as a float.
float asNumber(double value) {
  const float number = static_cast<float>(value);
  if (!std::isfinite(number)) failStoredOverflow();
  return number;
}

// The logon hour as a slot of TallyStore::callsByHour, or -1 when it is
// not a whole hour of the day.
int hourSlot(float hour) {
  if (!(hour >= 0 && hour <= 23) || hour != std::floor(hour)) return -1;
  return static_cast<int>(hour);
}

}  // namespace

float callMinutes(const CallInProgress& call) {
  const float logon = asNumber(static_cast<double>(call.logonHour) * kMinutesPerHour +
                               static_cast<double>(call.logonMinute));
  const float logoff = asNumber(static_cast<double>(call.logoffHour) * kMinutesPerHour +
                                static_cast<double>(call.logoffMinute));
  if (logon <= logoff) return asNumber(static_cast<double>(logoff) - logon);
  return asNumber((kMinutesPerDay - logon) + logoff);
}

void foldCall(TallyStore& store, float minutes, const NameIndex::Hashed& caller) {
  CallInProgress& call = store.callInProgress;
  const double hours = minutes / kMinutesPerHour;

  UserTable& users = store.userTable;
  int slot = call.callerSlot;
  if (slot == 0) {
    // A new user's cells start at 0, so the additions below set them.
    bool added = false;
    slot = users.findOrAddUser(caller, added);
    if (added) addTo(store.userCount, 1);
  }
  call.callerSlot = slot;
  addTo(users.hours[slot], hours);
  addTo(users.messages[slot], call.messages);
  addTo(users.uploads[slot], call.uploads);
  addTo(users.downloads[slot], call.downloads);
  addTo(users.bulletins[slot], call.bulletins);
  addTo(users.calls[slot], 1);
  addTo(users.doors[slot], call.doors);
  store.lastCallerSlot = static_cast<float>(slot);

  addTo(store.totalHours, hours);
  addTo(store.totalMessages, call.messages);
  call.messages = 0;
  addTo(store.totalUploads, call.uploads);
  call.uploads = 0;
  addTo(store.totalDownloads, call.downloads);
  call.downloads = 0;
  addTo(store.totalBulletins, call.bulletins);
  call.bulletins = 0;
  addTo(store.totalDoors, call.doors);
  call.doors = 0;

  const int hour = hourSlot(call.logonHour);
  addTo(hour < 0 ? store.callsAtOtherHours : store.callsByHour[static_cast<std::size_t>(hour)], 1);

  // The date of the caller line, for the calls by date and the user's
  // first and last call.
  if (call.date == kNoDate) {
    addTo(store.callsByDate.undatedCalls, 1);
  } else {
    DateTallies::Day& day = store.callsByDate.days[call.date];
    addTo(day.calls, 1);
    addTo(day.hours, hours);
    if (users.firstDate[slot] == kNoDate || call.date < users.firstDate[slot])
      users.firstDate[slot] = call.date;
    // kNoDate is below every date.
    if (call.date > users.lastDate[slot]) users.lastDate[slot] = call.date;
  }
}

}  // namespace talwik
