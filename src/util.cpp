#include "util.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dlfcn.h>
#include <langinfo.h>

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

XtString::~XtString()
{
    XtFree(s_);
}

// ---- Multibyte conversion for the toolkit ----
//
// In a multibyte locale the text widget counts its text several times over,
// one character at a time through MB_CUR_MAX and mblen, and converts it with
// mbtowc and mbstowcs; libc answers each call through its general conversion
// machinery, which makes a large table ten times slower to show in a UTF-8
// locale than in the C locale. These answer well-formed UTF-8 themselves and
// hand everything else (other locales, malformed or cut sequences, resets) to
// libc's own, so every answer is libc's. Nothing changes the locale once it
// has been noted.

namespace {

template <typename F>
F libcFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const auto libcMbCurMax = libcFunction<size_t (*)()>("__ctype_get_mb_cur_max");
const auto libcMblen = libcFunction<int (*)(const char*, size_t)>("mblen");
const auto libcMbtowc = libcFunction<int (*)(wchar_t*, const char*, size_t)>("mbtowc");
const auto libcMbstowcs = libcFunction<size_t (*)(wchar_t*, const char*, size_t)>("mbstowcs");

bool utf8Locale = false;

// The length of the well-formed UTF-8 character at s (at most n bytes, not
// NUL) and its code point, or 0 when libc must decide.
int decodeUtf8(const unsigned char* s, size_t n, wchar_t* code)
{
    unsigned c = s[0];
    if (c < 0x80) {
        *code = static_cast<wchar_t>(c);
        return 1;
    }
    int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || n < static_cast<size_t>(length))
        return 0;
    unsigned value = c & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (s[i] & 0x3F);
    }
    static const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = static_cast<wchar_t>(value);
    return length;
}

// Whether this call is ours to answer: UTF-8, and a character to decode.
bool answerHere(const char* s, size_t n)
{
    return utf8Locale && s != nullptr && n > 0 && *s != '\0';
}

}  // namespace

void NoteLocale()
{
    utf8Locale = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

namespace {

bool isAscii(const char* s, size_t n)
{
    unsigned char any = 0;
    for (size_t i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(s[i]);
    return any < 0x80;
}

// A character the locale cannot name still takes a column on screen.
size_t columnsOf(wchar_t c)
{
    int columns = wcwidth(c);
    return columns < 0 ? 1 : static_cast<size_t>(columns);
}

size_t utf8Width(const unsigned char* s, size_t n)
{
    size_t columns = 0;
    for (size_t i = 0; i < n;) {
        wchar_t code;
        int length = s[i] < 0x80 ? 1 : decodeUtf8(s + i, n - i, &code);
        if (length > 1)
            columns += columnsOf(code);
        else
            ++columns;  // ASCII, or a stray byte
        i += length > 0 ? length : 1;
    }
    return columns;
}

size_t multibyteWidth(const char* s, size_t n)
{
    size_t columns = 0;
    mbstate_t state{};
    for (size_t i = 0; i < n;) {
        wchar_t code;
        size_t length = mbrtowc(&code, s + i, n - i, &state);
        if (length == 0 || length > n - i) {
            state = mbstate_t{};
            length = 1;
            ++columns;
        } else
            columns += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : columnsOf(code);
        i += length;
    }
    return columns;
}

}  // namespace

size_t TextColumns(const char* s, size_t n)
{
    if (MB_CUR_MAX == 1 || isAscii(s, n))
        return n;
    if (utf8Locale)
        return utf8Width(reinterpret_cast<const unsigned char*>(s), n);
    return multibyteWidth(s, n);
}

size_t CharacterCount(const char* s, size_t n)
{
    if (MB_CUR_MAX == 1)
        return n;
    size_t count = 0;
    if (utf8Locale) {
        for (size_t i = 0; i < n; ++i)
            count += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
        return count;
    }
    mbstate_t state{};
    for (size_t i = 0; i < n; ++count) {
        size_t length = mbrlen(s + i, n - i, &state);
        if (length == 0 || length > n - i) {
            state = mbstate_t{};
            length = 1;
        }
        i += length;
    }
    return count;
}

extern "C" size_t __ctype_get_mb_cur_max() noexcept
{
    return utf8Locale ? 6 : libcMbCurMax();
}

extern "C" int mblen(const char* s, size_t n) noexcept
{
    if (answerHere(s, n)) {
        if (static_cast<unsigned char>(*s) < 0x80)
            return 1;
        wchar_t code;
        if (int length = decodeUtf8(reinterpret_cast<const unsigned char*>(s), n, &code))
            return length;
    }
    return libcMblen(s, n);
}

extern "C" int mbtowc(wchar_t* pwc, const char* s, size_t n) noexcept
{
    wchar_t code;
    if (answerHere(s, n))
        if (int length = decodeUtf8(reinterpret_cast<const unsigned char*>(s), n, &code)) {
            if (pwc != nullptr)
                *pwc = code;
            return length;
        }
    return libcMbtowc(pwc, s, n);
}

extern "C" size_t mbstowcs(wchar_t* dst, const char* src, size_t n) noexcept
{
    if (!utf8Locale)
        return libcMbstowcs(dst, src, n);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    size_t count = 0;
    for (; *s != '\0' && (dst == nullptr || count < n); ++count) {
        wchar_t code;
        // A NUL ends a sequence early, so reading on never passes the end.
        int length = decodeUtf8(s, 4, &code);
        if (length == 0)
            return libcMbstowcs(dst, src, n);
        if (dst != nullptr)
            dst[count] = code;
        s += length;
    }
    if (dst != nullptr && count < n)
        dst[count] = L'\0';
    return count;
}
