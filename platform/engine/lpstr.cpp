/*
 * Keeps a text copy; explicit_bzero zeroes it where a plain memset could be optimized away.
 */
#include "lpstr.h"

#include <string.h>

void TLPStr::SetText(const char* text)
{
    m_text = text ? text : "";
}

void TLPStr::SetText(const std::string& text)
{
    m_text = text;
}

void TLPStr::Wipe()
{
    explicit_bzero(m_text.data(), m_text.size());
    m_text.clear();
}
