/*
 * Tests the Windows-style metafile API: files written into a temporary directory are opened by
 * path, the header and raw bytes are read back, a Windows metafile is converted to an enhanced
 * one, and the result is played into a memory device context. Handles come from GetEnhMetaFileA,
 * GetMetaFileA or SetWinMetaFileBits and must be deleted once; a second delete, or any use after
 * it, must fail. Playback checks read single pixels of a grey 100 x 50 context to see where red or
 * blue landed.
 */
#include "platform/metafile/Metafile.h"

#include "platform/gdi/DeviceContext.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>

using namespace metafile::testing;

namespace {

constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

class MetafileApi : public ::testing::Test {
protected:
    // The stream closes when write returns, so the file is complete before any loader opens the
    // returned path.
    std::string write(const char* name, const Bytes& bytes)
    {
        const std::string path = m_dir.filePath(QString::fromLatin1(name)).toStdString();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string write(const char* name, const std::string& text) { return write(name, Bytes(text.begin(), text.end())); }

    static Bytes RedEmf()
    {
        // 20 x 10 mm on a device of 10 pixels per millimetre; red over the left half.
        EmfBuilder b(2000, 1000, 1000, 1000, 100, 100);
        b.brush(1, 0, Rgb(255, 0, 0)).select(1).select(0x80000008).rectangle(0, 0, 100, 100);
        return b.build();
    }
    // A 200 x 100 window with a blue rectangle over its right half, x 100 to 200.
    static Bytes BlueWmf()
    {
        WmfBuilder b;
        b.window(0, 0, 200, 100).brush(0, Rgb(0, 0, 255)).select(0).pen(5, 0, 0).select(1);
        b.rectangle(100, 0, 200, 100);
        return b.build();
    }

    // Holds every written file; it is removed when the fixture ends.
    QTemporaryDir m_dir;
};

// Zero extents carry no suggested size; the conversion test treats this like a null picture.
constexpr METAFILEPICT kNoSize{MM_ANISOTROPIC, 0, 0, nullptr};

// A 100 x 50 memory context on the screen's device, filled grey.
HDC GreyContext()
{
    HDC dc = GdiCreateTestContext(100, 50, GdiScreenCaps());
    dc->Image()->fill(kGrey);
    return dc;
}

TEST_F(MetafileApi, LoadsEnhancedMetafilesAndReportsTheirHeader)
{
    const std::string path = write("red.emf", RedEmf());
    HENHMETAFILE emf = GetEnhMetaFileA(path.c_str());
    ASSERT_NE(emf, nullptr);
    // A null buffer asks only for the size, which is the 108-byte header.
    EXPECT_EQ(GetEnhMetaFileHeader(emf, 0, nullptr), 108u);
    ENHMETAHEADER header{};
    header.nSize = 108;
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), 108u);
    EXPECT_EQ(header.iType, 1u);
    EXPECT_EQ(header.dSignature, ENHMETA_SIGNATURE);
    EXPECT_EQ(header.rclFrame.right, 2000);
    EXPECT_EQ(header.rclFrame.bottom, 1000);
    EXPECT_EQ(header.szlDevice.cx, 1000);
    EXPECT_EQ(header.szlMillimeters.cy, 100);
    // 100 mm is 100000 micrometres.
    EXPECT_EQ(header.szlMicrometers.cx, 100000);
    // A short buffer gets only what fits.
    ENHMETAHEADER partial{};
    // Only the first 8 bytes, the type and the size fields, are copied; every other field keeps
    // its zero.
    EXPECT_EQ(GetEnhMetaFileHeader(emf, 8, &partial), 8u);
    EXPECT_EQ(partial.nSize, 108u);
    EXPECT_EQ(partial.rclFrame.right, 0);
    EXPECT_TRUE(DeleteEnhMetaFile(emf));
}

TEST_F(MetafileApi, RefusesFilesOfTheWrongKind)
{
    const std::string text = write("text.wmf", std::string("Not a picture at all, just some words.\n"));
    const std::string empty = write("empty.wmf", Bytes{});
    const std::string wmf = write("blue.wmf", BlueWmf());
    const std::string placeable = write("placeable.wmf", WmfBuilder().rectangle(0, 0, 1, 1).buildPlaceable(0, 0, 10, 10, 96));
    const std::string emf = write("red.emf", RedEmf());
    const std::string missing = m_dir.filePath("missing.emf").toStdString();
    for (const std::string& path : {text, empty, wmf, placeable, missing})
        EXPECT_EQ(GetEnhMetaFileA(path.c_str()), nullptr) << path;
    for (const std::string& path : {text, empty, placeable, emf, missing})
        EXPECT_EQ(GetMetaFileA(path.c_str()), nullptr) << path;
    EXPECT_EQ(GetEnhMetaFileA(nullptr), nullptr);
    EXPECT_EQ(GetMetaFileA(nullptr), nullptr);
}

TEST_F(MetafileApi, WindowsMetafileBitsAndConversion)
{
    const Bytes bytes = BlueWmf();
    const std::string path = write("blue.wmf", bytes);
    HMETAFILE wmf = GetMetaFileA(path.c_str());
    ASSERT_NE(wmf, nullptr);
    const UINT size = GetMetaFileBitsEx(wmf, 0, nullptr);
    ASSERT_EQ(size, bytes.size());
    std::vector<BYTE> copy(size);
    // Unlike the header, a buffer one byte short gets nothing: the result is 0, not a partial
    // copy.
    EXPECT_EQ(GetMetaFileBitsEx(wmf, size - 1, copy.data()), 0u);
    ASSERT_EQ(GetMetaFileBitsEx(wmf, size, copy.data()), size);
    EXPECT_EQ(copy, bytes);

    const METAFILEPICT picture{MM_ANISOTROPIC, 1000, 1000, nullptr};
    HDC screen = GetDC(nullptr);
    // 1000 x 1000 in anisotropic mode is a suggestion in hundredths of a millimetre, 10 mm square.
    HENHMETAFILE emf = SetWinMetaFileBits(size, copy.data(), screen, &picture);
    ASSERT_NE(emf, nullptr);
    EXPECT_TRUE(DeleteMetaFile(wmf));
    ENHMETAHEADER header{};
    ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), 108u);
    // The frame is the suggested 10 mm square; the reference device is the screen's.
    EXPECT_EQ(header.rclFrame.left, 0);
    EXPECT_EQ(header.rclFrame.right, 1000);
    EXPECT_EQ(header.rclFrame.bottom, 1000);
    EXPECT_EQ(header.szlDevice.cx, GetDeviceCaps(screen, HORZRES));
    EXPECT_EQ(header.szlDevice.cy, GetDeviceCaps(screen, VERTRES));
    EXPECT_EQ(header.szlMillimeters.cx, GetDeviceCaps(screen, HORZSIZE));
    EXPECT_EQ(header.szlMillimeters.cy, GetDeviceCaps(screen, VERTSIZE));

    // The window (0..200 x 0..100) fills the rectangle: blue over the right half.
    HDC dc = GreyContext();
    const RECT rect{0, 0, 100, 50};
    ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &rect));
    EXPECT_EQ(dc->Image()->pixel(25, 25), kGrey);
    EXPECT_EQ(dc->Image()->pixel(75, 25), kBlue);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteEnhMetaFile(emf));
    ReleaseDC(nullptr, screen);
}

TEST_F(MetafileApi, ConversionWithoutSuggestedSizeTakesWhatItDraws)
{
    // The window is 200 x 100 units but the drawing covers only its right half; without a
    // suggested size the picture is that half, its units taken as reference pixels.
    const Bytes bytes = BlueWmf();
    for (const METAFILEPICT* picture : {static_cast<const METAFILEPICT*>(nullptr), &kNoSize}) {
        HENHMETAFILE emf = SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, picture);
        ASSERT_NE(emf, nullptr);
        ENHMETAHEADER header{};
        ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), 108u);
        const GdiDeviceCaps screen = GdiScreenCaps();
        // The 100 drawn units become 100 screen pixels. For example, 1920 pixels over 508 mm gives
        // 100 * 508 * 100 / 1920 = about 2646 hundredths of a millimetre.
        EXPECT_NEAR(header.rclFrame.right, 100.0 * screen.horzSize * 100 / screen.horzRes, 1.0);
        EXPECT_NEAR(header.rclFrame.bottom, 100.0 * screen.vertSize * 100 / screen.vertRes, 1.0);
        HDC dc = GreyContext();
        const RECT rect{0, 0, 100, 50};
        ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &rect));
        // Blue at both edges shows the frame holds only the drawn half, stretched over the whole
        // rectangle.
        EXPECT_EQ(dc->Image()->pixel(2, 25), kBlue);
        EXPECT_EQ(dc->Image()->pixel(97, 25), kBlue);
        DeleteDC(dc);
        EXPECT_TRUE(DeleteEnhMetaFile(emf));
    }

    const METAFILEPICT picture{MM_ANISOTROPIC, 0, 0, nullptr};
    const std::string text = "plain text";
    // Text bytes, a zero size and a null buffer must each be refused with a null handle.
    EXPECT_EQ(SetWinMetaFileBits(static_cast<UINT>(text.size()), reinterpret_cast<const BYTE*>(text.data()), nullptr,
                                 &picture),
              nullptr);
    EXPECT_EQ(SetWinMetaFileBits(0, bytes.data(), nullptr, &picture), nullptr);
    EXPECT_EQ(SetWinMetaFileBits(10, nullptr, nullptr, &picture), nullptr);
}

TEST_F(MetafileApi, PlaysIntoARectangleOfAContext)
{
    HENHMETAFILE emf = GetEnhMetaFileA(write("red.emf", RedEmf()).c_str());
    ASSERT_NE(emf, nullptr);
    HDC dc = GreyContext();
    // The frame (20 x 10 mm) stretched onto the right half of the context.
    const RECT rect{50, 0, 100, 50};
    ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &rect));
    QImage& image = *dc->Image();
    EXPECT_EQ(image.pixel(25, 25), kGrey);
    EXPECT_EQ(image.pixel(60, 25), kRed);
    EXPECT_EQ(image.pixel(90, 25), kGrey);

    // The context's origin and clip apply to the playback as to any drawing.
    image.fill(kGrey);
    // The origin of -50 moves the 50..100 rectangle to 0..50, so red falls on x 0 to 25, and the
    // clip keeps only x 0 to 5.
    dc->SetOrigin(QPoint(-50, 0));
    dc->SetClipRegion(QRegion(0, 0, 5, 50));
    ASSERT_TRUE(PlayEnhMetaFile(dc, emf, &rect));
    EXPECT_EQ(dc->Image()->pixel(2, 25), kRed);
    EXPECT_EQ(dc->Image()->pixel(10, 25), kGrey);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteEnhMetaFile(emf));
}

TEST_F(MetafileApi, StaleAndStrayHandlesFail)
{
    HENHMETAFILE emf = GetEnhMetaFileA(write("red.emf", RedEmf()).c_str());
    HMETAFILE wmf = GetMetaFileA(write("blue.wmf", BlueWmf()).c_str());
    ASSERT_NE(emf, nullptr);
    ASSERT_NE(wmf, nullptr);
    EXPECT_TRUE(DeleteEnhMetaFile(emf));
    EXPECT_TRUE(DeleteMetaFile(wmf));
    HDC dc = GreyContext();
    const RECT rect{0, 0, 10, 10};
    ENHMETAHEADER header{};
    // Both handles were already deleted above, so each call on them must fail instead of touching
    // freed data.
    EXPECT_FALSE(DeleteEnhMetaFile(emf));
    EXPECT_FALSE(DeleteMetaFile(wmf));
    EXPECT_EQ(GetEnhMetaFileHeader(emf, sizeof header, &header), 0u);
    EXPECT_EQ(GetMetaFileBitsEx(wmf, 0, nullptr), 0u);
    EXPECT_FALSE(PlayEnhMetaFile(dc, emf, &rect));
    int notAHandle = 0;
    // The address of a local int was never returned by a loader, so it must be refused like a
    // stale handle.
    EXPECT_FALSE(DeleteEnhMetaFile(reinterpret_cast<HENHMETAFILE>(&notAHandle)));
    EXPECT_FALSE(DeleteMetaFile(nullptr));
    DeleteDC(dc);
}

} // namespace
