#pragma once

#include <string>

// A text holder handed to an engine action. SetText copies the text (any length);
// the holder keeps it until the next SetText. A null pointer sets the empty text.
class TLPStr {
public:
    void SetText(const char* text);          // NUL-terminated UTF-8
    void SetText(const std::string& text);
    const std::string& Text() const { return m_text; }
    // Overwrites the text's bytes with zeros, then empties it (for a password).
    void Wipe();

private:
    std::string m_text;
};
