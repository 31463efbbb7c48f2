#include "lpstr.h"

void TLPStr::SetText(const char* text)
{
    m_text = text ? text : "";
}

void TLPStr::SetText(const std::string& text)
{
    m_text = text;
}
