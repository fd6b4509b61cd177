// String functions working in place on caller-owned text, and the few
// helpers that hand texts to the toolkit.
#ifndef KORVU_UTIL_H
#define KORVU_UTIL_H

#include <string>

typedef struct _WidgetRec* Widget;
typedef union __XmStringRec* XmString;

// The six space characters of the C locale; bytes above 127 never count.
bool isSpaceC(int c);

char* leftTrim(char* s);
char* rightTrim(char* s);
char* doubleTrim(char* s);
void reverse(char* s);
// Room for 11 characters and the terminator covers every 32-bit int.
char* itoa(int n, char* buf);

// doubleTrim for a std::string holding no NUL.
std::string& doubleTrim(std::string& s);

// Records whether the locale just set is UTF-8, for the toolkit's fast
// character conversion; called once the toolkit has set the locale.
void NoteLocale();

// Columns a text takes in a fixed-width font: one a character, two a wide
// East Asian character, none a combining mark; ASCII is one a byte.
size_t TextColumns(const char* s, size_t n);
// Characters in a text, as the text widget counts its positions.
size_t CharacterCount(const char* s, size_t n);

// Motif takes names and texts as char* but never writes them.
inline char* XS(const char* s) { return const_cast<char*>(s); }

// Sets a compound-string resource from plain text through the toolkit's
// typed conversion.
void SetStringResource(Widget w, const char* resource, const char* text);

// Owns a compound string; frees it with XmStringFree.
class CompoundString {
public:
    explicit CompoundString(XmString s) : s_(s) {}
    ~CompoundString();
    CompoundString(const CompoundString&) = delete;
    CompoundString& operator=(const CompoundString&) = delete;
    XmString get() const { return s_; }

private:
    XmString s_;
};

// Owns a string the toolkit allocated; frees it with XtFree.
class XtString {
public:
    explicit XtString(char* s) : s_(s) {}
    ~XtString();
    XtString(const XtString&) = delete;
    XtString& operator=(const XtString&) = delete;
    const char* get() const { return s_; }
    char* get() { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    char* s_;
};

#endif
