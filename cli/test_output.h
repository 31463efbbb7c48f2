#pragma once
// What `bindlestow-cli test` prints at the end of its command: the report's lines
// (bad members, archives that cannot be read, each archive's summary) on standard
// output, warnings on standard error; or, with --json, one document:
//
//   {"archives": [{"path": "/x/a.zip", "ok": false, "members": 3, "failed": 1,
//                  "error": null, "failures": [{"member": "b.txt", "reason": "CRC mismatch",
//                                               "error_code": 13}]}, ...]}
#include <cstdio>
#include <string>

#include "engine_session.h"

namespace cli {

void PrintTestReport(const engine::CommandReport& report, std::FILE* out, std::FILE* err);

void AppendTestJson(const engine::CommandReport& report, std::string& out);

}  // namespace cli
