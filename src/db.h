// Connection, statements, result output, buffers and the busy state.
#ifndef KORVU_DB_H
#define KORVU_DB_H

#include <cstdio>
#include <string>
#include <string_view>

typedef struct _WidgetRec* Widget;
typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;
struct LLIST_Node;

extern PGconn* db;
extern int connected;

// The result pane is shrunk before a row once it holds more than this many
// characters; whole lines go from its top until it holds at most one less.
// Tests lower it to exercise the rule without filling a gigabyte.
extern long result_pane_limit;

void DB_Grab();
void DB_UnGrab();

// Holds the busy state for one blocking operation, on every way out.
class BusyState {
public:
    BusyState() { DB_Grab(); }
    ~BusyState() { DB_UnGrab(); }
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;
};

int DB_Connect();
void DB_Close();

int DB_SubmitQy();
// Position of the ";" that ends the statement starting at `from`, or the
// text's size when it runs to the end. A ";" inside quotes, comments or
// parentheses does not end a statement. Without standard-conforming strings
// (the server's standard_conforming_strings off) a backslash escapes the
// next character in ordinary literals too.
size_t DB_StatementEnd(std::string_view text, size_t from, bool standardStrings = true);
void DB_WriteToResult(const char* text, int to_file, FILE* file);
void DB_ShrinkBuffer(Widget w);
void DB_PrintTuples(std::string_view statement, const PGresult* result, const char* spool_path, int spool,
                    int headings, int echo, int width, char separator);
int DB_HandleCopyOut(PGresult* result);
int DB_HandleCopyIn(PGresult* result);
// Opens the standard streams that are closed on /dev/null, so that no file
// or connection the program opens later becomes one of them; called first
// thing at start-up. COPY OUT then reports a closed standard output.
void DB_OpenMissingStandardStreams();

LLIST_Node* DB_OpenScratchBuffer();
LLIST_Node* DB_SetBuffer(LLIST_Node* buffer);
void DB_SetTitle(const char* name);
void DB_WriteToBuffer(const char* text, Widget widget);
void DB_DeleteBuffer(LLIST_Node* buffer);
int DB_ChkModBuffers();

int DB_OpenFile(const char* path);
int DB_SaveFile(LLIST_Node* buffer);

// How writing a file went: the file could not be opened (or made), or a
// write failed after it was; then what the write left, and the system's
// reason.
struct Saved {
    enum Result { Yes, OpenFailed, WriteFailed };
    enum class Left {
        Unchanged,  // the file as it was
        NotMade,    // no file where there was none
        InPart,     // a device or FIFO that took some of the text
        Unsynced,   // the new text, maybe not yet on the disk
        InCopy,     // the file may hold a part of the new text: its old text is in `copy`
    };
    Result result = Yes;
    Left left = Left::Unchanged;
    int error = 0;
    std::string copy;
};
// Writes the text to the file that `path` names, symbolic links followed
// (in a directory that every user may write to, only the user's own and
// the directory owner's), so that a failure at any step costs no old text:
// a new file is written beside it and renamed over it; where that would
// lose what the file is (its other names, another user's owner or group,
// an attribute), cannot be done or finds no room, it is written in place,
// its old text copied first and put back where the write fails. Where even
// that fails, the copy stays and the result names it. Devices and FIFOs
// are written as they stand. Holds the busy state.
Saved DB_WriteFile(const std::string& path, std::string_view text);
// What a failed write left, and why, in two lines.
std::string DB_WriteFailure(const Saved& saved);

// Hands the buffer's whole text to the print command through the shell.
void DB_PrintBuffer(LLIST_Node* buffer, const char* command);

#endif
