#pragma once
// A password held by the engine or its callers: a fixed buffer that is never copied or
// moved (so no stray copy is left in freed memory) and is wiped when cleared or
// destroyed.

#include <string.h>

#include <cstddef>

#include "engine_block.h"

namespace engine {

class SecretText {
public:
    SecretText() { Clear(); }
    ~SecretText() { Clear(); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    // Takes `text` (NULL is empty); a longer text than the capacity is cut.
    void Assign(const char* text)
    {
        Clear();
        if (!text) return;
        std::size_t length = 0;
        while (length + 1 < sizeof m_text && text[length] != '\0') ++length;
        memcpy(m_text, text, length);
        m_length = length;
    }
    void Clear()
    {
        explicit_bzero(m_text, sizeof m_text);
        m_length = 0;
    }
    bool Empty() const { return m_length == 0; }
    const char* Text() const { return m_text; }
    // The buffer handed to the caller to write a password into; Settle() then takes
    // its length (and cuts it at the capacity).
    char* Buffer() { return m_text; }
    static constexpr std::size_t Capacity() { return sizeof m_text; }
    void Settle()
    {
        m_text[sizeof m_text - 1] = '\0';
        m_length = strlen(m_text);
    }

private:
    char m_text[ENGINE_PASSWORD_CAPACITY];
    std::size_t m_length = 0;
};

}  // namespace engine
