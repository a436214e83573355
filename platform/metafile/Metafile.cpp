/*
 * Implements the flat metafile calls over the parser and player. Loaders read the whole file,
 * parse it into an owned object and register the raw pointer in a mutex-guarded set of live
 * handles. Every later call checks its handle against that set, and the delete calls unregister
 * before freeing. `SetWinMetaFileBits` wraps a Windows metafile as an enhanced one, building a
 * header from its window or drawn bounds, the picture description and a reference device.
 * `PlayEnhMetaFile` then plays whichever format the object holds.
 */
#include "platform/metafile/Metafile.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/WmfPlayer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_set>

using metafile::EmfFile;
using metafile::ReferenceDevice;
using metafile::WmfFile;

struct GdiMetafile {
    WmfFile wmf;
};

// Target of `HENHMETAFILE`: either a parsed enhanced metafile or a converted Windows metafile,
// chosen by `fromWindowsMetafile`.
struct GdiEnhMetafile {
    bool fromWindowsMetafile = false;
    EmfFile emf;
    WmfFile wmf;
    QRectF window;  // the Windows metafile's logical window
    QRectF drawn;   // without a suggested size: what it draws, which fills the frame
    // Copied from the parsed file for loaded enhanced metafiles, built field by field for
    // converted ones.
    ENHMETAHEADER header{};
};

namespace {

// Larger files are refused rather than read: no real picture comes near this.
constexpr std::uint64_t kMaxMetafileBytes = std::uint64_t{1} << 30;

// Guards `g_live`, so handle checks from several threads see a consistent set.
std::mutex g_lock;
// Pointers of every object handed out and not yet deleted.
std::unordered_set<const void*> g_live;

// Releases ownership into the live set; from here only `DeleteEnhMetaFile` or `DeleteMetaFile`
// frees the object.
template <class T>
T* Register(std::unique_ptr<T> object)
{
    std::lock_guard<std::mutex> guard(g_lock);
    T* raw = object.release();
    g_live.insert(raw);
    return raw;
}

bool IsLive(const void* handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return handle != nullptr && g_live.count(handle) != 0;
}

// Returns false for an unknown or already removed handle, so a second delete of one handle fails
// instead of freeing twice.
bool Unregister(const void* handle)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return handle != nullptr && g_live.erase(handle) != 0;
}

bool ReadWholeFile(const char* path, std::vector<BYTE>& out)
{
    if (path == nullptr)
        return false;
    // Opening at the end makes `tellg` give the file size without a separate seek.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxMetafileBytes)
        return false;
    out.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    // An empty file succeeds with an empty buffer; the parsers then decide whether it is a
    // metafile.
    return size == 0 || static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// Starts from the screen's capabilities and uses `dc`'s only when it is a live context.
ReferenceDevice DeviceOf(HDC dc)
{
    GdiDeviceCaps caps = GdiScreenCaps();
    if (dc != nullptr && GdiIsLiveContext(dc))
        caps = dc->Caps();
    ReferenceDevice device;
    // All four sizes must be positive, because the later per-pixel ratios divide by them;
    // otherwise the `ReferenceDevice` defaults stay.
    if (caps.horzRes > 0 && caps.vertRes > 0 && caps.horzSize > 0 && caps.vertSize > 0) {
        device.pixelsX = caps.horzRes;
        device.pixelsY = caps.vertRes;
        device.millimetresX = caps.horzSize;
        device.millimetresY = caps.vertSize;
    }
    return device;
}

// Millimetres per logical unit of a fixed mapping mode; 0 for the others.
double MillimetresPerUnit(LONG mm)
{
    // For example, `MM_LOENGLISH` is 0.01 inch, that is 0.254 mm, and `MM_TWIPS` is 1/1440 inch.
    switch (mm) {
    case MM_LOMETRIC: return 0.1;
    case MM_HIMETRIC: return 0.01;
    case MM_LOENGLISH: return 0.254;
    case MM_HIENGLISH: return 0.0254;
    case MM_TWIPS: return 25.4 / 1440.0;
    default: return 0;
    }
}

LONG ClampToLong(double v)
{
    // The negated tests also catch NaN, which ends up at the low bound; 3e9 becomes 2000000000.
    if (!(v > -2e9))
        return -2000000000;
    if (!(v < 2e9))
        return 2000000000;
    return static_cast<LONG>(std::lround(v));
}

// The frame, in hundredths of a millimetre, of a converted Windows metafile: the suggested
// size of its picture description, or else the size of its window in the description's
// units (reference-device pixels for the unit-less modes).
RECT ConvertedFrame(const QRectF& window, const METAFILEPICT* picture, const ReferenceDevice& device)
{
    // With no description, the picture is treated as unit-less, so the reference device's pixel
    // size is used.
    const LONG mm = picture ? picture->mm : MM_ANISOTROPIC;
    const bool scalable = mm == MM_ISOTROPIC || mm == MM_ANISOTROPIC;
    // A suggested size is already in hundredths of a millimetre and is returned unchanged.
    if (picture && scalable && picture->xExt > 0 && picture->yExt > 0)
        return RECT{0, 0, picture->xExt, picture->yExt};
    const double unit = MillimetresPerUnit(mm);
    // Unit-less modes fall back to millimetres per reference-device pixel.
    const double mmX = unit > 0 ? unit : device.millimetresX / device.pixelsX;
    const double mmY = unit > 0 ? unit : device.millimetresY / device.pixelsY;
    // For example, a 1000-unit-wide window in `MM_LOMETRIC` gives 1000 × 0.1 × 100 = 10000, which
    // is 100 mm.
    double width = std::abs(window.width()) * mmX * 100.0;
    double height = std::abs(window.height()) * mmY * 100.0;
    // An isotropic picture may give just its aspect ratio, as negative extents.
    if (picture && mm == MM_ISOTROPIC && picture->xExt < 0 && picture->yExt < 0 && width > 0)
        height = width * static_cast<double>(picture->yExt) / static_cast<double>(picture->xExt);
    return RECT{0, 0, ClampToLong(width), ClampToLong(height)};
}

// Copies the parsed header field by field into the record layout; `sReserved` stays zero.
ENHMETAHEADER HeaderFromFile(const EmfFile& emf)
{
    const metafile::EmfHeader& h = emf.header;
    ENHMETAHEADER out{};
    out.iType = 1;
    out.nSize = h.size;
    out.rclBounds = RECT{h.bounds.left, h.bounds.top, h.bounds.right, h.bounds.bottom};
    out.rclFrame = RECT{h.frame.left, h.frame.top, h.frame.right, h.frame.bottom};
    out.dSignature = h.signature;
    out.nVersion = h.version;
    out.nBytes = h.bytes;
    out.nRecords = h.records;
    out.nHandles = h.handles;
    out.nDescription = h.descriptionChars;
    out.offDescription = h.descriptionOffset;
    out.nPalEntries = h.paletteEntries;
    out.szlDevice = SIZEL{h.devicePixelsX, h.devicePixelsY};
    out.szlMillimeters = SIZEL{h.deviceMillimetresX, h.deviceMillimetresY};
    out.cbPixelFormat = h.pixelFormatSize;
    out.offPixelFormat = h.pixelFormatOffset;
    out.bOpenGL = h.openGL;
    out.szlMicrometers = SIZEL{h.deviceMicrometresX, h.deviceMicrometresY};
    return out;
}

} // namespace

HENHMETAFILE GetEnhMetaFileA(const char* path)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes))
        return nullptr;
    auto object = std::make_unique<GdiEnhMetafile>();
    // On a parse failure the unique pointer frees the half-built object.
    if (!metafile::ParseEmf(bytes, object->emf))
        return nullptr;
    object->header = HeaderFromFile(object->emf);
    return Register(std::move(object));
}

HMETAFILE GetMetaFileA(const char* path)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, bytes))
        return nullptr;
    auto object = std::make_unique<GdiMetafile>();
    // A placeable file parses, but it is refused here.
    if (!metafile::ParseWmf(bytes, object->wmf) || object->wmf.placeable)
        return nullptr;
    return Register(std::move(object));
}

UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID buffer)
{
    if (!IsLive(metafile))
        return 0;
    const std::vector<BYTE>& bytes = metafile->wmf.bytes;
    // A size that does not fit the `UINT` count cannot be reported, so the call fails.
    if (bytes.size() > UINT32_MAX)
        return 0;
    const UINT total = static_cast<UINT>(bytes.size());
    if (buffer == nullptr)
        return total;
    // The copy is all or nothing: a buffer too small gets no bytes and 0.
    if (size < total)
        return 0;
    std::memcpy(buffer, bytes.data(), total);
    return total;
}

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* bits, HDC referenceDc, const METAFILEPICT* picture)
{
    if (bits == nullptr || size == 0)
        return nullptr;
    auto object = std::make_unique<GdiEnhMetafile>();
    object->fromWindowsMetafile = true;
    if (!metafile::ParseWmf(std::span<const BYTE>(bits, size), object->wmf))
        return nullptr;
    // The bytes handed over start at the metafile header; a placeable header here is not
    // one the caller meant, and its box is not used.
    object->window = metafile::WmfPictureWindow(object->wmf, false);
    // A null window becomes a 1×1 box, so the frame and playback always have an extent to work
    // from.
    if (object->window.isNull())
        object->window = QRectF(0, 0, 1, 1);
    // Without a suggested size the picture is what it draws, wherever its window is.
    const bool suggested = picture != nullptr && picture->xExt > 0 && picture->yExt > 0;
    // The played bounds are measured only when no suggested size is given, and kept only when they
    // cover some area.
    if (!suggested) {
        const QRectF drawn = metafile::WmfPlayedBounds(object->wmf, object->window);
        if (drawn.width() > 0 && drawn.height() > 0)
            object->drawn = drawn;
    }
    const QRectF pictureBox = object->drawn.isNull() ? object->window : object->drawn;

    const ReferenceDevice device = DeviceOf(referenceDc);
    const RECT frame = ConvertedFrame(pictureBox, picture, device);
    ENHMETAHEADER& h = object->header;
    h.iType = 1;
    h.nSize = sizeof(ENHMETAHEADER);
    h.rclFrame = frame;
    // Pixels per hundredth of a millimetre; with 1920 pixels over 508 mm and a frame 10000 wide,
    // 10000 × 0.0378 rounds to 378, and the inclusive right edge is 377.
    const double kx = device.pixelsX / (device.millimetresX * 100.0);
    const double ky = device.pixelsY / (device.millimetresY * 100.0);
    h.rclBounds = RECT{0, 0, ClampToLong(frame.right * kx) - 1, ClampToLong(frame.bottom * ky) - 1};
    h.dSignature = ENHMETA_SIGNATURE;
    h.nVersion = 0x10000;
    // Header size plus the Windows metafile bytes, capped to fit the field.
    h.nBytes = static_cast<DWORD>(std::min<std::uint64_t>(sizeof(ENHMETAHEADER) + object->wmf.bytes.size(), UINT32_MAX));
    // One more record than the Windows metafile has, counting the header record.
    h.nRecords = static_cast<DWORD>(object->wmf.records.size() + 1);
    // Object count plus one, capped to fit the 16-bit field.
    h.nHandles = static_cast<WORD>(std::min<int>(object->wmf.objectCount + 1, 0xFFFF));
    h.szlDevice = SIZEL{static_cast<LONG>(device.pixelsX), static_cast<LONG>(device.pixelsY)};
    h.szlMillimeters = SIZEL{static_cast<LONG>(device.millimetresX), static_cast<LONG>(device.millimetresY)};
    h.szlMicrometers = SIZEL{static_cast<LONG>(device.millimetresX * 1000), static_cast<LONG>(device.millimetresY * 1000)};
    return Register(std::move(object));
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header)
{
    if (!IsLive(metafile))
        return 0;
    // With no buffer the call reports the full header size, so the caller can size one.
    if (header == nullptr)
        return sizeof(ENHMETAHEADER);
    // A smaller `size` copies only the leading bytes of the header.
    const UINT copied = std::min<UINT>(size, sizeof(ENHMETAHEADER));
    std::memcpy(header, &metafile->header, copied);
    return copied;
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect)
{
    // A live context, a live handle and a rectangle are all required; the corners are used as
    // given, so a flipped rectangle gives a negative width.
    if (!GdiIsLiveContext(dc) || !IsLive(metafile) || rect == nullptr)
        return FALSE;
    const QRectF dest(QPointF(rect->left, rect->top), QPointF(rect->right, rect->bottom));
    return dc->Paint([&](QPainter& painter) {
        if (metafile->fromWindowsMetafile && !metafile->drawn.isNull()) {
            // Stretch the window so that what it draws lands on the rectangle.
            const QRectF& w = metafile->window;
            const QRectF& d = metafile->drawn;
            // Window (0,0,1000,1000), drawn (200,300,400,200) and dest (0,0,800,400) give sx = sy
            // = 2 and a stretched box (-400,-600,2000,2000), so the drawn area lands exactly on
            // dest.
            const double sx = dest.width() / d.width();
            const double sy = dest.height() / d.height();
            const QRectF stretched(dest.left() + (w.left() - d.left()) * sx, dest.top() + (w.top() - d.top()) * sy,
                                   w.width() * sx, w.height() * sy);
            metafile::PlayWmf(metafile->wmf, painter, stretched, w);
        } else if (metafile->fromWindowsMetafile) {
            // Without measured bounds, the whole window is mapped onto the rectangle.
            metafile::PlayWmf(metafile->wmf, painter, dest, metafile->window);
        } else {
            metafile::PlayEmf(metafile->emf, painter, dest);
        }
    }) ? TRUE : FALSE;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    if (!Unregister(metafile))
        return FALSE;
    // Safe to delete here only because `Unregister` has just confirmed this pointer came from
    // `Register`.
    delete metafile;
    return TRUE;
}

BOOL DeleteMetaFile(HMETAFILE metafile)
{
    if (!Unregister(metafile))
        return FALSE;
    delete metafile;
    return TRUE;
}
