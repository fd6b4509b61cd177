#include "util.h"

#include <cstring>

#include <Xm/Xm.h>

bool isSpaceC(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char* leftTrim(char* s)
{
    size_t skip = 0;
    while (s[skip] != '\0' && isSpaceC(static_cast<unsigned char>(s[skip])))
        ++skip;
    if (skip > 0)
        memmove(s, s + skip, strlen(s + skip) + 1);
    return s;
}

char* rightTrim(char* s)
{
    size_t end = strlen(s);
    while (end > 0 && isSpaceC(static_cast<unsigned char>(s[end - 1])))
        --end;
    s[end] = '\0';
    return s;
}

char* doubleTrim(char* s)
{
    return leftTrim(rightTrim(s));
}

void reverse(char* s)
{
    size_t len = strlen(s);
    if (len < 2)
        return;
    for (size_t i = 0, j = len - 1; i < j; ++i, --j) {
        char c = s[i];
        s[i] = s[j];
        s[j] = c;
    }
}

char* itoa(int n, char* buf)
{
    // Unsigned arithmetic, so the most negative int has a magnitude too.
    unsigned int magnitude = n < 0 ? 0u - static_cast<unsigned int>(n) : static_cast<unsigned int>(n);
    size_t i = 0;
    do {
        buf[i++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (n < 0)
        buf[i++] = '-';
    buf[i] = '\0';
    reverse(buf);
    return buf;
}

std::string& doubleTrim(std::string& s)
{
    s.resize(strlen(doubleTrim(s.data())));
    return s;
}

void SetStringResource(Widget w, const char* resource, const char* text)
{
    XtVaSetValues(w, XtVaTypedArg, resource, XmRString, text, static_cast<int>(strlen(text) + 1), nullptr);
}

CompoundString::~CompoundString()
{
    XmStringFree(s_);
}

XtString::~XtString()
{
    XtFree(s_);
}
