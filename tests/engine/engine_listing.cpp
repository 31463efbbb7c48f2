/*
 * Gives two independent views of one zip archive as Listed records: one by stepping the unzip
 * component through its members, one by running an embedded Python script and parsing its
 * tab-separated lines. A second script compares an extracted folder with the archive and hands
 * back the mismatches as text. Both scripts run through the Python helper, whose output also
 * carries standard error, so the exit status is tested before the output is used.
 */
#include "engine_listing.h"

#include <sstream>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// Names are printed as hex so that a tab, a newline or a byte that is not UTF-8 cannot break the
// line format. Without flag 0x800 zipfile has decoded the name as CP437, so encoding it back
// recovers the raw bytes. An extended timestamp is shown in local time and therefore depends on
// the time zone.
const char* const kListScript = R"PY(
import sys, zipfile, time, struct
z = zipfile.ZipFile(sys.argv[1])
for info in z.infolist():
    if info.flag_bits & 0x800:
        name = info.filename
    else:
        raw = info.filename.encode('cp437')
        try:
            name = raw.decode('utf-8')
        except UnicodeDecodeError:
            name = info.filename
    ut = None
    ex, p = info.extra, 0
    while p + 4 <= len(ex):
        hid, ln = struct.unpack('<HH', ex[p:p + 4])
        if hid == 0x5455 and ln >= 5 and ex[p + 4] & 1:
            ut = struct.unpack('<i', ex[p + 5:p + 9])[0]
        p += 4 + ln
    if ut is not None:
        t = time.localtime(ut)
        dt = (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min)
    else:
        dt = info.date_time[:5]
    text = '%02d-%02d-%02d %02d:%02d' % (dt[1], dt[2], dt[0] % 100, dt[3], dt[4])
    print(name.encode('utf-8', 'surrogateescape').hex(), info.file_size, info.compress_size,
          info.compress_type, text, sep='\t')
)PY";

// Parents count as expected: "a/b/c.txt" adds "a", "a/b" and itself, so folders without their own
// entry are not reported. Links are handled before plain files because isfile follows links. A
// file's mode is masked with 0o777 on the archive side only, so a member stored as 4755 must be
// 0755 on disk.
const char* const kCheckScript = R"PY(
import os, stat, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
root = sys.argv[2]
problems = []
expected = set()
for info in z.infolist():
    if info.flag_bits & 0x800:
        name = info.filename
    else:
        raw = info.filename.encode('cp437')
        try:
            name = raw.decode('utf-8')
        except UnicodeDecodeError:
            name = info.filename
    parts = [p for p in name.replace('\\', '/').split('/') if p not in ('', '.')]
    for i in range(1, len(parts)):
        expected.add('/'.join(parts[:i]))
    path = os.path.join(root, *parts)
    expected.add('/'.join(parts))
    mode = info.external_attr >> 16 if info.create_system == 3 else 0
    if name.endswith('/') or stat.S_ISDIR(mode):
        if not os.path.isdir(path) or os.path.islink(path):
            problems.append('not a folder: ' + name)
        continue
    if stat.S_ISLNK(mode):
        target = z.read(info).decode('utf-8', 'surrogateescape')
        if not os.path.islink(path) or os.readlink(path) != target:
            problems.append('not the link: ' + name)
        continue
    if os.path.islink(path) or not os.path.isfile(path):
        problems.append('missing: ' + name)
        continue
    with open(path, 'rb') as f:
        if f.read() != z.read(info):
            problems.append('content differs: ' + name)
    if mode and (os.stat(path).st_mode & 0o7777) != (mode & 0o777):
        problems.append('mode %o != %o: %s' % (os.stat(path).st_mode & 0o7777, mode & 0o777, name))
for dirpath, dirnames, filenames in os.walk(root):
    for entry in dirnames + filenames:
        rel = os.path.relpath(os.path.join(dirpath, entry), root)
        if rel not in expected:
            problems.append('unexpected: ' + rel)
print('\n'.join(problems))
)PY";

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Takes two digits at a time, so "4a6f" gives "Jo"; a lone last digit is ignored.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

std::vector<Listed> ListWithEngine(TUnzipFile& unzip, const std::string& archive, int* count, int* endError)
{
    std::vector<Listed> members;
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText("");
    unzip.lpszFileSpec.SetText("");
    // Counting comes first; if it fails, the error and count are still reported and the list stays
    // empty.
    if (!unzip.Execute(engine_action::UnzipCountAll)) {
        if (endError) *endError = unzip.ErrorCode;
        if (count) *count = unzip.MemberCount;
        return members;
    }
    if (count) *count = unzip.MemberCount;
    while (unzip.Execute(engine_action::UnzipGetNext)) {
        const TMemberInfo& info = unzip.MemberInfo;
        members.push_back(Listed{info.MemberIndex, info.MemberName, info.OriginalSize, info.CompressedSize,
                                 info.MethodCode, std::string(info.DateTimeText), info.AttributeFlags});
    }
    // Any failure ends the loop, so this number is what tells the normal end from a real error.
    if (endError) *endError = unzip.ErrorCode;
    return members;
}

std::vector<Listed> ListWithPython(const std::string& archive, bool* ok)
{
    const CommandResult result = Python(kListScript, {archive});
    *ok = result.status == 0;
    std::vector<Listed> members;
    if (!*ok) return members;
    std::istringstream lines(result.output);
    std::string line;
    std::int64_t index = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hex, dateTime;
        Listed member;
        std::getline(fields, hex, '\t');
        fields >> member.size >> member.compressedSize >> member.method;
        // Drops the tab before the date; the rest is read as a whole line because the date text
        // contains a space.
        fields.ignore(1);
        std::getline(fields, dateTime);
        member.index = index++;
        member.name = FromHex(hex);
        member.dateTime = dateTime;
        members.push_back(member);
    }
    return members;
}

std::string CheckExtractionWithPython(const std::string& archive, const std::string& folder)
{
    const CommandResult result = Python(kCheckScript, {archive, folder});
    if (result.status != 0) return "python failed: " + result.output;
    std::string problems = result.output;
    while (!problems.empty() && problems.back() == '\n') problems.pop_back();
    // With no problems the script still prints one newline, so stripping is what makes agreement
    // come out as "".
    return problems;
}

}  // namespace enginetest
