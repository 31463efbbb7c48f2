/*
 * Turns an entry's time into listing text, and DOS date fields into a time_t. An entry without an
 * extended time is printed straight from its DOS bits; one with it goes through localtime_r and
 * the object's one-entry cache. DosToTime keeps a single map for all callers, guarded by a mutex.
 */
#include "listing_date.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace engine {
namespace {

// "MM-DD-YY HH:MM" and four NULs; every field is below 100.
void WriteDateTime(unsigned month, unsigned day, unsigned year, unsigned hour, unsigned minute,
                   char* text) {
    const unsigned fields[5] = {month, day, year, hour, minute};
    static constexpr char kAfter[4] = {'-', '-', ' ', ':'};
    char* out = text;
    for (int i = 0; i < 5; ++i) {
        *out++ = static_cast<char>('0' + fields[i] / 10);
        *out++ = static_cast<char>('0' + fields[i] % 10);
        if (i < 4) *out++ = kAfter[i];
    }
    std::memset(out, 0, 4);
}

}  // namespace

void EntryDateTime::Format(const CentralEntry& entry, char* text) {
    // The bits are printed unchecked, so a zero month shows as 00. Date 0x5A21 splits into year
    // 45, month 1 and day 1: 45 + 1980 = 2025, shown as 01-01-25.
    if (!entry.hasExtendedTime) {
        WriteDateTime((entry.dosDate >> 5) & 0x0Fu, entry.dosDate & 0x1Fu,
                      ((entry.dosDate >> 9) + 1980u) % 100u, (entry.dosTime >> 11) & 0x1Fu,
                      (entry.dosTime >> 5) & 0x3Fu, text);
        return;
    }
    // Time 0 is a real timestamp, so the flag, not the value, tells whether a text is cached.
    if (!m_haveLast || entry.facts.mtime != m_lastTime) {
        struct tm local {};
        if (!localtime_r(&entry.facts.mtime, &local)) {
            std::memset(m_lastText, 0, sizeof m_lastText);
        } else {
            // tm_year counts from 1900 and is negative before it; adding 100 keeps the remainder
            // positive, so -1 (1899) gives 99.
            WriteDateTime(static_cast<unsigned>(local.tm_mon + 1) % 100u,
                          static_cast<unsigned>(local.tm_mday) % 100u,
                          static_cast<unsigned>(((local.tm_year % 100) + 100) % 100),
                          static_cast<unsigned>(local.tm_hour) % 100u,
                          static_cast<unsigned>(local.tm_min) % 100u, m_lastText);
        }
        m_lastTime = entry.facts.mtime;
        m_haveLast = true;
    }
    std::memcpy(text, m_lastText, sizeof m_lastText);
}

std::time_t DosToTime(std::uint16_t dosDate, std::uint16_t dosTime) {
    static std::mutex lock;
    static std::unordered_map<std::uint32_t, std::time_t> cache;
    const std::uint32_t key = static_cast<std::uint32_t>(dosDate) << 16 | dosTime;
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    struct tm local {};
    local.tm_year = ((dosDate >> 9) & 0x7F) + 80;
    local.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
    local.tm_mday = dosDate & 0x1F;
    local.tm_hour = (dosTime >> 11) & 0x1F;
    local.tm_min = (dosTime >> 5) & 0x3F;
    local.tm_sec = (dosTime << 1) & 0x3E;
    local.tm_isdst = -1;
    // mktime normalises fields out of range: an all-zero date is month -1, day 0 of 1980, which
    // becomes 30 November 1979.
    const std::time_t value = mktime(&local);
    if (cache.size() > 65536) cache.clear();
    cache.emplace(key, value);
    return value;
}

}  // namespace engine
