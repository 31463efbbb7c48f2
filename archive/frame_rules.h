#pragma once
// The rules shared by every archive action over the selected files: the ".ZIP"
// name test, the zip's base name and archive name, the item list, and the path
// buffers through which paths reach the engine. Pure functions, no state.
#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "path_buffer.h"

namespace archive {

// The ".ZIP" name test: the name, trimmed and upper-cased, holds ".ZIP" anywhere
// (a.zip, B.Zip, a.zip.bak, my.zazeza.txt pass; a.zi, zipfile, a.piz fail).
bool PassesZipNameTest(const QString& name);

// The zip's base name: the characters of the name before its last dot, or the whole
// name when it holds no dot (".profile" gives "").
//
// The names of the file list and its folder are used exactly as they are, never
// trimmed: here a name may begin or end with blanks, and " a.txt" is another file
// than "a.txt".
QString ZipBaseName(const QString& name);

// The archive path of the zip: the folder join of the target folder and the trimmed base
// name followed by ".zip" ("notes .txt" goes to "notes.zip", " a.txt" to "a.zip"). The
// archive is only being made, so trimming its name cannot pick another file; the file
// packed keeps its exact name. `targetFolder` is used as given (the window trims its
// box's text, the cli takes its argument as it is).
QString ZipArchivePath(const QString& targetFolder, const QString& name);

// The path buffers through which paths reach the engine.
using engine::PathBuffer;

// A text of the window (a name, a folder) as the bytes that reach the engine:
// the file-name encoding of this platform (UTF-8).
std::string EngineBytes(const QString& text);

}  // namespace archive
