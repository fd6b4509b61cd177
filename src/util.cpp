#include "util.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <dlfcn.h>
#include <langinfo.h>
#include <new>
#include <sys/mman.h>

#include <Xm/Text.h>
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

std::string_view doubleTrimmed(std::string_view s)
{
    while (!s.empty() && isSpaceC(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isSpaceC(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

void SetStringResource(Widget w, const char* resource, const char* text)
{
    XtVaSetValues(w, XtVaTypedArg, resource, XmRString, text, static_cast<int>(strlen(text) + 1), nullptr);
}

void FileCloser::operator()(FILE* file) const
{
    fclose(file);
}

bool closeFile(File& file)
{
    bool ok = fflush(file.get()) == 0 && !ferror(file.get());
    return fclose(file.release()) == 0 && ok;
}

void XmStringDeleter::operator()(XmString s) const
{
    XmStringFree(s);
}

void XtFreeDeleter::operator()(char* s) const
{
    XtFree(s);
}

// ---- Text in the locale's encoding ----
//
// In a multibyte locale the text widget counts the characters of every text
// it takes several times over, one mblen call a character
// (_XmTextCountCharacters, also for each stretch of its line table),
// converts it with mbtowc and mbstowcs, and hands its text back one wctomb
// call a character; libc answers each call through its
// general conversion machinery, which makes a large table ten times slower to
// show in a UTF-8 locale than in the C locale. The program answers these for
// well-formed UTF-8 itself and hands everything else (other locales,
// malformed or cut sequences, state resets) to libc's or the toolkit's own,
// so every answer is theirs. Nothing changes the locale once it has been noted.
//
// Of libc's, only mbtowc keeps a state from one call to the next: mblen
// starts afresh at every call, and UTF-8 leaves wctomb nothing to keep. A
// cut sequence leaves mbtowc inside a character, and from there it answers
// otherwise than for a fresh start (-1 for "a"), so while it may be there
// every mbtowc call is its own.

namespace {

// The next definition of a function after the program's own: libc's, or
// the toolkit's. Looked up at the first call, which may come from another
// library before this file's own initialisation has run.
template <typename F>
class Next {
public:
    explicit constexpr Next(const char* name) : name_(name) {}
    template <typename... Args>
    auto operator()(Args... args)
    {
        if (function_ == nullptr)
            function_ = reinterpret_cast<F>(dlsym(RTLD_NEXT, name_));
        return function_(args...);
    }

private:
    const char* name_;
    F function_ = nullptr;
};

Next<size_t (*)()> libcMbCurMax("__ctype_get_mb_cur_max");
Next<int (*)(const char*, size_t)> libcMblen("mblen");
Next<int (*)(wchar_t*, const char*, size_t)> libcMbtowc("mbtowc");
Next<size_t (*)(wchar_t*, const char*, size_t)> libcMbstowcs("mbstowcs");
Next<int (*)(char*, wchar_t)> libcWctomb("wctomb");
Next<int (*)(char*, int)> toolkitCountCharacters("_XmTextCountCharacters");

bool utf8Locale = false;
// Whether libc's mbtowc may be inside a character that a call cut short.
bool libcMbtowcMayBeInside = false;

constexpr size_t kWord = sizeof(uint64_t);

uint64_t word(const unsigned char* s)
{
    uint64_t w;
    memcpy(&w, s, kWord);
    return w;
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

bool asciiWord(uint64_t w)
{
    return (w & kHighBits) == 0;
}

// ASCII and no NUL among the eight bytes.
bool plainAsciiWord(uint64_t w)
{
    return asciiWord(w) && ((w - 0x0101010101010101u) & ~w & kHighBits) == 0;
}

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

bool isAscii(const unsigned char* s, size_t n)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + kWord <= n; i += kWord)
        any |= word(s + i);
    for (; i < n; ++i)
        any |= s[i];
    return asciiWord(any);
}

// A character the locale cannot name still takes a column on screen.
size_t columnsOf(wchar_t c)
{
    int columns = wcwidth(c);
    return columns < 0 ? 1 : static_cast<size_t>(columns);
}

size_t utf8Columns(const unsigned char* s, size_t n)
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

size_t multibyteColumns(const char* s, size_t n)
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

// Every byte but a continuation byte starts a character.
size_t utf8Characters(const unsigned char* s, size_t n)
{
    size_t count = 0, i = 0;
    for (; i + kWord <= n; i += kWord) {
        uint64_t w = word(s + i);
        if (asciiWord(w))
            count += kWord;
        else
            for (size_t b = 0; b < kWord; ++b)
                count += (s[i + b] & 0xC0) != 0x80;
    }
    for (; i < n; ++i)
        count += (s[i] & 0xC0) != 0x80;
    return count;
}

// Counts at most `most` characters from the start; `end` is the byte where
// the count stopped.
size_t multibyteCharacters(const char* s, size_t n, size_t most, size_t& end)
{
    size_t count = 0, i = 0;
    mbstate_t state{};
    for (; i < n && count < most; ++count) {
        size_t length = mbrlen(s + i, n - i, &state);
        if (length == 0 || length > n - i) {
            state = mbstate_t{};
            length = 1;
        }
        i += length;
    }
    end = i;
    return count;
}

// Where the character after the first `characters` starts.
size_t utf8Offset(const unsigned char* s, size_t n, size_t characters)
{
    size_t i = 0;
    for (size_t seen = 0; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80 && seen++ == characters)
            break;
    return i;
}

}  // namespace

long text_widget_capacity = 0;

namespace {

// Bytes the toolkit keeps a character in; MB_CUR_MAX as this program answers it.
long toolkitCharacterSize()
{
    return MB_CUR_MAX < 3 ? static_cast<long>(MB_CUR_MAX) : static_cast<long>(sizeof(wchar_t));
}

}  // namespace

void NoteLocale()
{
    utf8Locale = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // The storage grows in steps of up to a thousand characters past what it holds.
    constexpr long kGrowth = 2048;
    text_widget_capacity = INT_MAX / toolkitCharacterSize() - kGrowth;
}

size_t TextColumns(const char* s, size_t n)
{
    if (MB_CUR_MAX == 1 || isAscii(reinterpret_cast<const unsigned char*>(s), n))
        return n;
    if (utf8Locale)
        return utf8Columns(reinterpret_cast<const unsigned char*>(s), n);
    return multibyteColumns(s, n);
}

size_t CharacterCount(const char* s, size_t n)
{
    if (MB_CUR_MAX == 1)
        return n;
    if (utf8Locale)
        return utf8Characters(reinterpret_cast<const unsigned char*>(s), n);
    size_t end;
    return multibyteCharacters(s, n, SIZE_MAX, end);
}

size_t CharacterOffset(const char* s, size_t n, size_t characters)
{
    if (MB_CUR_MAX == 1)
        return std::min(characters, n);
    if (utf8Locale)
        return utf8Offset(reinterpret_cast<const unsigned char*>(s), n, characters);
    size_t end;
    multibyteCharacters(s, n, characters, end);
    return end;
}

namespace {

// What decides the memory that a text widget needs to take a text.
struct TextShape {
    size_t characters = 0;
    size_t lines = 1;
    size_t longestLine = 0;  // characters
};

TextShape shapeOf(std::string_view text)
{
    TextShape shape;
    shape.characters = CharacterCount(text.data(), text.size());
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        // A line has no more characters than bytes: most need no count.
        if (end - at > shape.longestLine)
            shape.longestLine = std::max(shape.longestLine, CharacterCount(text.data() + at, end - at));
        shape.lines += end < text.size();
        at = end + 1;
    }
    return shape;
}

// Fresh address space, as the toolkit's large blocks get it: malloc could
// answer from free blocks of its heap that the toolkit's growing storage
// cannot use. Never touched, so it costs no memory. Nothing always fits
// (a mapping of no bytes is refused as invalid), and only ENOMEM says that
// memory is short.
bool canMap(size_t bytes)
{
    if (bytes == 0)
        return true;
    void* trial = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (trial == MAP_FAILED)
        return errno != ENOMEM;
    munmap(trial, bytes);
    return true;
}

}  // namespace

bool TextWidgetCanTake(std::string_view text, long held)
{
    // Measured with Motif 2.3.8, an insertion takes the characters' storage,
    // about half a byte a character more, about 14 bytes a line for the
    // line tables of a buffer and the edit pane, and MB_CUR_MAX times a
    // character's storage for every character of its longest line; a
    // quarter more is kept in hand. What the widget holds grows in place
    // once it is a mapping of its own, but while it lies in malloc's heap,
    // where glibc keeps blocks of up to 32 MB, growing may copy it.
    const TextShape shape = shapeOf(text);
    const size_t size = static_cast<size_t>(toolkitCharacterSize());
    size_t need = shape.characters * size + shape.characters / 2 + 14 * shape.lines +
                  MB_CUR_MAX * size * shape.longestLine;
    constexpr size_t kHeapBlocks = size_t{32} << 20;
    need += need / 4 + std::min(static_cast<size_t>(held) * size, kHeapBlocks);
    return canMap(need);
}

bool TextWidgetCanGive(long characters, Giving giving)
{
    // Measured with Motif 2.3.8: XmTextGetString converts through MB_CUR_MAX
    // characters' storage a character, one more, and two bytes (30 bytes in
    // UTF-8, 2 in C); XmTextGetSubstring needs less. A selection converted
    // to a target takes that, and Xlib's conversion of the multibyte text
    // four bytes for each of its bytes (at most four a character in UTF-8,
    // whatever MB_CUR_MAX says), without which a copy fails without a word.
    // A copy to the clipboard, five such conversions in turn, needs no more:
    // 34 bytes a character of ASCII in UTF-8 up to 46 for four-byte
    // characters, 6 in C. A quarter more is kept in hand.
    const size_t size = static_cast<size_t>(toolkitCharacterSize());
    size_t perCharacter = (MB_CUR_MAX + 1) * size + 2;
    if (giving == Giving::AsSelection)
        perCharacter += 4 * std::min<size_t>(MB_CUR_MAX, 4);
    const size_t need = static_cast<size_t>(characters) * perCharacter;
    return canMap(need + need / 4);
}

void CheckTextWidgetCanGive(long characters, Giving giving)
{
    if (!TextWidgetCanGive(characters, giving))
        throw std::bad_alloc();
}

long SelectedCharacters(Widget text)
{
    XmTextPosition left, right;
    return XmTextGetSelectionPosition(text, &left, &right) ? right - left : 0;
}

extern "C" size_t __ctype_get_mb_cur_max() noexcept
{
    return utf8Locale ? 6 : libcMbCurMax();
}

extern "C" int mblen(const char* s, size_t n) noexcept
{
    if (answerHere(s, n)) {
        // The toolkit measures every character of its line table this way.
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
    if (!libcMbtowcMayBeInside && answerHere(s, n))
        if (int length = decodeUtf8(reinterpret_cast<const unsigned char*>(s), n, &code)) {
            if (pwc != nullptr)
                *pwc = code;
            return length;
        }
    const int length = libcMbtowc(pwc, s, n);
    // Any -1 may have left it inside a character; a reset, or a character
    // finished (UTF-8 has no shift states), puts it back at the start.
    if (s == nullptr || length > 0)
        libcMbtowcMayBeInside = false;
    else if (length < 0)
        libcMbtowcMayBeInside = true;
    return length;
}

extern "C" size_t mbstowcs(wchar_t* dst, const char* src, size_t n) noexcept
{
    if (!utf8Locale)
        return libcMbstowcs(dst, src, n);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const size_t length = strlen(src);
    size_t count = 0, i = 0;
    while (i < length && (dst == nullptr || count < n)) {
        if (dst != nullptr && n - count >= kWord && length - i >= kWord && asciiWord(word(s + i))) {
            for (size_t b = 0; b < kWord; ++b)
                dst[count + b] = s[i + b];
            i += kWord;
            count += kWord;
            continue;
        }
        wchar_t code;
        int size = decodeUtf8(s + i, length - i, &code);
        if (size == 0)
            return libcMbstowcs(dst, src, n);
        if (dst != nullptr)
            dst[count] = code;
        i += size;
        ++count;
    }
    if (dst != nullptr && count < n)
        dst[count] = L'\0';
    return count;
}

extern "C" int wctomb(char* s, wchar_t wc) noexcept
{
    const auto c = static_cast<uint32_t>(wc);
    if (!utf8Locale || s == nullptr || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return libcWctomb(s, wc);
    auto* out = reinterpret_cast<unsigned char*>(s);
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    static const unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    uint32_t rest = c;
    for (int i = length - 1; i > 0; --i, rest >>= 6)
        out[i] = static_cast<unsigned char>(0x80 | (rest & 0x3F));
    out[0] = static_cast<unsigned char>(lead[length] | rest);
    return length;
}

// Counts as the toolkit does: up to `bytes`, a NUL, or a byte that starts no
// character, measuring each character as mblen does with MB_CUR_MAX.
extern "C" int _XmTextCountCharacters(char* text, int bytes) noexcept
{
    if (!utf8Locale)
        return toolkitCountCharacters(text, bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int count = 0;
    while (bytes > 0) {
        if (bytes >= static_cast<int>(kWord) && plainAsciiWord(word(s))) {
            s += kWord;
            bytes -= kWord;
            count += kWord;
            continue;
        }
        int length = *s != '\0' && *s < 0x80 ? 1 : mblen(reinterpret_cast<const char*>(s), 6);
        if (length <= 0)
            break;
        s += length;
        bytes -= length;
        ++count;
    }
    return count;
}
