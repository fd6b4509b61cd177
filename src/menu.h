// The menu bar and its pull-down menus.
#ifndef KORVU_MENU_H
#define KORVU_MENU_H

typedef struct _WidgetRec* Widget;

Widget CreateMenuBar(Widget parent);
void CreateFilePane(Widget menubar);
void CreateEditPane(Widget menubar);
void CreateQueryPane(Widget menubar);
void CreateOptionsPane(Widget menubar);
void CreateBufferPane(Widget menubar);
void CreateHelpPane(Widget menubar);

#endif
