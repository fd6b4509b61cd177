// The main module: start-up, the widget table, the settings, the options
// file and the command line.
#ifndef KORVU_TAVIN_H
#define KORVU_TAVIN_H

#include <string>

typedef struct _WidgetRec* Widget;
typedef struct _XtAppStruct* XtAppContext;

struct AppWidgetsRec {
    Widget toplevel;
    Widget menubar;
    Widget buffermenu;
    Widget btnbar;
    Widget btnnew;
    Widget btnopen;
    Widget btnsave;
    Widget btnprint;
    Widget btnexe;
    Widget btnspool;
    Widget btnconnect;
    Widget pane;
    Widget mainwin;
    Widget sqlwindow;
    Widget resultwindow;
    Widget msgframe;
    Widget message;
    Widget spoolresults;
    Widget colheadings;
    Widget echoqy;
    Widget spoolfile;
    Widget colwidth;
    Widget sepnone;
    Widget septab;
    Widget sepspace;
    Widget sepcomma;
    Widget dbfield;
    Widget hostfield;
    Widget portfield;
    Widget printerfield;
};

extern AppWidgetsRec* const AppWidgetsPtr;

// Settings. Kept as strings of any length: a value cut to fit would name
// another database, host or file.
extern std::string dbname;
extern std::string host;
extern std::string port;
extern std::string printer;
extern std::string spool_file;
extern int col_width;
// What the column-width field can hold; widths read from the options file
// are brought into this range.
constexpr int kMinColWidth = -9999;
constexpr int kMaxColWidth = 99999;

int TAVIN_GetOptions();
int TAVIN_SaveOptions();
int TAVIN_GetCmdLineArg(int argc, char** argv);

// Start-up up to and including realizing the top-level window; the toolkit
// removes its own options from argc/argv.
XtAppContext TAVIN_StartUp(int* argc, char** argv);
// Start-up, the command line, then the event loop; never returns.
int TAVIN_Main(int argc, char** argv);

#endif
