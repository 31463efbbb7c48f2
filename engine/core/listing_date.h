#pragma once
// The date and time a listing shows for an entry, and DOS date fields as time.

#include <cstdint>
#include <ctime>

#include "central_directory.h"

namespace engine {

// An entry's date and time as listed, "MM-DD-YY HH:MM" and four NULs (18 bytes):
// its extended timestamp as local time when it has one (the text FormatDateTime
// gives), else the DOS fields as stored. The last extended time's text is kept:
// members often share a time, and localtime_r takes a lock and searches the
// zone's changes on every call.
class EntryDateTime {
  public:
    void Format(const CentralEntry& entry, char* text);

  private:
    std::time_t m_lastTime = 0;
    bool m_haveLast = false;
    char m_lastText[18] = {};
};

// DOS date and time fields as local time, cached: mktime re-reads the zone file
// on every call when TZ is not set.
std::time_t DosToTime(std::uint16_t dosDate, std::uint16_t dosTime);

}  // namespace engine
