// Toolkit callbacks, the error dialog and the column-separator functions.
#ifndef KORVU_CALLBACK_H
#define KORVU_CALLBACK_H

typedef struct _WidgetRec* Widget;
typedef unsigned long Atom;

// A toolkit callback procedure: widget, client data, call data.
#define KORVU_CALLBACK(name) void name(Widget, void*, void*)
using CallbackProc = void (*)(Widget, void*, void*);

// Every callback of the program is registered through these, behind one
// guard: an exception must not unwind into the toolkit, which would end
// the program and every unsaved buffer with it. The failure is reported
// instead; the callback itself gets no client data.
void AddCallback(Widget widget, const char* list, CallbackProc callback);
void AddProtocolCallback(Widget shell, Atom property, Atom protocol, CallbackProc callback);

KORVU_CALLBACK(DeleteWindowCallback);
KORVU_CALLBACK(ConnectCallback);
KORVU_CALLBACK(ConnectOKCallback);
KORVU_CALLBACK(ExecSQLCallback);
KORVU_CALLBACK(NewCallback);
KORVU_CALLBACK(OpenCallback);
KORVU_CALLBACK(OpenOKCallback);
KORVU_CALLBACK(OpenCancelCallback);
KORVU_CALLBACK(SaveCallback);
KORVU_CALLBACK(SaveAsCallback);
KORVU_CALLBACK(SaveAsOKCallback);
KORVU_CALLBACK(SaveAsCancelCallback);
KORVU_CALLBACK(DeleteBufferCallback);
KORVU_CALLBACK(DeleteBufferOKCallback);
KORVU_CALLBACK(PrintCallback);
KORVU_CALLBACK(PrintOKCallback);
KORVU_CALLBACK(CloseCallback);
KORVU_CALLBACK(ReallyQuitCallback);
KORVU_CALLBACK(CutCallback);
KORVU_CALLBACK(CopyCallback);
KORVU_CALLBACK(ConvertSelectionCallback);
KORVU_CALLBACK(PasteCallback);
KORVU_CALLBACK(ClearResultCallback);
KORVU_CALLBACK(SpoolCallback);
KORVU_CALLBACK(SpoolOKCallback);
KORVU_CALLBACK(ColWidthCallback);
KORVU_CALLBACK(ColWidthOKCallback);
KORVU_CALLBACK(SaveOptCallback);
KORVU_CALLBACK(CascadeCallback);
KORVU_CALLBACK(BufferCallback);
KORVU_CALLBACK(TextModifiedCallback);
KORVU_CALLBACK(AboutCallback);

void ErrorMsg(const char* title, const char* message);

int GetColSeparator();
int GetColSeparatorId();
void SetColSeparator(int id);

#endif
