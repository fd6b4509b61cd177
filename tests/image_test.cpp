#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/Label.h>

#include "app.h"
#include "image.h"
#include "tavin.h"
#include "util.h"

namespace {

// A picture of `width` x 10 pixels whose columns tell where they landed:
// first red, second green, last but one magenta, last yellow, the rest blue;
// row 1 is blank and takes the widget's background.
struct TestPicture {
    std::vector<std::string> lines;
    std::vector<const char*> data;

    explicit TestPicture(int width)
    {
        lines = {std::to_string(width) + " 10 6 1",
                 " \tc #FFFFFFFFFFFF m #FFFFFFFFFFFF s background",
                 "r\tc #FF0000",
                 "g\tc #00FF00",
                 "b\tc #0000FF",
                 "m\tc #FF00FF",
                 "y\tc #FFFF00"};
        std::string row(width, 'b');
        row[0] = 'r';
        row[1] = 'g';
        row[width - 2] = 'm';
        row[width - 1] = 'y';
        for (int i = 0; i < 10; ++i)
            lines.push_back(i == 1 ? std::string(width, ' ') : row);
        for (const std::string& l : lines)
            data.push_back(l.c_str());
    }
};

// The height of a label's caption in its font.
int captionHeight(Widget label)
{
    XmString s = nullptr;
    XmFontList fonts;
    XtVaGetValues(label, XmNlabelString, &s, XmNfontList, &fonts, nullptr);
    Dimension w, h;
    XmStringExtent(fonts, CompoundString(s).get(), &w, &h);
    return h;
}

class LabeledPixmapTest : public StartedAppTest {
protected:
    void SetUp() override
    {
        StartedAppTest::SetUp();
        label_ = XtVaCreateManagedWidget("caption", xmLabelWidgetClass, AppWidgetsPtr->mainwin, nullptr);
        XtVaGetValues(label_, XmNbackground, &background_, nullptr);
    }

    int side() const { return captionHeight(label_) + 10 + 2; }

    // Installs the picture and reads the resulting square back.
    void install(int pictureWidth)
    {
        TestPicture picture(pictureWidth);
        InstallLabeledPixmap(label_, picture.data.data());
        Pixmap square;
        unsigned char type;
        XtVaGetValues(label_, XmNlabelPixmap, &square, XmNlabelType, &type, nullptr);
        ASSERT_EQ(type, XmPIXMAP);
        Window root;
        int x, y;
        unsigned int border, depth;
        ASSERT_TRUE(XGetGeometry(XtDisplay(label_), square, &root, &x, &y, &width_, &height_, &border, &depth));
        image_ = XGetImage(XtDisplay(label_), square, 0, 0, width_, height_, AllPlanes, ZPixmap);
        ASSERT_NE(image_, nullptr);
    }
    void TearDown() override
    {
        if (image_ != nullptr)
            XDestroyImage(image_);
        StartedAppTest::TearDown();
    }

    // The colour at a pixel of the square: 'r', 'g', 'b', 'm', 'y', or ' '
    // for the widget's background.
    char at(int x, int y) const
    {
        Pixel p = XGetPixel(image_, x, y);
        if (p == background_)
            return ' ';
        XColor c = {};
        c.pixel = p;
        Colormap colormap;
        XtVaGetValues(label_, XmNcolormap, &colormap, nullptr);
        XQueryColor(XtDisplay(label_), colormap, &c);
        bool r = c.red > 0x8000, g = c.green > 0x8000, b = c.blue > 0x8000;
        if (r && !g && !b)
            return 'r';
        if (!r && g && !b)
            return 'g';
        if (!r && !g && b)
            return 'b';
        if (r && !g && b)
            return 'm';
        if (r && g && !b)
            return 'y';
        return '?';
    }

    Widget label_ = nullptr;
    Pixel background_ = 0;
    XImage* image_ = nullptr;
    unsigned int width_ = 0, height_ = 0;
};

TEST_F(LabeledPixmapTest, SquareSideIsCaptionPlusPicturePlusTwo)
{
    const int expected = side();
    install(20);
    EXPECT_EQ(width_, static_cast<unsigned>(expected));
    EXPECT_EQ(height_, static_cast<unsigned>(expected));
    // The two rows under the picture are background.
    for (int x = 0; x < expected; ++x) {
        EXPECT_EQ(at(x, 10), ' ');
        EXPECT_EQ(at(x, 11), ' ');
    }
}

TEST_F(LabeledPixmapTest, LongCaptionDoesNotWidenTheSquare)
{
    CompoundString caption(XmStringCreateLocalized(XS("a caption far wider than any picture here")));
    XtVaSetValues(label_, XmNlabelString, caption.get(), nullptr);
    const int expected = side();
    install(20);
    EXPECT_EQ(width_, static_cast<unsigned>(expected));
}

TEST_F(LabeledPixmapTest, OddDifferenceLeavesTheExtraColumnOnTheRight)
{
    const int s = side();
    const int width = s - 15;  // x = 7: seven background columns left, eight right
    install(width);
    ASSERT_EQ(width_, static_cast<unsigned>(s));
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(at(x, 0), ' ') << x;
    EXPECT_EQ(at(7, 0), 'r');
    EXPECT_EQ(at(8, 0), 'g');
    EXPECT_EQ(at(7 + width - 1, 0), 'y');
    for (int x = 7 + width; x < s; ++x)
        EXPECT_EQ(at(x, 0), ' ') << x;
    // A blank picture pixel takes the widget's background.
    EXPECT_EQ(at(9, 1), ' ');
}

TEST_F(LabeledPixmapTest, WiderPictureIsCentredWithTheFloorOfHalfTheDifference)
{
    struct Case {
        int extra;        // picture width minus side
        char firstShown;  // the picture column at the square's left edge
    };
    // Three columns too wide: x = -2, two lost on the left and one on the right.
    // Two too wide: x = -1, one lost on each side.
    for (Case c : {Case{3, 'b'}, Case{2, 'g'}}) {
        SCOPED_TRACE(c.extra);
        install(side() + c.extra);
        EXPECT_EQ(at(0, 0), c.firstShown);
        EXPECT_EQ(at(static_cast<int>(width_) - 1, 0), 'm');
        XDestroyImage(image_);
        image_ = nullptr;
    }
}

TEST_F(LabeledPixmapTest, BadPictureLeavesTheWidgetShowingItsText)
{
    const char* bogus[] = {"not an xpm"};
    InstallLabeledPixmap(label_, bogus);
    unsigned char type;
    XtVaGetValues(label_, XmNlabelType, &type, nullptr);
    EXPECT_EQ(type, XmSTRING);
}

TEST_F(LabeledPixmapTest, ButtonsCarryTheirPictureSizes)
{
    struct Button {
        Widget widget;
        int pictureHeight;
    };
    const AppWidgetsRec* w = AppWidgetsPtr;
    for (Button b : {Button{w->btnnew, 32}, Button{w->btnopen, 32}, Button{w->btnsave, 32}, Button{w->btnprint, 32},
                     Button{w->btnexe, 32}, Button{w->btnspool, 31}, Button{w->btnconnect, 35}}) {
        Pixmap square;
        XtVaGetValues(b.widget, XmNlabelPixmap, &square, nullptr);
        Window root;
        int x, y;
        unsigned int width, height, border, depth;
        ASSERT_TRUE(XGetGeometry(XtDisplay(b.widget), square, &root, &x, &y, &width, &height, &border, &depth));
        EXPECT_EQ(width, height) << XtName(b.widget);
        EXPECT_EQ(static_cast<int>(height), captionHeight(b.widget) + b.pictureHeight + 2) << XtName(b.widget);
    }
}

}  // namespace
