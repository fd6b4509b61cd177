// String functions working in place on caller-owned text, and the few
// helpers that hand texts to the toolkit.
#ifndef KORVU_UTIL_H
#define KORVU_UTIL_H

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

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
// The text without the space characters at either end.
std::string_view doubleTrimmed(std::string_view s);

// Records whether the locale just set is UTF-8, for the toolkit's fast
// character conversion, and what a text widget can hold in it; called once
// the toolkit has set the locale.
void NoteLocale();

// The most characters a text widget can hold: the toolkit addresses a
// text's storage by int byte offsets, and in a multibyte locale it keeps
// each character in a wchar_t, so about 536 million characters in UTF-8.
// One more and its offsets overflow, which ends the program. Tests lower it.
extern long text_widget_capacity;

// Columns a text takes in a fixed-width font: one a character, two a wide
// East Asian character, none a combining mark; ASCII is one a byte.
size_t TextColumns(const char* s, size_t n);
// Characters in a text, as the text widget counts its positions.
size_t CharacterCount(const char* s, size_t n);
// The bytes that the first `characters` characters of a text take, as
// CharacterCount counts them; at most n.
size_t CharacterOffset(const char* s, size_t n, size_t characters);

// Whether a text widget that holds `held` characters has the memory to take
// this text now. The toolkit ends the program when an allocation fails, so
// a trial allocation of what the insertion will need is made first, and
// freed at once.
bool TextWidgetCanTake(std::string_view text, long held = 0);
// How a text widget hands out its text: as a string (XmTextGetString,
// XmTextGetSubstring), or as its selection converted to a target, for the
// clipboard, another program or a drop.
enum class Giving { AsString, AsSelection };
// Whether the toolkit has the memory now to hand out that many characters
// of a text widget's text, by the same kind of trial.
bool TextWidgetCanGive(long characters, Giving giving = Giving::AsString);
// Throws std::bad_alloc unless TextWidgetCanGive.
void CheckTextWidgetCanGive(long characters, Giving giving = Giving::AsString);
// Characters selected in a text widget; 0 when none.
long SelectedCharacters(Widget text);

// Motif takes names and texts as char* but never writes them.
inline char* XS(const char* s) { return const_cast<char*>(s); }

// Sets a compound-string resource from plain text through the toolkit's
// typed conversion.
void SetStringResource(Widget w, const char* resource, const char* text);

// An open standard-library stream, closed on every way out.
struct FileCloser {
    void operator()(FILE* file) const;
};
using File = std::unique_ptr<FILE, FileCloser>;
// Flushes and closes the stream now; false when that or a write before it
// failed (a full disk), which must not pass for a finished file.
bool closeFile(File& file);

// Owners of what the toolkit hands over.
struct XtFreeDeleter {
    void operator()(char* s) const;
};
// A string the toolkit allocated, freed with XtFree.
using XtString = std::unique_ptr<char, XtFreeDeleter>;

struct XmStringDeleter {
    void operator()(XmString s) const;
};
// A compound string, freed with XmStringFree.
using CompoundString = std::unique_ptr<std::remove_pointer_t<XmString>, XmStringDeleter>;

#endif
