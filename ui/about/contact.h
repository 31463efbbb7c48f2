// The author's contact addresses, kept in this one place: the link labels show them,
// and the links and fallback messages are built from them.
#pragma once

namespace about {

inline constexpr char kContactEmail[] = "orwin@example.org";
inline constexpr char kWebSiteHost[] = "www.example.org";

}  // namespace about
