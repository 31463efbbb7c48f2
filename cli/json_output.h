#pragma once
// `bindlestow-cli list --json`: the members of each archive as one JSON document on
// standard output, streamed as they are read (a million members need no more memory
// than the lines do):
//
//   {"archives": [{"path": "a.zip", "members": [{...}, ...], "ok": true}, ...]}
//
// The field names of a member are part of the cli's interface and stay as they are
// (the general help lists them). Texts are UTF-8; a byte of a name or path that is
// not part of valid UTF-8 is written as the text "\xNN".
#include <cstdio>
#include <string>
#include <string_view>

#include "action_window.h"
#include "member_info.h"

namespace cli {

// `bytes` as a JSON string, quotes included.
void AppendJsonString(std::string_view bytes, std::string& out);

// The member's date and time ("MM-DD-YY HH:MM", local) as ISO 8601
// "YYYY-MM-DDTHH:MM", the year from its last two digits as the zip format's range
// 1980..2079 gives it; empty when the text is not of that form.
std::string IsoDateTime(const char (&dateTimeText)[18]);

// One member as a JSON object.
void AppendMemberJson(const TMemberInfo& member, std::string& out);

// The document, written through a large buffer. Usage: for each archive
// BeginArchive, the listing action adds its members through this sink, EndArchive;
// then Finish once (also after a failure, so that the output stays one document).
class JsonListing : public archive::MemberSink {
public:
    explicit JsonListing(std::FILE* out) : m_out(out) {}
    ~JsonListing() override { Flush(); }

    void BeginArchive(std::string_view pathBytes);
    void EndArchive(bool ok);
    void Finish();

    void Clear() override {}
    void Add(const TMemberInfo& member) override;
    void Flush() override;

private:
    std::FILE* m_out;
    std::string m_buffer;
    bool m_anyArchive = false, m_anyMember = false, m_inArchive = false, m_finished = false;
};

}  // namespace cli
