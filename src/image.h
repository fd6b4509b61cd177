// Pictures on buttons and labels, and the window icon.
#ifndef KORVU_IMAGE_H
#define KORVU_IMAGE_H

typedef struct _WidgetRec* Widget;

// An XPM image as the XPM library reads it from memory.
typedef const char* const* XpmPicture;

// Makes a label or push button show the picture with its caption beneath.
void InstallLabeledPixmap(Widget widget, XpmPicture picture);
// Makes a hidden shell showing the picture the icon window of `shell`.
void SetupIcon(Widget shell, XpmPicture picture);

#endif
