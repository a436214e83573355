// The 256-colour palette on palette displays and true colour: made and realised where the
// device uses palettes, never made where it does not, and the same pixels either way.
#include "app/ViewerFixture.h"

#include "platform/gdi/DeviceContext.h"

namespace {

class PaletteDisplayTest : public ViewerTest {
 protected:
  void TearDown() override {
    ViewerTest::TearDown();
    GdiSetDisplayCaps(GdiScreenCaps());
  }

  // Puts one known colour into the system palette, so that what a test finds there later
  // was realised by the viewer.
  static void RealiseMarker(PALETTEENTRY marker) {
    HDC device = GdiCreateTestContext(2, 2, GdiPaletteDisplayCaps());
    ASSERT_NE(device, nullptr);
    LOGPALETTE logical{0x300, 1, {marker}};
    HPALETTE palette = CreatePalette(&logical);
    HPALETTE previous = SelectPalette(device, palette, FALSE);
    RealizePalette(device);
    SelectPalette(device, previous, FALSE);
    DeleteObject(palette);
    DeleteDC(device);
  }

  static PALETTEENTRY FirstFreeSystemEntry() {
    // Read through a palette device of its own: the display may be true colour now.
    HDC device = GdiCreateTestContext(2, 2, GdiPaletteDisplayCaps());
    PALETTEENTRY entries[256] = {};
    EXPECT_EQ(GetSystemPaletteEntries(device, 0, 256, entries), 256u);
    DeleteDC(device);
    return entries[10];
  }

  // The viewer opened on the folder's one picture, in picture mode in a 300 x 200 window;
  // the window's pixels.
  QImage ShowPicture() {
    Start(300, 200);
    Click(10, 10);
    EXPECT_TRUE(view->IsPictureMode());
    PumpEvents();
    view->UpdateWindow();
    return view->GetSurface().copy();
  }

  void Close() {
    ViewerTest::TearDown();
    ViewerTest::SetUp();
  }
};

constexpr PALETTEENTRY kMarker{1, 2, 3, 0};

TEST_F(PaletteDisplayTest, PictureModeMakesAndRealisesThePaletteOnlyOnAPaletteDisplay) {
  Picture("pic.bmp", 120, 80, qRgb(200, 40, 10));
  const std::string name = "pic.bmp";

  RealiseMarker(kMarker);
  const QImage trueColour = ShowPicture();
  ASSERT_NE(doc->GetPicture(), nullptr);
  EXPECT_FALSE(doc->GetPicture()->HasPalette()) << "true colour needs no palette";
  EXPECT_EQ(Pixel(150, 100), 0xC8280Au);
  EXPECT_EQ(FirstFreeSystemEntry().peRed, kMarker.peRed);
  Close();
  Picture(name, 120, 80, qRgb(200, 40, 10));

  GdiSetDisplayCaps(GdiPaletteDisplayCaps());
  const QImage paletted = ShowPicture();
  ASSERT_NE(doc->GetPicture(), nullptr);
  EXPECT_TRUE(doc->GetPicture()->HasPalette());
  // One colour gives one exact palette entry, realised into the first free system slot.
  const PALETTEENTRY realised = FirstFreeSystemEntry();
  EXPECT_EQ(realised.peRed, 200);
  EXPECT_EQ(realised.peGreen, 40);
  EXPECT_EQ(realised.peBlue, 10);
  EXPECT_TRUE(paletted == trueColour) << "the palette changes no pixel";
}

TEST_F(PaletteDisplayTest, GridThumbnailsRealiseTheirPaletteOnAPaletteDisplay) {
  Picture("a.bmp", 50, 50, qRgb(20, 160, 90));
  RealiseMarker(kMarker);
  GdiSetDisplayCaps(GdiPaletteDisplayCaps());
  Start(300, 200);
  PaintAll();
  const PALETTEENTRY realised = FirstFreeSystemEntry();
  EXPECT_EQ(realised.peRed, 20);
  EXPECT_EQ(realised.peGreen, 160);
  EXPECT_EQ(realised.peBlue, 90);
}

// The palette a picture's own colours give, asked for by a palette device only.
TEST_F(PaletteDisplayTest, ThePaletteIsMadeOnFirstRequestOnly) {
  Picture("pic.bmp", 64, 48, qRgb(9, 99, 199));
  CViewerImage image;
  ASSERT_TRUE(image.LoadFromFile(Path("pic.bmp").c_str()));
  EXPECT_FALSE(image.HasPalette());
  HDC trueColour = GdiCreateTestContext(4, 4, GdiScreenCaps());
  EXPECT_EQ(image.PaletteFor(trueColour), nullptr);
  EXPECT_FALSE(image.HasPalette());
  HDC paletteDevice = GdiCreateTestContext(4, 4, GdiPaletteDisplayCaps());
  HPALETTE palette = image.PaletteFor(paletteDevice);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(image.GetPalette(), palette) << "made once";
  HPALETTE previous = SelectPalette(paletteDevice, palette, FALSE);
  EXPECT_EQ(RealizePalette(paletteDevice), 256u);
  SelectPalette(paletteDevice, previous, FALSE);
  const PALETTEENTRY first = FirstFreeSystemEntry();
  EXPECT_EQ(first.peRed, 9);
  EXPECT_EQ(first.peGreen, 99);
  EXPECT_EQ(first.peBlue, 199);
  DeleteDC(trueColour);
  DeleteDC(paletteDevice);

  image.Clear();
  EXPECT_FALSE(image.HasPalette());
  EXPECT_EQ(image.GetPalette(), nullptr) << "no pixels, no palette";
}

}  // namespace
