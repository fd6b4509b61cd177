/*
 * Turns XPM pictures held in memory into X pixmaps for widgets. InstallLabeledPixmap reads the
 * widget's caption, font list, colours, depth and colormap, converts the picture with its
 * "background" colour replaced by the widget's, and draws picture and caption into one square
 * pixmap that becomes the label pixmap. SetupIcon puts the converted picture on a label in an
 * unmapped shell and makes that shell's window the icon window. Both go through convertPicture,
 * which treats any status other than full success as failure.
 */
#include "image.h"

#include <X11/xpm.h>
#include <Xm/Label.h>

#include "util.h"

namespace {

// Graphics contexts taken from the toolkit's cache for one drawing.
class CachedGC {
public:
    // Takes ownership of a GC from the toolkit's cache; the destructor releases it, so both GCs go
    // back on the early return after a failed conversion as well as at the end.
    CachedGC(Widget w, GC gc) : w_(w), gc_(gc) {}
    ~CachedGC() { XtReleaseGC(w_, gc_); }
    CachedGC(const CachedGC&) = delete;
    CachedGC& operator=(const CachedGC&) = delete;
    GC get() const { return gc_; }

private:
    Widget w_;
    GC gc_;
};

// True only when the picture converted cleanly. After a warning (a colour
// that had to be substituted) the library has made a pixmap all the same;
// it is not used, so it is freed here.
bool convertPicture(Display* display, XpmPicture picture, XpmAttributes* attributes, Pixmap* pixmap)
{
    Screen* screen = DefaultScreenOfDisplay(display);
    *pixmap = None;
    int status = XpmCreatePixmapFromData(display, RootWindowOfScreen(screen), const_cast<char**>(picture), pixmap,
                                         nullptr, attributes);
    if (status == XpmSuccess)
        return true;
    if (*pixmap != None)
        XFreePixmap(display, *pixmap);
    return false;
}

}  // namespace

void InstallLabeledPixmap(Widget widget, XpmPicture picture)
{
    Display* display = XtDisplay(widget);
    XmString label = nullptr;
    XmFontList fontList = nullptr;
    Pixel foreground = 0, background = 0;
    int depth = 0;
    unsigned char alignment = 0;
    Colormap colormap = 0;
    XtVaGetValues(widget, XmNlabelString, &label, XmNfontList, &fontList, XmNforeground, &foreground,
                  XmNbackground, &background, XmNdepth, &depth, XmNalignment, &alignment, XmNcolormap, &colormap,
                  nullptr);
    CompoundString caption(label);

    XGCValues values;
    values.foreground = foreground;
    values.background = background;
    // GCFont is passed as a part that may change, because drawing the caption sets the font in
    // this shared GC.
    CachedGC text(widget, XtAllocateGC(widget, depth, GCForeground | GCBackground, &values, GCFont, 0));
    // With foreground set to the widget's background, this GC paints the empty square in the
    // background colour.
    values.foreground = background;
    CachedGC fill(widget, XtGetGC(widget, GCForeground | GCBackground, &values));

    // Parts of the picture named by the "background" symbol take the widget's background pixel, so
    // they blend with the label.
    XpmColorSymbol symbol = {XS("background"), nullptr, background};
    XpmAttributes attributes = {};
    attributes.valuemask = XpmVisual | XpmColormap | XpmDepth | XpmColorSymbols;
    attributes.visual = DefaultVisualOfScreen(DefaultScreenOfDisplay(display));
    attributes.colormap = colormap;
    attributes.depth = depth;
    attributes.colorsymbols = &symbol;
    attributes.numsymbols = 1;
    Pixmap picturePixmap;
    if (!convertPicture(display, picture, &attributes, &picturePixmap))
        return;

    Dimension captionWidth, captionHeight;
    XmStringExtent(fontList, caption.get(), &captionWidth, &captionHeight);
    Window root;
    int x, y;
    unsigned int pictureWidth, pictureHeight, border, pictureDepth;
    XGetGeometry(display, picturePixmap, &root, &x, &y, &pictureWidth, &pictureHeight, &border, &pictureDepth);

    // The square is as tall as picture plus caption with two pixels between them: a 32-pixel
    // picture over a 14-pixel caption gives a 48-pixel square.
    int side = captionHeight + static_cast<int>(pictureHeight) + 2;
    Pixmap square = XCreatePixmap(display, RootWindowOfScreen(XtScreen(widget)), side, side, depth);
    XFillRectangle(display, square, fill.get(), 0, 0, side, side);
    // An arithmetic shift floors a negative difference too, keeping a picture
    // wider than the square centred.
    int pictureX = (side - static_cast<int>(pictureWidth)) >> 1;
    // The picture goes at the top; with a 48-pixel square and a 40-pixel picture, pictureX is 4.
    // The caption is drawn two pixels below it, across the square's full width with the widget's
    // alignment.
    XCopyArea(display, picturePixmap, square, text.get(), 0, 0, pictureWidth, pictureHeight, pictureX, 0);
    XmStringDraw(display, square, fontList, caption.get(), text.get(), 0, pictureHeight + 2, side, alignment,
                 XmSTRING_DIRECTION_L_TO_R, nullptr);
    // The square stays in use as the label pixmap; only the converted picture is freed.
    XtVaSetValues(widget, XmNlabelPixmap, square, XmNlabelType, XmPIXMAP, nullptr);
    XFreePixmap(display, picturePixmap);
}

// When the conversion fails, the label keeps its default look, but the shell is still realized and
// set as the icon window.
void SetupIcon(Widget shell, XpmPicture picture)
{
    Display* display = XtDisplay(shell);
    Widget iconShell = XtVaAppCreateShell("icon_shell", "Icon_shell", topLevelShellWidgetClass, display,
                                          XmNmappedWhenManaged, False, nullptr);
    Widget button = XtCreateManagedWidget("button", xmLabelWidgetClass, iconShell, nullptr, 0);
    int depth = 0;
    Colormap colormap = 0;
    XtVaGetValues(button, XmNdepth, &depth, XmNcolormap, &colormap, nullptr);

    XpmAttributes attributes = {};
    attributes.valuemask = XpmVisual | XpmColormap | XpmDepth;
    attributes.visual = DefaultVisualOfScreen(DefaultScreenOfDisplay(display));
    attributes.colormap = colormap;
    attributes.depth = depth;
    Pixmap pixmap;
    if (convertPicture(display, picture, &attributes, &pixmap))
        XtVaSetValues(button, XmNlabelType, XmPIXMAP, XmNlabelPixmap, pixmap, nullptr);
    // Realizing first gives the shell a window, which XtWindow needs before it can be passed as
    // the icon window.
    XtRealizeWidget(iconShell);
    XtVaSetValues(shell, XmNiconWindow, XtWindow(iconShell), nullptr);
}
